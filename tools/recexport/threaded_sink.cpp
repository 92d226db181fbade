// SPDX-License-Identifier: MIT
// A sink on a thread of its own: the driver's points (and its breaks and
// rates, in their places between them) are gathered into a batch, and a
// full batch is handed to a second thread that gives it to the output
// format while the driver reads and times the next one. Reading and
// timing the recordings and formatting or packing their samples then
// overlap; the output is exactly that of the format alone, since it sees
// the same calls in the same order. A failure of the format shows at the
// driver's next call (a batch late), and the run then ends as it would
// have: Abort removes what is not yet under its final name.
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

#include "sink.h"

namespace recexport {

namespace {

// Points of one batch: large enough that a hand-over is rare, small
// enough to stay in the processor's caches.
constexpr size_t kBatchPoints = 4096;

// What the driver said between two points: a break, or a new rate.
struct Mark {
    size_t before;  // the index of the point it comes before
    bool isBreak;
    double rate;
};

// A batch: its points, and the driver's marks between them.
struct Batch {
    PointBuffer points;
    std::vector<Mark> marks;
};

class ThreadedSink : public Sink {
  public:
    explicit ThreadedSink(std::unique_ptr<Sink> inner) : inner_(std::move(inner)) {}
    ~ThreadedSink() override {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        if (worker_.joinable()) worker_.join();
    }

    bool Layout(const std::vector<ChannelInfo> &channels) override {
        if (!Drain()) return false;
        for (Batch &b : batches_) b.points.Reset(kBatchPoints, channels.size());
        return inner_->Layout(channels);
    }

    void NominalRate(double rate) override { filling_->marks.push_back({filling_->points.size(), false, rate}); }

    bool Points(const PointColumns &p) override {
        for (size_t from = 0; from < p.count;) {
            from += filling_->points.Append(p, from, p.count - from);
            if (filling_->points.full() && !HandOver()) return false;
        }
        return true;
    }

    bool Break() override {
        filling_->marks.push_back({filling_->points.size(), true, 0});
        return !Failed();
    }

    bool Finish() override {
        if (!HandOver() || !Drain()) return false;
        return inner_->Finish();
    }

    void Abort() override {
        Drain();
        inner_->Abort();
    }

    const std::string &Error() const override { return inner_->Error(); }
    void Summary(std::FILE *out) const override { inner_->Summary(out); }

  private:
    bool Failed() {
        std::unique_lock<std::mutex> lock(mutex_);
        return failed_;
    }

    // Waits until the thread has given its batch to the format; false when
    // the format failed.
    bool Drain() {
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [this] { return !busy_; });
        return !failed_;
    }

    // Hands the batch being filled to the thread (once it is done with the
    // one before) and fills the other.
    bool HandOver() {
        if (!Drain()) return false;
        if (filling_->points.size() == 0 && filling_->marks.empty()) return true;
        if (!worker_.joinable()) worker_ = std::thread([this] { Work(); });
        {
            std::unique_lock<std::mutex> lock(mutex_);
            working_ = filling_;
            busy_ = true;
        }
        wake_.notify_all();
        filling_ = filling_ == &batches_[0] ? &batches_[1] : &batches_[0];
        filling_->points.Clear();
        filling_->marks.clear();
        return true;
    }

    // Gives one batch to the format: its marks in their places, and the
    // points between two of them in one call each.
    bool Replay(const Batch &b) {
        size_t from = 0;
        for (size_t m = 0; m <= b.marks.size(); ++m) {
            const size_t to = m < b.marks.size() ? b.marks[m].before : b.points.size();
            if (to > from) {
                if (!inner_->Points(b.points.View(from, to))) return false;
                from = to;
            }
            if (m == b.marks.size()) break;
            if (b.marks[m].isBreak) {
                if (!inner_->Break()) return false;
            } else {
                inner_->NominalRate(b.marks[m].rate);
            }
        }
        return true;
    }

    void Work() {
        for (;;) {
            Batch *b;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait(lock, [this] { return busy_ || stop_; });
                if (!busy_) return;
                b = working_;
            }
            const bool ok = Replay(*b);
            {
                std::unique_lock<std::mutex> lock(mutex_);
                if (!ok) failed_ = true;
                busy_ = false;
            }
            done_.notify_all();
        }
    }

    std::unique_ptr<Sink> inner_;
    Batch batches_[2];
    Batch *filling_ = &batches_[0];
    Batch *working_ = nullptr;
    std::thread worker_;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    bool busy_ = false, failed_ = false, stop_ = false;
};

}  // namespace

std::unique_ptr<Sink> MakeThreadedSink(std::unique_ptr<Sink> inner) {
    return std::unique_ptr<Sink>(new ThreadedSink(std::move(inner)));
}

}  // namespace recexport
