// SPDX-License-Identifier: MIT
// miniSEED records through libmseed, one trace per channel, with the sample
// clock's times.
//
// libmseed packs the samples (Steim-2, Steim-1 or 32-bit integers); its
// records are caught by the record handler and each one's header is then
// set from the clock: the start time is the clock's time of the record's
// first sample (the fixed header's 100 µs plus blockette 1001's µs), the
// rate in blockette 100 is measured over the record's own samples (first
// to last), so that a reader's start + i / rate lands within kToleranceUs
// of the clock's time of every sample. A record whose samples stray further
// from that line (a long record across a change of the clock's rate) is
// cut shorter: it is packed again with fewer samples, on their own.
//
// Into an SDS archive, each sample goes once: the run holds the archive's
// lock, reads every day file it adds to (a regular file of readable
// miniSEED, else refused), and leaves out each sample the archive holds
// already (same channel, its time within half a sample period, the same
// value). A sample whose time the archive holds with another value is a
// conflict: the run fails and changes nothing.
#include "mseed_lib.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "output.h"
#include "sink.h"

namespace recexport {

namespace {

// Largest distance between a reader's time of a sample and the clock's.
constexpr double kToleranceUs = 1.5;

// Fixed-header flags (SEED 2.4): clock locked; time tag questionable;
// a positive leap second during the record.
constexpr uint8_t kIoClockLocked = 0x20;
constexpr uint8_t kDqTimeQuestionable = 0x80;
constexpr uint8_t kActPositiveLeap = 0x10;

struct Captured {
    std::vector<char> bytes;
    int reclen = 0;
    int count = 0;
};

void CatchRecord(char *record, int length, void *data) {
    Captured *c = static_cast<Captured *>(data);
    c->bytes.insert(c->bytes.end(), record, record + length);
    c->reclen = length;
    ++c->count;
}

class MseedSink;

// A record of a day file as the run found it: where it lies in the file
// and which samples it holds.
struct OldRecord {
    int64_t start;  // µs since 1970
    double rate;
    int64_t count;
    int64_t offset;
    int32_t length;
    char channel[12];
    bool leap;  // the record holds points of an inserted leap second
};

// The records of one day file (of the run's station), by start time.
struct DayIndex {
    std::vector<OldRecord> records;
    double widest = 0;  // the longest half sample period of its records, µs
};

// One channel's trace: its samples of the sink's points, from the first
// not yet in a record of every trace on.
struct Trace {
    MSRecord *tmpl = nullptr;
    std::vector<int32_t> samples;
    size_t head = 0;  // first sample not yet in a record
    int32_t sequence = 1;
    double lastRate = 0;
    std::string code;
    // The archive's day files of the last sample checked: its day's and
    // the day before's (whose last record may reach past midnight).
    int64_t dayFrom = 1, dayTo = 0;
    const DayIndex *days[2] = {nullptr, nullptr};
    int64_t skipped = 0;  // samples the archive held already

    size_t Pending() const { return samples.size() - head; }
};

class MseedSink : public Sink {
  public:
    explicit MseedSink(const Options &o)
        : options_(o),
          files_(o.sdsDir.empty() ? (1 << 20) : (1 << 16), !o.sdsDir.empty(), 64,
                 [this](const std::string &name, const std::vector<char> &old, std::string *reason) {
                     return IndexDayFile(name, old, reason);
                 }) {}
    ~MseedSink() override {
        for (Trace &t : traces_) {
            if (t.tmpl) {
                t.tmpl->datasamples = nullptr;  // ours, not libmseed's
                msr_free(&t.tmpl);
            }
        }
        if (work_) {
            work_->record = nullptr;
            msr_free(&work_);
        }
    }

    bool Layout(const std::vector<ChannelInfo> &channels) override;
    void NominalRate(double rate) override { nominal_ = rate; }
    bool Points(const PointColumns &points) override;
    bool Break() override;
    bool Finish() override;
    void Abort() override { files_.DiscardAll(); }
    const std::string &Error() const override { return error_; }
    void Summary(std::FILE *out) const override { counts_.Print(out, "records"); }

  private:
    // A trace packs its records once more samples than this wait, so that
    // every record is as full as its samples allow.
    size_t PackAbove() const { return static_cast<size_t>(maxSamples_) + 64; }
    // Packs the records every trace has the samples for.
    bool PackFull();
    // Drops the points every trace has in records.
    void Compact();
    bool Pack(Trace &t, bool flush);
    bool Fits(const Trace &t, size_t first, size_t count, double *rate) const;
    bool Emit(Trace &t, char *record, size_t first, size_t count, double rate);
    // The samples of a record libmseed packed (parsed into work_); 0 on failure.
    size_t RecordSamples(char *record);
    bool Fail(const std::string &what) {
        error_ = what;
        return false;
    }
    // The name of trace t's day file holding the time us.
    std::string DayFile(const Trace &t, int64_t us) const;
    // Reads a day file's records into days_; false with the reason when
    // the file is no readable miniSEED.
    bool IndexDayFile(const std::string &name, const std::vector<char> &old, std::string *reason);
    // The records of a day file: none when there is no such file.
    const DayIndex *Day(const std::string &name);
    // Whether the archive holds sample i of trace t: 1 with the same value,
    // 0 not at all; -1 with a different value or on a failure (error_).
    int InArchive(Trace &t, size_t i);
    // The samples of an old record; null on failure (error_).
    const int32_t *OldSamples(const std::string &name, const OldRecord &r);

    const Options &options_;
    OutFiles files_;
    std::vector<Trace> traces_;
    // The times and timing qualities of the points whose samples the
    // traces hold (every trace holds the same points), and the class of
    // their times: the driver breaks the run wherever the class changes.
    std::vector<int64_t> times_;
    std::vector<uint8_t> quality_;
    int cls_ = 0;
    int64_t leapPoints_ = 0;  // the points of an inserted leap second so far
    MSRecord *work_ = nullptr;
    Captured captured_;
    double nominal_ = 1;
    int maxSamples_ = 0;  // libmseed packs a record once more than this is waiting
    QualityCounts counts_;
    std::string error_;
    std::map<std::string, DayIndex> days_;
    // The last old record decoded: its file, offset and samples.
    std::string oldName_;
    int64_t oldOffset_ = -1;
    std::vector<int32_t> oldSamples_;
};

bool MseedSink::Layout(const std::vector<ChannelInfo> &channels) {
    if (!options_.sdsDir.empty() && OutMakeDirs(options_.sdsDir.c_str()) != 0)
        return Fail(options_.sdsDir + ": cannot make the folder: " + OutLastError());
    if (!options_.sdsDir.empty() && !files_.Lock(options_.sdsDir, ".lock")) return Fail(files_.error());
    if (!files_.recovered().empty())
        std::fprintf(stderr, "recexport: %s: %s\n", options_.sdsDir.c_str(), files_.recovered().c_str());
    traces_.resize(channels.size());
    for (size_t i = 0; i < channels.size(); ++i) {
        Trace &t = traces_[i];
        t.code = channels[i].code;
        t.tmpl = msr_init(nullptr);
        if (!t.tmpl) return Fail("out of memory");
        std::snprintf(t.tmpl->network, sizeof t.tmpl->network, "%s", options_.network.c_str());
        std::snprintf(t.tmpl->station, sizeof t.tmpl->station, "%s", options_.station.c_str());
        std::snprintf(t.tmpl->location, sizeof t.tmpl->location, "%s", options_.location.c_str());
        std::snprintf(t.tmpl->channel, sizeof t.tmpl->channel, "%s", t.code.c_str());
        t.tmpl->dataquality = 'D';
        t.tmpl->reclen = options_.recordLength;
        t.tmpl->encoding = static_cast<int8_t>(options_.encoding);
        t.tmpl->byteorder = 1;
        t.tmpl->sampletype = 'i';
        // Blockettes 100 (the measured rate) and 1001 (timing quality and
        // the start time's microseconds), in every record.
        struct blkt_100_s b100;
        std::memset(&b100, 0, sizeof b100);
        struct blkt_1001_s b1001;
        std::memset(&b1001, 0, sizeof b1001);
        if (!msr_addblockette(t.tmpl, reinterpret_cast<char *>(&b100), sizeof b100, 100, 0) ||
            !msr_addblockette(t.tmpl, reinterpret_cast<char *>(&b1001), sizeof b1001, 1001, 0))
            return Fail("cannot add blockettes");
    }
    // The most samples a record can hold: libmseed waits for more than
    // this before it packs without a flush.
    const int header = 48 + 8 + 12 + 8;  // fixed header, blockettes 1000, 100, 1001
    int dataOffset = header;
    if (options_.encoding != 3) dataOffset = (header + 63) / 64 * 64;
    const int dataBytes = options_.recordLength - dataOffset;
    maxSamples_ = options_.encoding == 11 ? dataBytes / 64 * 105
                  : options_.encoding == 10 ? dataBytes / 64 * 60
                                            : dataBytes / 4;
    return true;
}

// The points go in up to the next at which a trace has a record to pack,
// so that the records come out in the order they would one point at a
// time.
bool MseedSink::Points(const PointColumns &p) {
    const size_t trigger = PackAbove() + 1;
    for (size_t from = 0; from < p.count;) {
        size_t n = p.count - from;
        for (const Trace &t : traces_) n = std::min(n, trigger - std::min(trigger - 1, t.Pending()));
        cls_ = p.cls[from + n - 1];
        if (cls_ & kClassLeap) {
            // The points of an inserted leap second all hold one time: in
            // their records (which carry the leap-second flag) they follow
            // it at the nominal interval, so that a record holds them in
            // order and a re-run finds them in the archive.
            const int64_t interval = std::llround(1e6 / nominal_);
            for (size_t k = 0; k < n; ++k, ++leapPoints_) times_.push_back(p.us[from + k] + leapPoints_ * interval);
        } else {
            leapPoints_ = 0;
            times_.insert(times_.end(), p.us + from, p.us + from + n);
        }
        quality_.insert(quality_.end(), p.quality + from, p.quality + from + n);
        for (size_t c = 0; c < traces_.size(); ++c) {
            const int32_t *column = p.values + c * p.stride + from;
            traces_[c].samples.insert(traces_[c].samples.end(), column, column + n);
        }
        if (!PackFull()) return false;
        from += n;
    }
    return true;
}

bool MseedSink::PackFull() {
    for (Trace &t : traces_)
        if (t.Pending() > PackAbove() && !Pack(t, false)) return false;
    Compact();
    return true;
}

void MseedSink::Compact() {
    size_t done = times_.size();
    for (const Trace &t : traces_) done = std::min(done, t.head);
    // Points are dropped when every trace is done with them, or in steps
    // of several records' worth: each drop moves the rest to the front.
    if (done == 0 || (done < times_.size() && done < 4 * static_cast<size_t>(maxSamples_))) return;
    const auto cut = static_cast<std::ptrdiff_t>(done);
    times_.erase(times_.begin(), times_.begin() + cut);
    quality_.erase(quality_.begin(), quality_.begin() + cut);
    for (Trace &t : traces_) {
        t.samples.erase(t.samples.begin(), t.samples.begin() + cut);
        t.head -= done;
    }
}

bool MseedSink::Break() {
    for (Trace &t : traces_)
        if (t.Pending() > 0 && !Pack(t, true)) return false;
    Compact();
    return true;
}

bool MseedSink::Finish() {
    if (!Break()) return false;
    if (!files_.CommitAll()) return Fail(files_.error());
    for (const Trace &t : traces_)
        if (t.skipped > 0)
            std::fprintf(stderr, "recexport: %" PRId64 " samples of channel %s are in the archive already: not stored again\n",
                         t.skipped, t.code.c_str());
    return true;
}

std::string MseedSink::DayFile(const Trace &t, int64_t us) const {
    int year, day;
    YearAndDay(us, &year, &day);
    char dir[256], file[160];
    std::snprintf(dir, sizeof dir, "%d/%s/%s/%s.D", year, options_.network.c_str(), options_.station.c_str(),
                  t.code.c_str());
    std::snprintf(file, sizeof file, "%s.%s.%s.%s.D.%d.%03d", options_.network.c_str(), options_.station.c_str(),
                  options_.location.c_str(), t.code.c_str(), year, day);
    return options_.sdsDir + "/" + dir + "/" + file;
}

bool MseedSink::IndexDayFile(const std::string &name, const std::vector<char> &old, std::string *reason) {
    DayIndex &index = days_[name];
    index.records.clear();
    MSRecord *msr = nullptr;
    std::vector<char> record;
    bool ok = true;
    for (size_t at = 0; at < old.size();) {
        // A copy: libmseed may swap the bytes of the record it parses.
        record.assign(old.begin() + static_cast<std::ptrdiff_t>(at), old.end());
        const int r = msr_parse(record.data(), record.size(), &msr, 0, 0, 0);
        if (r != MS_NOERROR || msr->reclen <= 0 || static_cast<size_t>(msr->reclen) > old.size() - at) {
            char text[128];
            std::snprintf(text, sizeof text, "no readable miniSEED record at byte %zu (a cut record or another kind of file)",
                          at);
            *reason = text;
            ok = false;
            break;
        }
        OldRecord o;
        o.start = msr->starttime;
        o.rate = msr_samprate(msr);
        o.count = msr->samplecnt;
        o.offset = static_cast<int64_t>(at);
        o.length = msr->reclen;
        o.leap = msr->fsdh && (msr->fsdh->act_flags & kActPositiveLeap);
        std::snprintf(o.channel, sizeof o.channel, "%s", msr->channel);
        const bool ours = options_.network == msr->network && options_.station == msr->station &&
                          options_.location == msr->location;
        if (ours && o.count > 0 && std::isfinite(o.rate) && o.rate > 0) {
            index.records.push_back(o);
            index.widest = std::max(index.widest, 0.5e6 / o.rate);
        }
        at += static_cast<size_t>(msr->reclen);
    }
    msr_free(&msr);
    std::stable_sort(index.records.begin(), index.records.end(),
                     [](const OldRecord &a, const OldRecord &b) { return a.start < b.start; });
    return ok;
}

const DayIndex *MseedSink::Day(const std::string &name) {
    auto it = days_.find(name);
    if (it != days_.end()) return &it->second;
    // A name the archive does not have stays unread: no file is opened
    // for a day the run writes nothing to.
    if (!OutExists(name.c_str())) {
        return &days_[name];
    }
    if (!files_.Get(name)) {
        Fail(files_.error());
        return nullptr;
    }
    return &days_[name];
}

const int32_t *MseedSink::OldSamples(const std::string &name, const OldRecord &r) {
    if (name == oldName_ && r.offset == oldOffset_) return oldSamples_.data();
    oldName_.clear();
    std::vector<char> bytes(static_cast<size_t>(r.length));
    const int fd = OutOpenFile(name.c_str());
    bool read = fd >= 0 && OutSeek(fd, r.offset) == r.offset;
    for (size_t got = 0; read && got < bytes.size();) {
        const long n = OutRead(fd, bytes.data() + got, bytes.size() - got);
        if (n <= 0) read = false;
        else got += static_cast<size_t>(n);
    }
    const std::string reason = OutLastError();
    if (fd >= 0) OutClose(fd);
    if (!read) {
        Fail(name + ": cannot read the existing file: " + reason);
        return nullptr;
    }
    MSRecord *msr = nullptr;
    const bool ok = msr_parse(bytes.data(), bytes.size(), &msr, r.length, 1, 0) == MS_NOERROR &&
                    msr->numsamples == r.count && msr->sampletype == 'i';
    if (ok) {
        const int32_t *data = static_cast<const int32_t *>(msr->datasamples);
        oldSamples_.assign(data, data + msr->numsamples);
    }
    msr_free(&msr);
    if (!ok) {
        Fail(name + ": refused: a record at byte " + std::to_string(r.offset) + " holds no readable integer samples");
        return nullptr;
    }
    oldName_ = name;
    oldOffset_ = r.offset;
    return oldSamples_.data();
}

int MseedSink::InArchive(Trace &t, size_t i) {
    const int64_t us = times_[i];
    if (us < t.dayFrom || us >= t.dayTo) {
        t.dayFrom = DayStart(us);
        t.dayTo = t.dayFrom + 86400LL * 1000000;
        t.days[0] = Day(DayFile(t, us));
        t.days[1] = t.days[0] ? Day(DayFile(t, t.dayFrom - 1)) : nullptr;
        if (!t.days[0] || !t.days[1]) {
            t.dayTo = t.dayFrom;
            return -1;
        }
    }
    for (int d = 0; d < 2; ++d) {
        const DayIndex &index = *t.days[d];
        if (index.records.empty()) continue;
        const double x = static_cast<double>(us);
        // The records starting up to half a sample period after us, latest
        // first; the few before the latest are looked at too (records may
        // overlap one another).
        auto end = std::upper_bound(index.records.begin(), index.records.end(), x + index.widest,
                                    [](double v, const OldRecord &r) { return v < static_cast<double>(r.start); });
        for (int back = 0; back < 8 && end != index.records.begin(); ++back) {
            const OldRecord &r = *--end;
            if (t.code != r.channel || r.leap != ((cls_ & kClassLeap) != 0)) continue;
            const double period = 1e6 / r.rate;
            const double k = std::round((x - static_cast<double>(r.start)) / period);
            if (k < 0 || k >= static_cast<double>(r.count)) continue;
            if (std::fabs(static_cast<double>(r.start) + k * period - x) > 0.5 * period) continue;
            const std::string name = DayFile(t, d == 0 ? us : t.dayFrom - 1);
            const int32_t *old = OldSamples(name, r);
            if (!old) return -1;
            if (old[static_cast<size_t>(k)] == t.samples[i]) return 1;
            char when[40];
            FormatIsoTime(us, when);
            Fail(name + ": the archive holds another value of channel " + t.code + " at " + when +
                 " (a conflict): nothing changed");
            return -1;
        }
    }
    return 0;
}

// Whether samples first..first+count-1 lie on the line a reader draws
// through them; *rate receives its rate.
bool MseedSink::Fits(const Trace &t, size_t first, size_t count, double *rate) const {
    const int64_t *times = times_.data() + first;
    if (count < 2) {
        *rate = t.lastRate > 0 && !options_.resample ? t.lastRate : nominal_;
        return true;
    }
    const int64_t span = times[count - 1] - times[0];
    if (span <= 0) return false;
    // As a reader will see it: blockette 100 holds a 32-bit float.
    // Resampled samples are on the nominal rate: that is their rate.
    const double r = options_.resample ? nominal_
                                       : static_cast<float>(static_cast<double>(count - 1) * 1e6 / static_cast<double>(span));
    const double step = 1e6 / r, start = static_cast<double>(times[0]);
    // x counts the samples as a double (exactly: record lengths are small).
    double x = 1;
    for (size_t i = 1; i < count; ++i, x += 1) {
        const double d = start + x * step - static_cast<double>(times[i]);
        if (std::fabs(d) > kToleranceUs) return false;
    }
    *rate = r;
    return true;
}

size_t MseedSink::RecordSamples(char *record) {
    if (msr_parse(record, options_.recordLength, &work_, options_.recordLength, 0, 0) != MS_NOERROR ||
        !work_->fsdh || !work_->Blkt1001 || !work_->Blkt100 || work_->samplecnt <= 0) {
        Fail("libmseed handed out a record it cannot read back");
        return 0;
    }
    work_->record = nullptr;
    return static_cast<size_t>(work_->samplecnt);
}

bool MseedSink::Emit(Trace &t, char *record, size_t first, size_t count, double rate) {
    if (RecordSamples(record) != count) return Fail("libmseed handed out a record it cannot read back");
    work_->record = record;
    int quality = 100;
    for (size_t i = 0; i < count; ++i)
        if (quality_[first + i] < quality) quality = quality_[first + i];
    work_->starttime = times_[first];
    work_->samprate = rate;
    work_->sequence_number = t.sequence;
    t.sequence = t.sequence >= 999999 ? 1 : t.sequence + 1;
    work_->Blkt1001->timing_qual = static_cast<uint8_t>(quality);
    const int kind = cls_ & ~kClassLeap;
    work_->fsdh->io_flags = static_cast<uint8_t>((work_->fsdh->io_flags & ~kIoClockLocked) |
                                                 (kind == 3 ? kIoClockLocked : 0));
    work_->fsdh->dq_flags = static_cast<uint8_t>((work_->fsdh->dq_flags & ~kDqTimeQuestionable) |
                                                 (kind <= 1 ? kDqTimeQuestionable : 0));
    work_->fsdh->act_flags = static_cast<uint8_t>((work_->fsdh->act_flags & ~kActPositiveLeap) |
                                                  ((cls_ & kClassLeap) ? kActPositiveLeap : 0));
    if (msr_pack_header(work_, 1, 0) < 0) return Fail("libmseed cannot pack a record header");
    work_->record = nullptr;
    t.lastRate = rate;
    counts_.Add(quality);

    std::string name = options_.output;
    if (!options_.sdsDir.empty()) {
        name = DayFile(t, times_[first]);
        const std::string folder = name.substr(0, name.rfind('/'));
        if (OutMakeDirs(folder.c_str()) != 0) return Fail(folder + ": cannot make the folder: " + OutLastError());
    }
    OutFile *out = files_.Get(name);
    if (!out) return Fail(files_.error());
    if (!out->Write(record, static_cast<size_t>(options_.recordLength))) return Fail(out->error());
    return true;
}

bool MseedSink::Pack(Trace &t, bool flush) {
    while (t.Pending() > 0 && (flush || t.Pending() > static_cast<size_t>(maxSamples_))) {
        // Into an archive: the samples it holds already are left out; a
        // record ends before the next of them.
        size_t take = t.Pending();
        if (!options_.sdsDir.empty()) {
            int in = InArchive(t, t.head);
            if (in < 0) return false;
            // The common case first: nothing of this channel in the days
            // of the waiting samples; else sample by sample.
            const bool clear = in == 0 && t.days[0]->records.empty() && t.days[1]->records.empty() &&
                               times_[t.head + t.Pending() - 1] < t.dayTo;
            if (!clear) {
                size_t skip = 0;
                while (skip < t.Pending() && (in = InArchive(t, t.head + skip)) == 1) ++skip;
                if (in < 0) return false;
                if (skip > 0) {
                    t.head += skip;
                    t.skipped += static_cast<int64_t>(skip);
                    continue;
                }
                for (take = 1; take < t.Pending() && (in = InArchive(t, t.head + take)) == 0;) ++take;
                if (in < 0) return false;
            }
        }
        const bool cut = take < t.Pending();
        const StreamState saved = t.tmpl->ststate ? *t.tmpl->ststate : StreamState{};
        const bool hadState = t.tmpl->ststate != nullptr;
        captured_.bytes.clear();
        captured_.count = 0;
        t.tmpl->datasamples = t.samples.data() + t.head;
        t.tmpl->numsamples = static_cast<int64_t>(take);
        t.tmpl->starttime = times_[t.head];
        t.tmpl->samprate = t.lastRate > 0 ? t.lastRate : nominal_;
        int64_t packed = 0;
        if (msr_pack(t.tmpl, CatchRecord, &captured_, &packed, flush || cut ? 1 : 0, 0) < 0)
            return Fail("libmseed cannot pack the samples of channel " + t.code);
        // Every record of the call whose samples fit its line goes out; at
        // the first that does not, the rest is packed again.
        size_t done = 0;
        int k = 0;
        for (; k < captured_.count; ++k) {
            char *record = captured_.bytes.data() + static_cast<size_t>(k) * static_cast<size_t>(captured_.reclen);
            const size_t count = RecordSamples(record);
            if (count == 0) return false;
            double rate;
            if (!Fits(t, t.head + done, count, &rate)) break;
            if (!Emit(t, record, t.head + done, count, rate)) return false;
            done += count;
        }
        if (k < captured_.count) {
            // The record k strays from its line: pack the longest start of
            // its samples that keeps to one, in a record of its own.
            char *record = captured_.bytes.data() + static_cast<size_t>(k) * static_cast<size_t>(captured_.reclen);
            const size_t count = RecordSamples(record);
            size_t lo = 1, hi = count - 1;
            double rate = 0;
            while (lo < hi) {
                const size_t mid = (lo + hi + 1) / 2;
                if (Fits(t, t.head + done, mid, &rate)) lo = mid;
                else hi = mid - 1;
            }
            Fits(t, t.head + done, lo, &rate);
            if (hadState) {
                *t.tmpl->ststate = saved;
                if (done > 0) {
                    t.tmpl->ststate->lastintsample = t.samples[t.head + done - 1];
                    t.tmpl->ststate->comphistory = 1;
                }
            }
            captured_.bytes.clear();
            captured_.count = 0;
            t.tmpl->datasamples = t.samples.data() + t.head + done;
            t.tmpl->numsamples = static_cast<int64_t>(lo);
            if (msr_pack(t.tmpl, CatchRecord, &captured_, &packed, 1, 0) != 1)
                return Fail("libmseed cannot pack the samples of channel " + t.code);
            if (!Emit(t, captured_.bytes.data(), t.head + done, lo, rate)) return false;
            done += lo;
        }
        t.head += done;
        if (done == 0) return Fail("no record packed for channel " + t.code);
    }
    return true;
}

}  // namespace

std::unique_ptr<Sink> MakeMseedSink(const Options &options) {
    return std::unique_ptr<Sink>(new MseedSink(options));
}

}  // namespace recexport
