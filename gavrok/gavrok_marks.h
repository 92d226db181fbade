/* Filled in by the marks part of the library. */
#ifndef GAVROK_GAVROK_MARKS_H
#define GAVROK_GAVROK_MARKS_H
#endif
