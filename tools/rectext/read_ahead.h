// Read-ahead for the recording being read: the file layer's read and seek
// calls are served from a large buffer, so that a file of many small
// records is read with few large reads. The recording library's calls and
// their results stay exactly as without it (a short read is still short).
#ifndef TOOLS_RECTEXT_READ_AHEAD_H
#define TOOLS_RECTEXT_READ_AHEAD_H

// Routes the file layer's read, seek and close through the read-ahead.
void UseReadAhead();

#endif
