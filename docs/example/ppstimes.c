/* SPDX-License-Identifier: MIT */
/* ppstimes: prints the UTC time of every PPS event of a recording.
 *
 *   ppstimes FILE.DAT [FILE.DAT ...]
 *
 * The files are one recording, in order (for a sequence: 00000001.DAT,
 * 00000002.DAT, ...). Every record goes to the GPS timing library's
 * time-stamp merge: the analog blocks, whose mark channel tells which sample
 * point carries each pulse; the PPS marks, the on-board counter at each
 * pulse; and the serial marks, the NMEA sentences that tell each pulse's
 * time. Every event whose three parts have all arrived is printed as its
 * event number, the number of its marked sample point and the UTC time of
 * the pulse. An event whose sentences lie beyond the end of the recording
 * never completes and is not printed.
 *
 * Build against the installed libraries:
 *   cc -o ppstimes ppstimes.c $(pkg-config --cflags --libs gavrok qkdat)
 */
#include <stdint.h>
#include <stdio.h>

#include <gavrok/gavrok.h>
#include <qkdat/qkdat.h>
#include <qkdat/qkdat_sys.h>

/* Room for the largest record this program reads; larger ones are skipped. */
#define RECORD_BYTES 65536

static union {
    int32_t analog[RECORD_BYTES / 4];
    GpsPpsRecord pps[RECORD_BYTES / GAVROK_PPS_RECORD_BYTES];
    GpsSerialRecord serial[RECORD_BYTES / GAVROK_SERIAL_RECORD_BYTES];
} Record;

/* The serial feeder's state, kept across the files of the recording. */
static uint32_t LastTimedEvent;
static double LastTime;

/* Prints the events that the merge reports complete. */
static void PrintStamps(int32_t complete) {
    TimeStamp stamp;
    int32_t year, month, day, hour, minute, second, microsecond;
    for (; complete > 0; --complete) {
        if (!GavrokMergeNext(&stamp)) continue;
        GavrokSecondsToDate(stamp.SecSince1970, &year, &month, &day, &hour, &minute, &second,
                            &microsecond);
        printf("%10u %10d  %04d-%02d-%02d %02d:%02d:%02d.%06d\n", (unsigned)stamp.PpsEvent,
               (int)stamp.Sample, (int)year, (int)month, (int)day, (int)hour, (int)minute,
               (int)second, (int)microsecond);
    }
}

/* Feeds every record of one open recording to the merge. 1 when the file
 * ends with its end record, 0 (with a message) otherwise. */
static int FeedFile(int fd, const char *name) {
    DatHeader header;
    DatTag tag;
    int32_t countChannel, sample, complete;
    double ticksPerPoint;

    if (!QkDatReadHeader(fd, &header) || header.DatId != QKDAT_ID) {
        fprintf(stderr, "ppstimes: %s is not a recording\n", name);
        return 0;
    }
    if (GavrokTimingMethod(header.Channels, header.ChannelMarkIndex, &countChannel) ==
        GavrokMethodRate) {
        fprintf(stderr, "ppstimes: %s has no mark channel\n", name);
        return 0;
    }
    /* Count-channel ticks (1.25 MHz) per sample point, for recordings that
     * have a count channel. */
    ticksPerPoint = GAVROK_COUNT_CLOCK_HZ / header.AtodSamplingRate + 0.5;
    sample = header.FileStartPtNum;

    for (;;) {
        if (!QkDatReadTag(fd, &tag)) {
            fprintf(stderr, "ppstimes: %s ends without its end record\n", name);
            return 0;
        }
        if (tag.TagId == QKDAT_TAG_TEOF) return 1;
        if (tag.TagBytes > RECORD_BYTES ||
            (tag.TagId != QKDAT_TAG_TA24 && tag.TagId != QKDAT_TAG_TPPS &&
             tag.TagId != QKDAT_TAG_TSER)) {
            if (!QkDatSkipData(fd, tag.TagBytes)) return 0;
            continue;
        }
        if (!QkDatReadData(fd, &Record, tag.TagBytes)) return 0;

        complete = 0;
        if (tag.TagId == QKDAT_TAG_TA24 && header.Channels > 0) {
            int32_t points = (int32_t)(tag.TagBytes / 4u / (uint32_t)header.Channels);
            if (points > 0)
                GavrokMergeAnalog(Record.analog, points, header.Channels, sample,
                                  header.ChannelMarkIndex, countChannel, ticksPerPoint, NULL,
                                  &complete);
            sample += points;
        } else if (tag.TagId == QKDAT_TAG_TPPS && tag.TagBytes >= GAVROK_PPS_RECORD_BYTES) {
            GavrokMergePps(Record.pps, (int32_t)(tag.TagBytes / GAVROK_PPS_RECORD_BYTES), NULL,
                           &complete);
        } else if (tag.TagId == QKDAT_TAG_TSER && tag.TagBytes >= GAVROK_SERIAL_RECORD_BYTES) {
            GavrokMergeSerial(Record.serial, (int32_t)(tag.TagBytes / GAVROK_SERIAL_RECORD_BYTES),
                              0, &LastTimedEvent, &LastTime, NULL, &complete);
        }
        PrintStamps(complete);
    }
}

int main(int argc, char **argv) {
    int i, fd, ok;

    if (argc < 2) {
        fprintf(stderr, "usage: ppstimes FILE.DAT [FILE.DAT ...]\n");
        return 1;
    }
    GavrokMergeReset();
    printf("  PpsEvent     Sample  UTC of the pulse\n");
    for (i = 1; i < argc; ++i) {
        fd = QkSys.openRead(argv[i]);
        if (fd < 0) {
            fprintf(stderr, "ppstimes: cannot open %s\n", argv[i]);
            return 1;
        }
        ok = FeedFile(fd, argv[i]);
        QkSys.close(fd);
        if (!ok) return 1;
    }
    return 0;
}
