// SPDX-License-Identifier: MIT
// The table: a header row of column names, then one row per sample point:
// sample number, ISO 8601 UTC time, seconds since 1970, the chosen
// channels' values, the timing quality. Numbers are formatted here, into
// the output file's large buffer.
#include <cctype>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "output.h"
#include "sink.h"

namespace recexport {

namespace {

// Longest row part of one value: "-2147483648,".
constexpr size_t kValueRoom = 12;

// "00" to "99", for two digits at a time.
const char kPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Four digits of v < 10000, with leading zeros.
inline void PutFour(char *p, uint32_t v) {
    std::memcpy(p, kPairs + v / 100 * 2, 2);
    std::memcpy(p + 2, kPairs + v % 100 * 2, 2);
}

// Eight digits of v < 10^8, with leading zeros.
inline void PutEight(char *p, uint32_t v) {
    PutFour(p, v / 10000);
    PutFour(p + 4, v % 10000);
}

// Six digits of v < 10^6 (a second's microseconds), with leading zeros.
inline void PutSix(char *p, uint32_t v) {
    std::memcpy(p, kPairs + v / 10000 * 2, 2);
    PutFour(p + 2, v % 10000);
}

// The digits of v < 10000; gives their end.
inline char *PutSmall(char *p, uint32_t v) {
    if (v < 100) {
        if (v < 10) {
            *p = static_cast<char>('0' + v);
            return p + 1;
        }
        std::memcpy(p, kPairs + v * 2, 2);
        return p + 2;
    }
    if (v < 1000) {
        *p = static_cast<char>('0' + v / 100);
        std::memcpy(p + 1, kPairs + v % 100 * 2, 2);
        return p + 3;
    }
    PutFour(p, v);
    return p + 4;
}

// The digits of a value below 2^32 (sample numbers and channel values),
// in groups of four: a channel value of up to eight digits takes one
// division by 10000 and four lookups of two digits.
inline char *PutUnsigned32(char *p, uint32_t v) {
    if (v < 10000) return PutSmall(p, v);
    if (v < 100000000) {
        p = PutSmall(p, v / 10000);
        PutFour(p, v % 10000);
        return p + 4;
    }
    p = PutSmall(p, v / 100000000);
    PutEight(p, v % 100000000);
    return p + 8;
}

// The digits of any value: the digits above the last eight first.
char *PutUnsigned(char *p, uint64_t v) {
    if (v <= 0xFFFFFFFFu) return PutUnsigned32(p, static_cast<uint32_t>(v));
    p = PutUnsigned(p, v / 100000000);
    PutEight(p, static_cast<uint32_t>(v % 100000000));
    return p + 8;
}

// A channel value: the '-' is written always and kept only for a negative
// value, and below 10^8 the digits are made as eight and the last of them
// copied as one block of eight, so that neither the sign nor the number of
// digits of a value (which vary at random in a recording) costs a branch.
// The value's room (kValueRoom) holds the block.
inline char *PutSigned32(char *p, int32_t v) {
    static const uint32_t kPowers[] = {0,      10,      100,      1000,      10000,
                                       100000, 1000000, 10000000, 100000000};
    *p = '-';
    p += v < 0;
    const uint32_t m = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
    if (m >= 100000000) return PutUnsigned32(p, m);
    char digits[16] = {};
    PutEight(digits, m);
    // 1233/4096 is just above log10(2): bits * 1233 >> 12 is the count of
    // digits or one less.
    const int bits = 32 - __builtin_clz(m | 1);
    int n = (bits * 1233) >> 12;
    n += m >= kPowers[n];
    std::memcpy(p, digits + 8 - n, 8);
    return p + n;
}

char *PutSigned(char *p, int64_t v) {
    if (v < 0) {
        *p++ = '-';
        return PutUnsigned(p, static_cast<uint64_t>(0) - static_cast<uint64_t>(v));
    }
    return PutUnsigned(p, static_cast<uint64_t>(v));
}

// Microseconds as seconds with six decimals, with their sign.
char *PutSeconds(char *p, int64_t us) {
    uint64_t magnitude = us < 0 ? static_cast<uint64_t>(0) - static_cast<uint64_t>(us) : static_cast<uint64_t>(us);
    if (us < 0) *p++ = '-';
    p = PutUnsigned(p, magnitude / 1000000);
    *p++ = '.';
    PutSix(p, static_cast<uint32_t>(magnitude % 1000000));
    return p + 6;
}

// A column name numpy and pandas take as it is: letters, digits and "_",
// not starting with a digit, not empty, not repeated.
std::string ColumnName(const std::string &name, int index, std::set<std::string> *taken) {
    std::string out;
    for (char c : name) out.push_back(std::isalnum(static_cast<unsigned char>(c)) ? c : '_');
    while (!out.empty() && out.back() == '_') out.pop_back();
    if (out.empty() || std::isdigit(static_cast<unsigned char>(out[0]))) out = "ch" + std::to_string(index) + (out.empty() ? "" : "_" + out);
    std::string unique = out;
    for (int n = 2; taken->count(unique); ++n) unique = out + "_" + std::to_string(n);
    taken->insert(unique);
    return unique;
}

class CsvSink : public Sink {
  public:
    explicit CsvSink(const Options &o) : options_(o), file_(1 << 20, true) { SetSample(0); }

    bool Layout(const std::vector<ChannelInfo> &channels) override {
        channels_ = channels.size();
        if (!file_.Open(options_.output, false)) return Fail();
        std::set<std::string> taken = {"sample", "time", "seconds", "quality"};
        std::string header = "sample,time,seconds";
        for (const ChannelInfo &c : channels) header += "," + ColumnName(c.name, c.index, &taken);
        header += ",quality\n";
        return file_.Write(header.data(), header.size()) || Fail();
    }
    void NominalRate(double) override {}

    bool Points(const PointColumns &p) override {
        for (size_t i = 0; i < p.count; ++i)
            if (!Row(p.samples[i], p.values + i, p.stride, p.us[i], p.quality[i])) return false;
        return true;
    }

    bool Break() override { return true; }
    bool Finish() override {
        return file_.Commit() || Fail();
    }
    void Abort() override { file_.Discard(); }
    const std::string &Error() const override { return error_; }
    void Summary(std::FILE *out) const override { counts_.Print(out, "sample points"); }

  private:
    // One row; the c-th channel's value is values[c * stride].
    bool Row(uint32_t sample, const int32_t *values, size_t stride, int64_t us, int quality) {
        char *p = file_.Room(80 + kValueRoom * channels_);
        if (!p) return Fail();
        char *const start = p;
        if (sample != nextSample_) SetSample(sample);
        std::memcpy(p, sampleText_ + sampleStart_, kSampleComma + 1);  // the room holds it
        p += kSampleComma + 1 - sampleStart_;
        NextSample();
        // The texts of the whole second change once a second: kept.
        int64_t sec = us / 1000000, frac = us % 1000000;
        if (frac < 0) {
            frac += 1000000;
            --sec;
        }
        if (sec != second_) SetSecond(sec);
        std::memcpy(p, iso_, 20);  // "YYYY-MM-DDTHH:MM:SS."
        p += 20;
        char micro[8];
        PutSix(micro, static_cast<uint32_t>(frac));
        micro[6] = 'Z';
        micro[7] = ',';
        std::memcpy(p, micro, 8);
        p += 8;
        if (sec >= 0) {
            std::memcpy(p, seconds_, sizeof seconds_);  // the room holds it
            p += secondsLength_;
            std::memcpy(p, micro, 6);
            p += 6;
        } else {
            p = PutSeconds(p, us);  // before 1970: -0.25 s is "-0.250000"
        }
        for (size_t c = 0; c < channels_; ++c) {
            *p++ = ',';
            p = PutSigned32(p, values[c * stride]);
        }
        if (quality != quality_) SetQuality(quality);
        std::memcpy(p, qualityText_, sizeof qualityText_);  // ",NNN\n", and room to spare
        p += qualityLength_;
        file_.Advance(static_cast<size_t>(p - start));
        counts_.Add(quality);
        return true;
    }

    // The sample number's digits, right-aligned in sampleText_ from
    // sampleStart_ and followed by ",": the next number is made by
    // counting up the text itself, the way the digits of consecutive
    // points change.
    void SetSample(uint32_t sample) {
        char digits[12];
        const size_t n = static_cast<size_t>(PutUnsigned32(digits, sample) - digits);
        sampleStart_ = kSampleComma - n;
        std::memcpy(sampleText_ + sampleStart_, digits, n);
        sampleText_[kSampleComma] = ',';
        nextSample_ = sample;
    }
    void NextSample() {
        ++nextSample_;
        if (nextSample_ == 0) {  // past 4294967295 the numbering wraps as the points' does
            SetSample(0);
            return;
        }
        size_t i = kSampleComma - 1;
        while (i >= sampleStart_ && sampleText_[i] == '9') sampleText_[i--] = '0';
        if (i < sampleStart_) {
            sampleStart_ = i;
            sampleText_[i] = '1';
        } else {
            ++sampleText_[i];
        }
    }

    void SetQuality(int quality) {
        quality_ = quality;
        char *p = qualityText_;
        *p++ = ',';
        p = PutUnsigned(p, static_cast<uint64_t>(quality));
        *p++ = '\n';
        qualityLength_ = static_cast<size_t>(p - qualityText_);
    }

    // The time texts of a second: the ISO text up to its "." and the
    // seconds since 1970 with their ".".
    void SetSecond(int64_t sec) {
        second_ = sec;
        char text[32];
        FormatIsoTime(sec * 1000000, text);
        std::memcpy(iso_, text, 20);
        char *p = PutSigned(seconds_, sec);
        *p++ = '.';
        secondsLength_ = static_cast<size_t>(p - seconds_);
    }

    bool Fail() {
        error_ = file_.error();
        return false;
    }

    const Options &options_;
    OutFile file_;
    size_t channels_ = 0;
    // Up to "4294967295," ending at kSampleComma, then room so that a
    // fixed-length copy from any start stays inside.
    static constexpr size_t kSampleComma = 11;
    char sampleText_[24] = {};
    size_t sampleStart_ = 0;
    uint32_t nextSample_ = 0;
    int quality_ = -1;
    char qualityText_[16];  // ",NNN\n"
    size_t qualityLength_ = 0;
    int64_t second_ = INT64_MIN;
    char iso_[20];
    char seconds_[24];
    size_t secondsLength_ = 0;
    QualityCounts counts_;
    std::string error_;
};

}  // namespace

std::unique_ptr<Sink> MakeCsvSink(const Options &options) {
    return std::unique_ptr<Sink>(new CsvSink(options));
}

}  // namespace recexport
