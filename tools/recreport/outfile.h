/* SPDX-License-Identifier: MIT */
// The report's files, written whole or not at all: a new file under a
// temporary name in the destination's folder (created exclusively, never
// over something else), renamed to the destination once complete.
#ifndef TOOLS_RECREPORT_OUTFILE_H
#define TOOLS_RECREPORT_OUTFILE_H

#include <cstdio>
#include <string>

// Creates a new file of exactly that name for writing (binary); NULL when
// it exists or cannot be created, with the reason in *reason.
FILE *OutCreateNew(const std::string &path, std::string *reason);

// Gives the file `from` the name `to`, replacing a file of that name.
// 1 on success; 0 with the reason.
int OutReplace(const std::string &from, const std::string &to, std::string *reason);

// 1 when the stream is a terminal.
int OutIsTerminal(FILE *stream);

#endif
