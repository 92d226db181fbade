/* SPDX-License-Identifier: MIT */
/* rawtext: converts the older pair of a ".HDR" header file and an ".OUT"
 * data file into an ".ASC" text file (a header listing, then one line per
 * sample frame). The program's main() is a thin driver around RawtextMain;
 * the pieces below take a FILE* or a descriptor so they can be used on
 * their own.
 */
#ifndef TOOLS_RAWTEXT_RAWTEXT_H
#define TOOLS_RAWTEXT_RAWTEXT_H

#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Header record of a ".HDR" file, 256 bytes, little-endian:
 *
 *   offset  size  field
 *        0    32  Id            text, NUL-terminated, begins with "QK"
 *       32     4  Channels      i32, 0 to 11
 *       36     4  RecordPts     i32
 *       40     4  WordSize      i32
 *       44     4  DataCoding    i32, 1 = signed, else offset binary
 *       48     8  SamplingRate  double
 *       56     8  Gain          double
 *       64     8  FilterCoeff   double
 *       72     8  FilterScale   double
 *  80+16*k     4  channel k number   i32
 *  84+16*k    12  channel k name     text, NUL-terminated
 *
 * Eleven channel entries fill the record exactly.
 */
enum {
    RawHeaderBytes = 256,
    RawIdBytes = 32,
    RawMaxChannels = 11,
    RawNameBytes = 12,
    RawNameMax = 255 /* longest command-line file name; a longer one is refused */
};

typedef struct RawChannel {
    int32_t Number;
    char Name[RawNameBytes + 1]; /* always terminated */
} RawChannel;

typedef struct RawHeader {
    char Id[RawIdBytes + 2]; /* up to 33 characters and a terminator */
    int32_t Channels;
    int32_t RecordPts;
    int32_t WordSize;
    int32_t DataCoding;
    double SamplingRate;
    double Gain;
    double FilterCoeff;
    double FilterScale;
    RawChannel Channel[RawMaxChannels];
} RawHeader;

/* Decodes the 256 record bytes into a header. Returns 1 when the header is
 * valid (Id terminated within its first 33 bytes and beginning with "QK",
 * Channels 0 to 11), else 0; the fields are filled in either way. */
int RawDecodeHeader(const uint8_t record[RawHeaderBytes], RawHeader *header);

/* The channels that are treated apart: -1 when absent. */
typedef struct RawSpecial {
    int Digital;   /* the last channel named "DGTL" */
    int Mark;      /* the last channel named "MARK" */
    int AfterMark; /* Mark + 1 when there is a mark channel */
} RawSpecial;

void RawFindSpecial(const RawHeader *header, RawSpecial *special);

/* The sequence number read from the start of a file-name prefix as a "%X"
 * field reads it, or -1 when no hexadecimal digit can be read. */
int32_t RawParseSequence(const char *prefix);

/* Derives the output name (prefix before the last period + ".ASC") and the
 * sequence number from a data file name. Returns 0 when the name has no
 * period or its last period stands after position 252. outName must hold
 * RawNameMax + 5 characters. */
int RawDeriveNames(const char *dataName, char *outName, int32_t *sequence);

/* Writes the help text: fourteen lines padded with blanks to 69 characters. */
void RawWriteHelp(FILE *out);

/* Writes the header listing, then the data title and the column titles. */
void RawWriteListing(FILE *out, const RawHeader *header, int hex);

/* Reads whole frames from the data descriptor and writes one line per frame.
 * Returns 1 at the end of the data, 0 when reading failed. */
int RawWriteData(FILE *out, int fd, const RawHeader *header, const RawSpecial *special, int hex);

/* The whole program: banner, command line, conversion; messages go to
 * console. Returns the exit code (0 after a complete run, 1 otherwise). */
int RawtextMain(int argc, char **argv, FILE *console);

#ifdef __cplusplus
}
#endif

#endif
