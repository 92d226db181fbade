// SPDX-License-Identifier: MIT
// Tests of the recording file library.
#include "qkdat.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <cstring>
#include <regex>
#include <string>

#include "qkdat_sys.h"
#include "recording.h"

using qktest::Bytes;
namespace off = qktest::off;

namespace {

// Copies the raw memory of the struct, so comparing two results covers the whole header, including
// bytes that no named field check would look at.
std::string HeaderBytes(const DatHeader &h) {
    return std::string(reinterpret_cast<const char *>(&h), sizeof h);
}

// Runs in a scratch directory (QKDAT.ERR lands there), captures standard
// output, and restores the file layer afterwards.
class QkDatFiles : public ::testing::Test {
  protected:
    // The tests open bare names such as "R.DAT" and read them back through dir_.file(); both reach
    // the same file only while the scratch directory is the working directory.
    void SetUp() override { cwd_ = std::make_unique<qktest::ScopedCwd>(dir_.path()); }
    void TearDown() override {
        // QkSys is one table for the whole process. Restoring it here covers a test that leaves a
        // replaced entry in place or returns early from an ASSERT, so the next test starts with
        // the real calls.
        QkSys = QkSysDefault;
        // Leaves the scratch directory while dir_ still exists; the directory must outlive its use
        // as working directory.
        cwd_.reset();
    }
    void CaptureStdout() { ::testing::internal::CaptureStdout(); }
    // Ends the capture as well as returning its text, so each CaptureStdout() needs one Captured()
    // before the next capture starts.
    std::string Captured() { return ::testing::internal::GetCapturedStdout(); }
    std::string Log() { return qktest::ReadFile(dir_.file("QKDAT.ERR")); }

    qktest::TempDir dir_;
    std::unique_ptr<qktest::ScopedCwd> cwd_;
};

// One log line: "[mm/dd/yy] [HH:MM:SS] : message\n", a line of a text file
// (ending in CR LF on Windows).
void ExpectLogLine(const std::string &line, const std::string &message) {
    // The dot matches neither CR nor LF, so group 1 stops before the line ending. As regex_match
    // must consume the whole text, a second log line, or a missing line end, makes the match fail.
    std::regex form(R"(\[\d\d/\d\d/\d\d\] \[\d\d:\d\d:\d\d\] : (.*))" + qktest::NativeText("\n"));
    std::smatch m;
    // A failed ASSERT leaves only this helper, not the calling test; it is needed because m[1]
    // holds nothing useful without a match.
    ASSERT_TRUE(std::regex_match(line, m, form)) << line;
    EXPECT_EQ(m[1].str(), message);
}

}  // namespace

TEST(QkDatHeader, FreshHeaderMatchesTheFileDefaults) {
    DatHeader h;
    // Fills the struct with a non-default pattern first, so that a byte QkDatInitHeader leaves
    // unwritten shows up in the comparison.
    std::memset(&h, 0x5A, sizeof h);
    ASSERT_EQ(QkDatInitHeader(&h), 1);
    EXPECT_EQ(HeaderBytes(h), qktest::DefaultHeaderBytes().str());
}

// One setter call with its arguments bound in a lambda. The lambdas capture nothing, which lets
// them convert to the plain function pointer; the header comes in as the argument.
struct SetterCase {
    const char *name;
    int (*call)(DatHeader *);
    int result;
};

TEST(QkDatHeader, SettersAcceptTheirRangesAndRejectTheRestWhole) {
    // Most limits are tried on both sides: year 1900 and 2100 pass, 1899 and 2101 fail. The day is
    // checked against 1 to 31 without regard to the month, so 31 February passes, and 1000000
    // microseconds is still accepted. The time type values, the altitude and the last argument of
    // each setter take values without a range check in these cases.
    const SetterCase cases[] = {
        {"ymd lowest", [](DatHeader *h) { return QkDatSetTimeYmd(h, 0, 1900, 1, 1, 9); }, 1},
        {"ymd highest", [](DatHeader *h) { return QkDatSetTimeYmd(h, 3, 2100, 12, 31, 3); }, 1},
        {"ymd 31 February", [](DatHeader *h) { return QkDatSetTimeYmd(h, 1, 2004, 2, 31, 3); }, 1},
        {"ymd year 2101", [](DatHeader *h) { return QkDatSetTimeYmd(h, 0, 2101, 1, 1, 3); }, 0},
        {"ymd year 1899", [](DatHeader *h) { return QkDatSetTimeYmd(h, 0, 1899, 1, 1, 3); }, 0},
        {"ymd month 0", [](DatHeader *h) { return QkDatSetTimeYmd(h, 0, 2000, 0, 1, 3); }, 0},
        {"ymd month 13", [](DatHeader *h) { return QkDatSetTimeYmd(h, 0, 2000, 13, 1, 3); }, 0},
        {"ymd day 0", [](DatHeader *h) { return QkDatSetTimeYmd(h, 0, 2000, 1, 0, 3); }, 0},
        {"ymd day 32", [](DatHeader *h) { return QkDatSetTimeYmd(h, 0, 2000, 1, 32, 3); }, 0},
        {"ymd index 4", [](DatHeader *h) { return QkDatSetTimeYmd(h, 4, 2000, 1, 1, 3); }, 0},
        {"ymd index -1", [](DatHeader *h) { return QkDatSetTimeYmd(h, -1, 2000, 1, 1, 3); }, 0},
        {"hms extremes", [](DatHeader *h) { return QkDatSetTimeHms(h, 2, 23, 59, 59, 1000000, 3); }, 1},
        {"hms zero", [](DatHeader *h) { return QkDatSetTimeHms(h, 2, 0, 0, 0, 0, 3); }, 1},
        {"hms us 1000001", [](DatHeader *h) { return QkDatSetTimeHms(h, 0, 1, 1, 1, 1000001, 3); }, 0},
        {"hms us -1", [](DatHeader *h) { return QkDatSetTimeHms(h, 0, 1, 1, 1, -1, 3); }, 0},
        {"hms hour 24", [](DatHeader *h) { return QkDatSetTimeHms(h, 0, 24, 1, 1, 1, 3); }, 0},
        {"hms minute 60", [](DatHeader *h) { return QkDatSetTimeHms(h, 0, 1, 60, 1, 1, 3); }, 0},
        {"hms second 60", [](DatHeader *h) { return QkDatSetTimeHms(h, 0, 1, 1, 60, 1, 3); }, 0},
        {"hms index 4", [](DatHeader *h) { return QkDatSetTimeHms(h, 4, 1, 1, 1, 1, 3); }, 0},
        {"type any values", [](DatHeader *h) { return QkDatSetTimeType(h, 3, 99, -5, -6, -7); }, 1},
        {"type index 4", [](DatHeader *h) { return QkDatSetTimeType(h, 4, 1, 1, 1, 1); }, 0},
        {"location -360", [](DatHeader *h) { return QkDatSetLocation(h, -360, -360, -99999, 77); }, 1},
        {"location 360", [](DatHeader *h) { return QkDatSetLocation(h, 360, 360, 5, 3); }, 1},
        {"location lat 361", [](DatHeader *h) { return QkDatSetLocation(h, 361, 0, 5, 3); }, 0},
        {"location lon -361", [](DatHeader *h) { return QkDatSetLocation(h, 0, -361, 5, 3); }, 0},
    };
    for (const SetterCase &c : cases) {
        SCOPED_TRACE(c.name);
        DatHeader h;
        // Each case gets a fresh header, so no result depends on the order of the table.
        QkDatInitHeader(&h);
        const std::string before = HeaderBytes(h);
        EXPECT_EQ(c.call(&h), c.result);
        if (c.result == 0) {
            // A rejected call must leave every byte alone, including the fields whose own
            // arguments were in range.
            EXPECT_EQ(HeaderBytes(h), before);
        } else {
            // This works only if an accepted case stores something other than the defaults; a new
            // case that repeats the default values would fail here.
            EXPECT_NE(HeaderBytes(h), before);
        }
    }
}

TEST(QkDatHeader, SettersStoreTheirFieldsAtTheFileOffsets) {
    DatHeader h;
    QkDatInitHeader(&h);
    ASSERT_EQ(QkDatSetTimeType(&h, 2, 3, 100, 7, 12), 1);
    ASSERT_EQ(QkDatSetTimeYmd(&h, 2, 2004, 7, 15, 3), 1);
    ASSERT_EQ(QkDatSetTimeHms(&h, 2, 23, 59, 58, 999999, 6), 1);
    ASSERT_EQ(QkDatSetLocation(&h, -45, 170, -20, 4), 1);
    Bytes e = qktest::DefaultHeaderBytes();
    // Time points lie one after another, so index 2 starts two whole sizes after the first.
    size_t tp = off::TimePoint0 + 2 * off::TimePointSize;
    // The values follow the setters' argument order: four from the type call, four from the date
    // call, five from the time call. For example the microseconds are entry 11, at tp + 44. No
    // setter supplies the fourteenth, so it must still be QkDatUnset.
    const int32_t fields[14] = {3, 100, 7, 12, 2004, 7, 15, 3, 23, 59, 58, 999999, 6, QkDatUnset};
    for (int k = 0; k < 14; ++k) e.putI32At(tp + 4 * k, fields[k]);
    e.putF64At(off::LocationLatitude, -45.0).putF64At(off::LocationLongitude, 170.0);
    e.putF64At(off::LocationAltitude, -20.0).putI32At(off::LocationSource, 4);
    // Comparing the whole header also proves that the other time points were not touched.
    EXPECT_EQ(HeaderBytes(h), e.str());
}

TEST(QkDatHeader, FileInfoDecidesEachItemAlone) {
    DatHeader h;
    QkDatInitHeader(&h);
    const std::string fresh = HeaderBytes(h);
    // Each argument here means "leave this item": a null name, QkDatUnset for the creation time,
    // and a negative sequence or start point number.
    EXPECT_EQ(QkDatSetFileInfo(&h, nullptr, QkDatUnset, -1, -1), 1);
    EXPECT_EQ(HeaderBytes(h), fresh);

    // The creation time of -1 is stored, since only QkDatUnset skips that item, and a sequence
    // number of 0 is a real value too. The name has 34 characters.
    EXPECT_EQ(QkDatSetFileInfo(&h, "0123456789012345678901234567890123", -1, 0, 5), 1);
    Bytes e = qktest::DefaultHeaderBytes();
    e.putTextAt(off::FileName, "0123456789012345678901234567890", 32);  // cut to 31
    e.putI32At(off::FileCreateTime, -1).putI32At(off::FileSeqNum, 0).putI32At(off::FileStartPtNum, 5);
    EXPECT_EQ(HeaderBytes(h), e.str());

    // A shorter name clears the rest of the 31 bytes; byte 32 keeps its value.
    h.FileName[31] = 'Z';
    // The expected bytes keep -1, 0 and 5 from the call before, because all three numbers are
    // skipped this time.
    EXPECT_EQ(QkDatSetFileInfo(&h, "AB.DAT", QkDatUnset, -3, -3), 1);
    e.putTextAt(off::FileName, "AB.DAT", 31);
    e.putTextAt(off::FileName + 31, "Z", 1);
    EXPECT_EQ(HeaderBytes(h), e.str());
}

TEST_F(QkDatFiles, WriteThenReadRoundTrip) {
    DatHeader h;
    QkDatInitHeader(&h);
    QkDatSetFileInfo(&h, "0000001F.DAT", 1234, 31, 1000);
    h.Channels = 2;
    int fd = QkSys.create("R.DAT");
    ASSERT_GE(fd, 0);
    const unsigned char payload[5] = {1, 2, 3, 4, 5};
    EXPECT_EQ(QkDatWriteHeader(fd, &h), 1);
    EXPECT_EQ(QkDatWriteRecord(fd, QKDAT_TAG_TA16, payload, 5), 1);
    EXPECT_EQ(QkDatWriteRecord(fd, QKDAT_TAG_TPPS, nullptr, 0), 1);
    EXPECT_EQ(QkDatWriteRecord(fd, QKDAT_TAG_TEOF, nullptr, 0), 1);
    QkSys.close(fd);

    // The expected file is put together by the test helpers rather than read back through the
    // library, so a mistake shared by its writer and reader would still show.
    Bytes e = qktest::HeaderArea(Bytes().raw(HeaderBytes(h)));
    e.append(qktest::Record("TA16", Bytes().u8(1).u8(2).u8(3).u8(4).u8(5)));
    e.append(qktest::Record("TPPS", Bytes())).append(qktest::Record("TEOF", Bytes()));
    EXPECT_EQ(qktest::ReadFile(dir_.file("R.DAT")), e.str());

    fd = QkSys.openRead("R.DAT");
    DatHeader back;
    DatTag tag;
    unsigned char data[8] = {};
    EXPECT_EQ(QkDatReadHeader(fd, &back), 1);
    EXPECT_EQ(HeaderBytes(back), HeaderBytes(h));
    EXPECT_EQ(QkDatReadTag(fd, &tag), 1);
    EXPECT_EQ(tag.TagId, QKDAT_TAG_TA16);
    EXPECT_EQ(tag.TagBytes, 5u);
    // Skipping exactly TagBytes puts the descriptor on the next tag, here TPPS.
    EXPECT_EQ(QkDatSkipData(fd, 5), 1);
    EXPECT_EQ(QkDatReadTag(fd, &tag), 1);
    EXPECT_EQ(QkDatReadData(fd, data, 0), 1);  // no read for 0 bytes
    EXPECT_EQ(QkDatReadTag(fd, &tag), 1);
    EXPECT_EQ(tag.TagId, QKDAT_TAG_TEOF);
    // Called from the end of the file, this must return to the first record, so the skip goes to a
    // fixed position and not forward from the current one.
    EXPECT_EQ(QkDatSkipHeader(fd), 1);
    EXPECT_EQ(QkDatReadTag(fd, &tag), 1);
    EXPECT_EQ(QkDatReadData(fd, data, 5), 1);
    EXPECT_EQ(std::memcmp(data, payload, 5), 0);
    QkSys.close(fd);
    EXPECT_FALSE(qktest::FileExists(dir_.file("QKDAT.ERR")));
}

TEST_F(QkDatFiles, StandardOutputIsNeverCommitted) {
    // With a commit that fails for every descriptor, a result of 0 can only mean that the call was
    // not made. Nothing reaches the system, so 12345 need not be open.
    QkSys.commit = [](int) { return -1; };
    EXPECT_EQ(QkDatCommit(QkSysStdoutFd), 0);
    EXPECT_EQ(QkDatCommit(12345), -1);
}

struct FailureCase {
    const char *message;
    std::string file;  // contents of the file read, or empty for a write case
    // Returns 0 when the library call under test fails.
    int (*operation)(int fd);
    void (*inject)();  // replaces a file-layer call, or null
};

TEST_F(QkDatFiles, EachFailureIsLoggedAndPrinted) {
    // The table's lambdas must capture nothing to become function pointers; they can still use
    // these objects because they are static.
    static DatHeader h;
    QkDatInitHeader(&h);
    static DatTag tag;
    static unsigned char data[64];
    const std::string header = qktest::HeaderArea(qktest::DefaultHeaderBytes()).str();
    // Short files fail a real read: 1495 of the 1496 header bytes, 4 of a tag's 16, or 4 of 8 data
    // bytes. The write fakes pick their victim by size and report success for the rest: when 8
    // bytes fail, the 16-byte tag before them has passed, so the data message is the one reached.
    const FailureCase cases[] = {
        {"QKDAT failed to read filled part of hdr", header.substr(0, 1495),
         [](int fd) { return QkDatReadHeader(fd, &h); }, nullptr},
        {"QKDAT failed to read padded part of hdr", header,
         [](int fd) { return QkDatReadHeader(fd, &h); },
         [] { QkSys.seek = [](int, int64_t, int) -> int64_t { return -1; }; }},
        {"QKDAT failed to read record tag", header + "TEOF",
         [](int fd) -> int { return QkDatSkipHeader(fd) && QkDatReadTag(fd, &tag); }, nullptr},
        {"QKDAT failed to read record data", header + qktest::RecordWithCount("TA24", 8, Bytes().u32(1)).str(),
         [](int fd) -> int { return QkDatSkipHeader(fd) && QkDatReadTag(fd, &tag) && QkDatReadData(fd, data, 8); },
         nullptr},
        {"QKDAT failed to skip header", header,
         [](int fd) { return QkDatSkipHeader(fd); },
         [] { QkSys.seek = [](int, int64_t, int) -> int64_t { return -1; }; }},
        {"QKDAT failed to skip record data", header,
         [](int fd) { return QkDatSkipData(fd, 4); },
         [] { QkSys.seek = [](int, int64_t, int) -> int64_t { return -1; }; }},
        {"QKDAT failed to write filled part of hdr", "",
         [](int fd) { return QkDatWriteHeader(fd, &h); },
         [] { QkSys.write = [](int, const void *, uint32_t n) -> int32_t { return n == 1496 ? 1495 : n; }; }},
        {"QKDAT failed to write padded part of hdr", "",
         [](int fd) { return QkDatWriteHeader(fd, &h); },
         [] { QkSys.write = [](int, const void *, uint32_t n) -> int32_t { return n == 2600 ? -1 : n; }; }},
        {"QKDAT can't commit hdr to disk", "",
         [](int fd) { return QkDatWriteHeader(fd, &h); },
         [] { QkSys.commit = [](int) { return -1; }; }},
        {"QKDAT failed to write record tag", "",
         [](int fd) { return QkDatWriteRecord(fd, QKDAT_TAG_TA24, data, 8); },
         [] { QkSys.write = [](int, const void *, uint32_t n) -> int32_t { return n == 16 ? 15 : n; }; }},
        {"QKDAT failed to write record data", "",
         [](int fd) { return QkDatWriteRecord(fd, QKDAT_TAG_TA24, data, 8); },
         [] { QkSys.write = [](int, const void *, uint32_t n) -> int32_t { return n == 8 ? 0 : n; }; }},
        {"QKDAT can't commit tag & data to disk", "",
         [](int fd) { return QkDatWriteRecord(fd, QKDAT_TAG_TEOF, nullptr, 0); },
         [] { QkSys.commit = [](int) { return -1; }; }},
    };
    for (const FailureCase &c : cases) {
        SCOPED_TRACE(c.message);
        // The log is appended to, and ExpectLogLine accepts a single line, so the previous case's
        // log has to go first.
        std::remove("QKDAT.ERR");
        int fd;
        if (c.file.empty()) {
            fd = QkSys.create("W.DAT");
        } else {
            qktest::WriteFile(dir_.file("F.DAT"), c.file);
            fd = QkSys.openRead("F.DAT");
        }
        ASSERT_GE(fd, 0);
        // Injected only after the file is open, so that the fake affects the operation alone.
        if (c.inject) c.inject();
        CaptureStdout();
        EXPECT_EQ(c.operation(fd), 0);
        // Exact equality also shows that one failure prints one message.
        EXPECT_EQ(Captured(), std::string("ERROR[qkdat]: ") + c.message + "\n");
        // The real calls come back before the close and before the next case opens its file.
        QkSys = QkSysDefault;
        QkSys.close(fd);
        ExpectLogLine(Log(), c.message);
    }
}

// A handler of the caller's receives each message instead of the log and
// the console; a null handler brings the log back.
TEST_F(QkDatFiles, ErrorHandlerTakesTheMessages) {
    std::string got;
    // The handler captures nothing; its state travels through the context pointer, so got must
    // live as long as the handler is set. Appending keeps both the order and the number of
    // messages visible.
    QkDatSetErrorHandler([](const char *message, void *context) {
        *static_cast<std::string *>(context) += std::string(message) + "\n";
    }, &got);
    DatTag tag;
    CaptureStdout();
    // Descriptor -1 makes the read fail without any file or fake.
    EXPECT_EQ(QkDatReadTag(-1, &tag), 0);
    QkDatError("second");
    EXPECT_EQ(Captured(), "");
    EXPECT_EQ(got, "QKDAT failed to read record tag\nsecond\n");
    EXPECT_FALSE(qktest::FileExists(dir_.file("QKDAT.ERR")));

    // TearDown does not reset the handler, so this call also keeps later tests from writing to a
    // string that no longer exists.
    QkDatSetErrorHandler(nullptr, &got);
    CaptureStdout();
    QkDatError("third");
    EXPECT_EQ(Captured(), "ERROR[qkdat]: third\n");
    ExpectLogLine(Log(), "third");
    EXPECT_EQ(got, "QKDAT failed to read record tag\nsecond\n");
}

TEST_F(QkDatFiles, HeaderEndingInsideTheFillReadsThenTheTagFails) {
    // The file stops 100 bytes into the 2600 bytes of fill. Seeking past the end of a file
    // succeeds, so the header reads well and the shortage appears only when the next tag gets no
    // bytes.
    qktest::WriteFile(dir_.file("S.DAT"), qktest::DefaultHeaderBytes().str() + std::string(100, '\0'));
    int fd = QkSys.openRead("S.DAT");
    DatHeader h;
    DatTag tag;
    CaptureStdout();
    EXPECT_EQ(QkDatReadHeader(fd, &h), 1);
    EXPECT_EQ(QkDatReadTag(fd, &tag), 0);
    EXPECT_EQ(Captured(), "ERROR[qkdat]: QKDAT failed to read record tag\n");
    QkSys.close(fd);
    // The log only grows.
    CaptureStdout();
    QkDatError("second");
    // The text is not needed, but the capture has to be ended.
    Captured();
    std::string log = Log();
    size_t first = log.find('\n');
    // Without this check a missing newline would make first + 1 wrap to 0 and the two pieces below
    // meaningless.
    ASSERT_NE(first, std::string::npos);
    ExpectLogLine(log.substr(0, first + 1), "QKDAT failed to read record tag");
    // The rest must be exactly one line, so this also shows that the log holds two entries and no
    // more.
    ExpectLogLine(log.substr(first + 1), "second");
}
