/* sampletimes: prints the UTC time of chosen sample points of a recording.
 *
 *   sampletimes FIRST.DAT SAMPLE [SAMPLE ...]
 *
 * FIRST.DAT is a recording or the first file of a "%08X.DAT" sequence; the
 * sample points are numbered as the recording numbers them (its first file
 * starts at its header's FileStartPtNum). Each line gives the sample
 * number, its time as seconds since 1970 and as a calendar text, and how
 * the time was obtained: between two GPS time stamps, extrapolated from
 * the nearest pair (and how far), from the PC clock, or none.
 *
 * Build against the installed libraries:
 *   cc -o sampletimes sampletimes.c $(pkg-config --cflags --libs qkrec)
 */
#include <stdio.h>
#include <stdlib.h>

#include <qkrec/qkrec.h>

static const char *QualityName(int32_t quality) {
    switch (quality) {
        case QkRecTimeInterpolated: return "GPS";
        case QkRecTimeExtrapolated: return "GPS extrapolated";
        case QkRecTimePc: return "PC clock";
        default: return "none";
    }
}

int main(int argc, char **argv) {
    char error[512];
    QkRecClock *clock;
    int i, status = 0;
    if (argc < 3) {
        fprintf(stderr, "usage: sampletimes FIRST.DAT SAMPLE [SAMPLE ...]\n");
        return 2;
    }
    /* A name of eight hexadecimal digits starts a sequence; any other name
     * is one recording. */
    clock = QkRecClockOpen(argv[1], 1, error, sizeof error);
    if (!clock) clock = QkRecClockOpen(argv[1], 0, error, sizeof error);
    if (!clock) {
        fprintf(stderr, "sampletimes: %s\n", error);
        return 1;
    }
    for (i = 2; i < argc; ++i) {
        QkRecTime t;
        int32_t year, month, day, hour, minute, second, microsecond;
        const int32_t sample = (int32_t)strtol(argv[i], NULL, 10);
        /* Stretch 0: the recording's first run of sample numbers. */
        if (!QkRecClockAt(clock, 0, sample, &t)) {
            printf("%ld  no time\n", (long)sample);
            status = 1;
            continue;
        }
        GavrokSecondsToDate(t.Seconds, &year, &month, &day, &hour, &minute, &second, &microsecond);
        printf("%ld  %.6f  %04d-%02d-%02d %02d:%02d:%02d.%06ld  %s", (long)sample, t.Seconds, (int)year,
               (int)month, (int)day, (int)hour, (int)minute, (int)second, (long)microsecond,
               QualityName(t.Quality));
        if (t.Quality == QkRecTimeExtrapolated) printf(" by %.3f s", t.Distance);
        printf("\n");
    }
    QkRecClockClose(clock);
    return status;
}
