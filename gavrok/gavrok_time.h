/* Filled in by the time part of the library. */
#ifndef GAVROK_GAVROK_TIME_H
#define GAVROK_GAVROK_TIME_H
#endif
