/* Filled in by the device part of the library. */
#ifndef GAVROK_GAVROK_DEVICE_H
#define GAVROK_GAVROK_DEVICE_H
#endif
