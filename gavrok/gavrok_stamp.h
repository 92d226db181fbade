/* Filled in by the stamp part of the library. */
#ifndef GAVROK_GAVROK_STAMP_H
#define GAVROK_GAVROK_STAMP_H
#endif
