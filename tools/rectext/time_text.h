/* SPDX-License-Identifier: MIT */
// The texts of sample times in the listing's time column: time mode 1
// (calendar) "%4d/%02d/%02d %02d:%02d:%02d.%06ld", time mode 2 (seconds)
// "%18.6lf". The fast texts give the bytes of those format strings without
// printf, reusing the text of the last whole second; the plain texts are
// the format strings themselves, the reference the fast ones are held to.
#ifndef TOOLS_RECTEXT_TIME_TEXT_H
#define TOOLS_RECTEXT_TIME_TEXT_H

#include <cstdint>

class TimeTexts {
  public:
    explicit TimeTexts(bool plain = false);

    // Fast or plain texts; chosen before the first text.
    void UsePlain(bool plain) { plain_ = plain; }

    // The text of a time in time mode 1 or 2 into a 32-byte buffer; its
    // length. A time the column cannot hold (a text longer than its 31
    // characters, or a calendar date beyond +-2^53 seconds or of NaN: a
    // time far outside any recording's years) gives "Time error" with the
    // length -10.
    int Format(int timeMode, double seconds, char *text);

    // The texts of count sample times: where timed, as Format; where not,
    // "Time error" with the length -10. 32-byte slots.
    void FormatMany(int timeMode, const double *seconds, const unsigned char *timed, int count, char (*texts)[32],
                    int *lengths);

    // The fast "%18.6lf" text of a value, exactly as printf rounds it.
    int Seconds(double seconds, char *text);

    // The fast calendar text of a value.
    int Calendar(double seconds, char *text);

  private:
    bool plain_;
    // Calendar text of the last whole second formatted, reused while the
    // second stays the same (the date changes once a day, the rest once a
    // second). Only seconds from 0 on are kept; NaN when nothing is.
    struct {
        int32_t fields[6];
        double whole;
        char prefix[24];
    } calendar_;
    // The whole seconds' text of the seconds format, padded to the field.
    struct {
        uint64_t value;
        char head[24];
        int length;
    } seconds_;
};

#endif
