// SPDX-License-Identifier: MIT
// Every call of a writer's and a reader's session through the file layer,
// failed in turn (refused, or moving half of its bytes): the library
// returns 0 from exactly the operation whose call failed, with that call's
// message on the console and one line in "QKDAT.ERR", reports no torn
// transfer as success, and leaves in the file just the bytes that went out
// before the fault.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fault_inject.h"
#include "qkdat.h"
#include "qkdat_sys.h"
#include "recording.h"
#include "testsupport.h"

using qkfault::Call;
using qkfault::Fault;

namespace {

// One call of a session as the format and the library's contract give it.
struct Step {
    int op;              // the library operation (0, 1, ...) the call belongs to
    Call call;
    uint32_t bytes;      // bytes the call moves
    const char *message; // the operation's message when this call fails
};

const qktest::Bytes kAnalog = qktest::Bytes().i32(1).i32(-2).i32(3).i32(-4).i32(5).i32(0).i32(7).i32(8);
const qktest::Bytes kPps = qktest::Bytes().u32(3).u32(1000).u32(10).u32(0).u32(20).u32(0);

// The file the writer's session produces.
std::string CleanRecording() {
    qktest::Bytes header = qktest::DefaultHeaderBytes();
    qktest::Bytes file = qktest::HeaderArea(header);
    file.append(qktest::Record("TA24", kAnalog))
        .append(qktest::Record("TPPS", kPps))
        .append(qktest::Record("TEOF", qktest::Bytes()));
    return file.str();
}

const std::vector<Step> kWriterSteps = {
    {0, qkfault::kWrite, 1496, "QKDAT failed to write filled part of hdr"},
    {0, qkfault::kWrite, 2600, "QKDAT failed to write padded part of hdr"},
    {0, qkfault::kCommit, 0, "QKDAT can't commit hdr to disk"},
    {1, qkfault::kWrite, 16, "QKDAT failed to write record tag"},
    {1, qkfault::kWrite, 32, "QKDAT failed to write record data"},
    {1, qkfault::kCommit, 0, "QKDAT can't commit tag & data to disk"},
    {2, qkfault::kWrite, 16, "QKDAT failed to write record tag"},
    {2, qkfault::kWrite, 24, "QKDAT failed to write record data"},
    {2, qkfault::kCommit, 0, "QKDAT can't commit tag & data to disk"},
    {3, qkfault::kWrite, 16, "QKDAT failed to write record tag"},
    {3, qkfault::kCommit, 0, "QKDAT can't commit tag & data to disk"},
};

// Runs the writer's session; the number of operations that succeeded
// before the first that failed.
int WriteSession(int fd) {
    DatHeader h;
    QkDatInitHeader(&h);
    if (!QkDatWriteHeader(fd, &h)) return 0;
    if (!QkDatWriteRecord(fd, QKDAT_TAG_TA24, kAnalog.data().data(), kAnalog.size())) return 1;
    if (!QkDatWriteRecord(fd, QKDAT_TAG_TPPS, kPps.data().data(), kPps.size())) return 2;
    if (!QkDatWriteRecord(fd, QKDAT_TAG_TEOF, nullptr, 0)) return 3;
    return 4;
}

const std::vector<Step> kReaderSteps = {
    {0, qkfault::kRead, 1496, "QKDAT failed to read filled part of hdr"},
    {0, qkfault::kSeek, 0, "QKDAT failed to read padded part of hdr"},
    {1, qkfault::kRead, 16, "QKDAT failed to read record tag"},
    {2, qkfault::kRead, 32, "QKDAT failed to read record data"},
    {3, qkfault::kRead, 16, "QKDAT failed to read record tag"},
    {4, qkfault::kSeek, 0, "QKDAT failed to skip record data"},
    {5, qkfault::kRead, 16, "QKDAT failed to read record tag"},
};

// Runs the reader's session, checking what each operation delivers; the
// number of operations that succeeded before the first that failed.
int ReadSession(int fd) {
    DatHeader h;
    DatTag tag;
    unsigned char data[32];
    if (!QkDatReadHeader(fd, &h)) return 0;
    EXPECT_EQ(h.DatId, QKDAT_ID);
    if (!QkDatReadTag(fd, &tag)) return 1;
    EXPECT_EQ(tag.TagId, QKDAT_TAG_TA24);
    if (!QkDatReadData(fd, data, tag.TagBytes)) return 2;
    EXPECT_EQ(std::string(reinterpret_cast<char *>(data), 32), kAnalog.str());
    if (!QkDatReadTag(fd, &tag)) return 3;
    EXPECT_EQ(tag.TagId, QKDAT_TAG_TPPS);
    if (!QkDatSkipData(fd, tag.TagBytes)) return 4;
    if (!QkDatReadTag(fd, &tag)) return 5;
    EXPECT_EQ(tag.TagId, QKDAT_TAG_TEOF);
    return 6;
}

// The log line ends with " : " and the message.
void ExpectOneLogLine(const std::string &log, const std::string &message) {
    const std::string lines = qktest::PortableText(log);
    ASSERT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1) << lines;
    const std::string tail = " : " + message + "\n";
    ASSERT_GE(lines.size(), tail.size());
    EXPECT_EQ(lines.substr(lines.size() - tail.size()), tail);
}

}  // namespace

class QkDatFaults : public ::testing::Test {
  protected:
    void SetUp() override { QkSys = QkSysDefault; }
    void TearDown() override { QkSys = QkSysDefault; }
};

TEST_F(QkDatFaults, EveryWriteCommitAndTornWriteFailsItsOperation) {
    const std::string clean = CleanRecording();
    for (Fault fault : {qkfault::kFail, qkfault::kShort}) {
        uint32_t before = 0;  // bytes written by the steps before this one
        for (size_t i = 0; i < kWriterSteps.size(); ++i) {
            const Step &step = kWriterSteps[i];
            SCOPED_TRACE(std::string(qkfault::FaultName(fault)) + " at call " + std::to_string(i + 1) +
                         " (" + qkfault::CallName(step.call) + ")");
            qktest::TempDir dir;
            qktest::ScopedCwd cwd(dir.path());
            const int fd = QkSys.create("W.DAT");
            ASSERT_GE(fd, 0);
            qkfault::StdoutCapture console;
            int done;
            {
                qkfault::Injector injector({qkfault::kWrite | qkfault::kCommit,
                                            static_cast<int>(i + 1), fault});
                done = WriteSession(fd);
                EXPECT_TRUE(injector.fired());
            }
            const std::string out = console.stop();
            QkSys.close(fd);
            EXPECT_EQ(done, step.op);
            EXPECT_EQ(out, qktest::NativeText("ERROR[qkdat]: " + std::string(step.message) + "\n"));
            ExpectOneLogLine(qktest::ReadFile("QKDAT.ERR"), step.message);
            const uint32_t moved = fault == qkfault::kShort ? step.bytes / 2 : 0;
            EXPECT_EQ(qktest::ReadFile("W.DAT"), clean.substr(0, before + moved));
            before += step.bytes;
        }
        EXPECT_EQ(before, clean.size());
    }
}

TEST_F(QkDatFaults, EveryReadSkipAndShortReadFailsItsOperation) {
    const std::string clean = CleanRecording();
    for (Fault fault : {qkfault::kFail, qkfault::kShort}) {
        for (size_t i = 0; i < kReaderSteps.size(); ++i) {
            const Step &step = kReaderSteps[i];
            SCOPED_TRACE(std::string(qkfault::FaultName(fault)) + " at call " + std::to_string(i + 1) +
                         " (" + qkfault::CallName(step.call) + ")");
            qktest::TempDir dir;
            qktest::ScopedCwd cwd(dir.path());
            qktest::WriteFile("R.DAT", clean);
            const int fd = QkSys.openRead("R.DAT");
            ASSERT_GE(fd, 0);
            qkfault::StdoutCapture console;
            int done;
            {
                qkfault::Injector injector({qkfault::kRead | qkfault::kSeek, static_cast<int>(i + 1), fault});
                done = ReadSession(fd);
                EXPECT_TRUE(injector.fired());
            }
            const std::string out = console.stop();
            QkSys.close(fd);
            EXPECT_EQ(done, step.op);
            EXPECT_EQ(out, qktest::NativeText("ERROR[qkdat]: " + std::string(step.message) + "\n"));
            ExpectOneLogLine(qktest::ReadFile("QKDAT.ERR"), step.message);
            EXPECT_EQ(qktest::ReadFile("R.DAT"), clean);
        }
    }
}

// Without a fault the sessions make exactly the calls listed above.
TEST_F(QkDatFaults, SessionsMakeTheListedCalls) {
    qktest::TempDir dir;
    qktest::ScopedCwd cwd(dir.path());
    int fd = QkSys.create("W.DAT");
    {
        qkfault::Injector injector({qkfault::kWrite | qkfault::kCommit, 0, qkfault::kFail});
        EXPECT_EQ(WriteSession(fd), 4);
        EXPECT_EQ(injector.counted(), static_cast<int>(kWriterSteps.size()));
    }
    QkSys.close(fd);
    EXPECT_EQ(qktest::ReadFile("W.DAT"), CleanRecording());
    fd = QkSys.openRead("W.DAT");
    {
        qkfault::Injector injector({qkfault::kRead | qkfault::kSeek, 0, qkfault::kFail});
        EXPECT_EQ(ReadSession(fd), 6);
        EXPECT_EQ(injector.counted(), static_cast<int>(kReaderSteps.size()));
    }
    QkSys.close(fd);
    EXPECT_FALSE(qktest::FileExists("QKDAT.ERR"));
}
