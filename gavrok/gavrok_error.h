/* Filled in by the error part of the library. */
#ifndef GAVROK_GAVROK_ERROR_H
#define GAVROK_GAVROK_ERROR_H
#endif
