/* Filled in by the live part of the library. */
#ifndef GAVROK_GAVROK_LIVE_H
#define GAVROK_GAVROK_LIVE_H
#endif
