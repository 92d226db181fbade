/* Filled in by the merge part of the library. */
#ifndef GAVROK_GAVROK_MERGE_H
#define GAVROK_GAVROK_MERGE_H
#endif
