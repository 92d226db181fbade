/* Filled in by the nmea part of the library. */
#ifndef GAVROK_GAVROK_NMEA_H
#define GAVROK_GAVROK_NMEA_H
#endif
