// SPDX-License-Identifier: MIT
// End-to-end tests of rectext: console text, exit codes and whole output
// files, each case in its own scratch directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli_expect.h"
#include "recording.h"
#include "testsupport.h"

using qktest::Bytes;
using qktest::TempDir;
namespace off = qktest::off;

namespace {

// Runs the rectext program on recordings built byte by byte and compares its exit code, console
// text and listing files with the expected text. An input is made by File from a header and its
// records and written to a scratch directory; the program then runs inside that directory, so the
// file names it prints are the short ones given on its command line. Expected listings are joined
// by Converted from a header listing stored in testdata and the record text. Damaged input and
// command line errors are judged by exit code and messages.
const std::string kBanner =
    "RECTEXT [/?]: Recording file to ASCII text converter : Rev {11/15/04}\n";

// Reads from the source tree through the path set by the build, because the tests run the program
// in scratch directories.
std::string TestData(const std::string &name) {
    return qktest::ReadFile(std::string(QK_SOURCE_DIR) + "/tools/rectext/testdata/" + name);
}

// The usage text as the program prints it, where each line, even an empty one, is filled with
// spaces to the same width.
std::string Usage() {
    const char *lines[] = {
        "USAGE: rectext filename.DAT [/seq] [/hex] [/tymd | /tsec] [/?]",
        "",
        "Rectext converts the specified .DAT file to ASCII text format.",
        "The output filename is the same as the input filename except the",
        "suffix is changed from .DAT to .ASC.  If the prefix of the input",
        "file contains a hex number, the optional /seq argument indicates",
        "the input file is the first of a sequence.  In this case, rectext",
        "will continue incrementing the file prefix and converting until",
        "the next file in the sequence can not be found.  The optional",
        "/hex argument causes the analog data to be written in hex instead",
        "of decimal format.  The /tymd and /tsec options add an extra",
        "column for each sample showing time as Y/M/D H:M:S or seconds",
        "since 1970 respectively.  Use /? to show this usage message.",
        "",
        "EXAMPLES: rectext RECORDER4CH.DAT",
        "          rectext 0000001F.DAT /seq /hex /tymd",
    };
    std::string s;
    for (const char *l : lines) {
        std::string line = l;
        // Pads to 66 columns. It would also cut a longer line, so a new usage line has to fit into
        // that width.
        line.resize(66, ' ');
        s += line + "\n";
    }
    return s;
}

// A valid header with a good sampling rate and a start point number.
Bytes GoodHeader(int32_t startPt = 0) {
    Bytes h = qktest::DefaultHeaderBytes();
    // The default header's own rate brings on the "Reset to 1 sps" warning, as FreshHeaderListing
    // shows. A good rate keeps that line out of the console text of the other tests.
    h.putF64At(off::AtodSamplingRate, 100.0);
    h.putI32At(off::FileStartPtNum, startPt);
    return h;
}

// The record that ends the conversion loop. A file without it fails at the next tag read, so files
// meant to convert have it at their end.
Bytes Teof() { return qktest::Record("TEOF", Bytes()); }

// Puts the records behind the complete header area. A test that needs a file ending inside that
// area uses the header bytes without this function.
Bytes File(const Bytes &header, const Bytes &records) {
    Bytes f = qktest::HeaderArea(header);
    f.append(records);
    return f;
}

// The end record gets a heading like any other record but no contents, since the loop stops before
// its body is listed. The leading newline gives the empty line between records.
const std::string kTeofHeading = "\nRecord Type: End of File,  Tag: TEOF,  Bytes: 0\n";

// Follows the order in which the program writes: the input name as given, an empty line, the
// header listing, then the records.
std::string Converted(const std::string &input, const std::string &headerListing,
                      const std::string &records) {
    return "Converted from file " + input + "\n\n" + headerListing + records;
}

}  // namespace

// A header with nothing filled in still converts. The bad rate is replaced before the header is
// listed, so the listing shows 1.000000 and not the stored value. The lower case input name gives
// an upper case output name.
TEST(RectextHeader, FreshHeaderListing) {
    TempDir dir;
    qktest::WriteFile(dir.file("data.dat"), File(qktest::DefaultHeaderBytes(), Teof()).str());
    auto r = qktest::RunProgram("rectext", {"data.dat"}, dir.path());
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, qktest::NativeText(kBanner + "\nConverting to ASCII:\nReading file data.dat ...\n"
                               "WARNING: Bad sampling rate.  Reset to 1 sps.\n"
                               "Writing file DATA.ASC ...\n"));
    EXPECT_EQ(qktest::ReadFile(dir.file("DATA.ASC")),
              qktest::NativeText(Converted("data.dat", TestData("fresh_header.txt"), kTeofHeading)));
}

// Gives most listed fields a value of their own, so that a field printed in the wrong place or
// with the wrong format shows up against the stored listing.
TEST(RectextHeader, FilledHeaderListing) {
    Bytes h = qktest::DefaultHeaderBytes();
    h.putI32At(off::DatRev, 104);
    // Uses all 32 bytes and leaves no room for a zero byte. That is accepted only because the next
    // field is set empty, which puts a zero right behind it.
    h.putTextAt(off::DatProduct, "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345", 32);
    h.putTextAt(off::DatApplication, "", 32);
    h.putI32At(off::DatUnused1, 1).putI32At(off::DatUnused2, -2);
    h.putTextAt(off::FileName, "0123456789012345678901234567890", 32);
    h.putI32At(off::FileCreateTime, 1100000000).putI32At(off::FileSeqNum, 31);
    h.putI32At(off::FileStartPtNum, -5).putI32At(off::FileUnused1, 2147483647);
    // One value for each 4-byte field of the first time point, among them a negative number and
    // the smallest 32-bit one.
    const int32_t tp0[14] = {1, 100, 0, -1, 2004, 11, 15, 1, 23, 59, 58, 999999, 2, INT32_MIN};
    for (int k = 0; k < 14; ++k) h.putI32At(off::TimePoint0 + 4 * k, tp0[k]);
    struct {
        int32_t type, ymdSource, hmsSource;
    } rest[3] = {{2, 3, 4}, {3, 5, 6}, {7, -1, 7}};
    // The other three time points are cleared first and then given only a type and two sources, so
    // each shows different source values with the rest at 0.
    for (int i = 1; i < 4; ++i) {
        size_t at = off::TimePoint0 + off::TimePointSize * i;
        for (int k = 0; k < 14; ++k) h.putI32At(at + 4 * k, 0);
        h.putI32At(at + off::TpType, rest[i - 1].type);
        h.putI32At(at + off::TpYMDSource, rest[i - 1].ymdSource);
        h.putI32At(at + off::TpHMSSource, rest[i - 1].hmsSource);
    }
    h.putI32At(off::Channels, 3).putI32At(off::ChannelMarkIndex, 2);
    h.putI32At(off::ChannelPtsPerRecord, 250).putI32At(off::ChannelPtsPerFile, 30000);
    qktest::SetChannel(h, 0, 5, "Vertical");
    // All 12 bytes of the name are used, so the listing has to stop at the field's width and not
    // run on into the next entry.
    qktest::SetChannel(h, 1, 123, "ABCDEFGHIJKL");  // no zero byte in its 12 bytes
    qktest::SetChannel(h, 2, -1, "");
    h.putTextAt(off::Channel0 + 16 * 3, "XYZ", 4);  // the next entry's number bytes
    h.putI32At(off::AtodDataCoding, 1);
    h.putF64At(off::AtodSamplingRate, 1000.0).putF64At(off::AtodSpsMeasured, 999.987654);
    h.putF64At(off::AtodGain, 2.5).putF64At(off::AtodFilterCoeff, -0.125);
    h.putF64At(off::AtodFilterScale, 1e6);
    h.putI32At(off::CounterType, 1).putI32At(off::CounterFreq, 1000000);
    h.putF64At(off::LocationLatitude, 37.5).putF64At(off::LocationLongitude, -122.25);
    h.putF64At(off::LocationAltitude, 100.0);
    h.putI32At(off::LocationSource, 3).putI32At(off::LocationUnused1, 7);

    TempDir dir;
    qktest::WriteFile(dir.file("FILLED.DAT"), File(h, Teof()).str());
    auto r = qktest::RunProgram("rectext", {"FILLED.DAT"}, dir.path());
    EXPECT_EQ(r.exitCode, 0);
    // A different revision number only causes a warning; the file is still converted and the exit
    // code is 0.
    EXPECT_EQ(r.out, qktest::NativeText(kBanner + "\nConverting to ASCII:\nReading file FILLED.DAT ...\n"
                               "WARNING: Header version mismatch (104 in file, 105 in program)\n"
                               "Writing file FILLED.ASC ...\n"));
    EXPECT_EQ(qktest::ReadFile(dir.file("FILLED.ASC")),
              qktest::NativeText(Converted("FILLED.DAT", TestData("filled_header.txt"), kTeofHeading)));
}

// The channel count in the file is far above the 65 entries the table has. The listing must show
// the entries that exist and stop there, not read 1000 of them from the header.
TEST(RectextHeader, ChannelCountAboveTheTableListsItsEntries) {
    Bytes h = GoodHeader();
    h.putI32At(off::Channels, 1000);
    for (int j = 0; j < 65; ++j) qktest::SetChannel(h, j, j, "c");
    TempDir dir;
    qktest::WriteFile(dir.file("BIG.DAT"), File(h, Teof()).str());
    auto r = qktest::RunProgram("rectext", {"BIG.DAT"}, dir.path());
    ASSERT_EQ(r.exitCode, 0);
    std::string out = qktest::PortableText(qktest::ReadFile(dir.file("BIG.ASC")));
    std::string channelLines;
    for (int j = 0; j < 65; ++j) {
        char line[64];
        std::snprintf(line, sizeof line, "Channel %02d          = c\n", j);
        channelLines += line;
    }
    // The channel lines are checked together with the lines before and after them. With
    // "AtodWordSize" following directly, a 66th channel line would break the match.
    EXPECT_NE(out.find("ChannelPtsPerFile   = -12345\n" + channelLines + "AtodWordSize        = 4\n"),
              std::string::npos);
}

struct CommandCase {
    std::vector<std::string> args;
    std::string message;  // empty: "/?"
    std::string err;      // what standard error adds where the message names no argument
};

// Start of the extra line on standard error; each case adds the refused name in quotes.
const std::string kSeqName = "rectext: with /seq the file name is eight hexadecimal digits and a suffix, not ";

// All these command lines end with code 1 and the usage text, and "/?" does so too. None of the
// named files exists, which shows that the arguments are refused before a file is looked for.
TEST(RectextCommandLine, UsageErrors) {
    // The long name has 253 characters and a two-character suffix, 255 in all, and is refused for
    // its length. For /seq the name must be eight hexadecimal digits: "1F" is too short, the "G"
    // is no digit, and a directory part is not taken. The last row shows that "/?" wins over
    // arguments that would be errors by themselves.
    const CommandCase cases[] = {
        {{}, "Command line must include a file name", ""},
        {{"/seq"}, "Command line must include a file name", ""},
        {{"a.dat", "b.dat"}, "Bad command line argument", "rectext: a second file name \"b.dat\" after \"a.dat\"\n"},
        {{"a.dat", "/seq", "/hex", "/tsec", "/seq", "/hex"},
         "Wrong number of command line arguments",
         "rectext: 6 arguments given, at most 4 are taken\n"},
        {{"nodot"}, "File name nodot is invalid", ""},
        {{std::string(253, 'x') + ".d"}, "File name " + std::string(253, 'x') + ".d is invalid", ""},
        {{"1F.DAT", "/seq"}, "Can't set sequential value from filename", kSeqName + "\"1F.DAT\"\n"},
        {{"sub/0000001F.DAT", "/seq"}, "Can't set sequential value from filename", kSeqName + "\"sub/0000001F.DAT\"\n"},
        {{"0000001G.DAT", "/seq"}, "Can't set sequential value from filename", kSeqName + "\"0000001G.DAT\"\n"},
        {{"a.dat", "/?"}, "", ""},
        {{"/?", "b", "c"}, "", ""},
    };
    for (const CommandCase &c : cases) {
        std::string joined;
        for (const auto &a : c.args) joined += a + " ";
        SCOPED_TRACE(joined);
        TempDir dir;
        auto r = qktest::RunProgram("rectext", c.args, dir.path());
        EXPECT_EQ(r.exitCode, 1);
        // For "/?" an empty line stands where the error line would be; the usage text after it is
        // the same.
        std::string head = c.message.empty() ? "\n" : "\nERROR: Command line usage (" + c.message + ").\n\n";
        EXPECT_EQ(r.out, qktest::NativeText(kBanner + head + Usage()));
        EXPECT_EQ(r.err, qktest::NativeText(c.err));
    }
}

// --help and --version answer wherever they stand, with exit code 0; the
// first of them decides.
TEST(RectextCommandLine, HelpAndVersion) {
    // Unlike "/?", which ends with code 1, --help adds the lines on the standard options to the
    // usage text.
    const std::string help = kBanner + "\n" + Usage() + qktest::StandardOptionLines("rectext");
    const std::string version = qktest::VersionText("rectext", "Rev {11/15/04}");
    const struct {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"--help"}, help},
        {{"0000001F.DAT", "/seq", "--help"}, help},
        {{"/?", "--help"}, help},
        {{"--version"}, version},
        {{"a.dat", "--version", "--help"}, version},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args.back());
        TempDir dir;
        auto r = qktest::RunProgram("rectext", c.args, dir.path());
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out, qktest::NativeText(c.out));
        EXPECT_EQ(r.err, "");
        // The answer comes before any file is opened, so even a full command line with --help
        // leaves nothing behind.
        EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    }
}

// A missing file is not an error: the loop takes it for the end of the sequence, which is the same
// path that ends a /seq run. With nothing failed before it, the code is 0.
TEST(RectextCommandLine, MissingSingleFileEndsWithZero) {
    TempDir dir;
    auto r = qktest::RunProgram("rectext", {"absent.dat"}, dir.path());
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, qktest::NativeText(kBanner + "\nConverting to ASCII:\nNo more files to process.  Stopping at absent.dat.\n"));
}

// The first file keeps the name from the command line, while later names are made from the number
// in upper case. Counting is hexadecimal, so 1F is followed by 20, and the run ends when 21 is not
// found.
TEST(RectextSequence, LowerCaseFirstFileContinuesWithUpperCaseNames) {
    TempDir dir;
    qktest::WriteFile(dir.file("0000001f.dat"), File(GoodHeader(), Teof()).str());
    qktest::WriteFile(dir.file("00000020.DAT"), File(GoodHeader(), Teof()).str());
    auto r = qktest::RunProgram("rectext", {"0000001f.dat", "/seq"}, dir.path());
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, qktest::NativeText(kBanner + "\nConverting to ASCII:\n"
                               "Reading file 0000001f.dat ...\nWriting file 0000001F.ASC ...\n"
                               "Reading file 00000020.DAT ...\nWriting file 00000020.ASC ...\n"
                               "No more files to process.  Stopping at 00000021.DAT.\n"));
    EXPECT_TRUE(qktest::FileExists(dir.file("0000001F.ASC")));
    // 35 characters reach just past the name line and the empty line (20 + 12 + 2) to the first
    // letter of the header listing, so the second file is seen to carry its own input name.
    EXPECT_EQ(qktest::PortableText(qktest::ReadFile(dir.file("00000020.ASC"))).substr(0, 35),
              "Converted from file 00000020.DAT\n\nH");
}

// Only the file name is put in upper case. With a changed directory part the output would go to a
// directory that does not exist where file names are case sensitive.
TEST(RectextSequence, DirectoryPartKeepsItsCase) {
    TempDir dir;
    std::filesystem::create_directory(dir.file("data"));
    qktest::WriteFile(dir.file("data/rec.dat"), File(GoodHeader(), Teof()).str());
    auto r = qktest::RunProgram("rectext", {"data/rec.dat"}, dir.path());
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(qktest::FileExists(dir.file("data/REC.ASC")));
}

// The input already has the suffix of the output, so both names are the same file, and writing
// would destroy the recording.
TEST(RectextFiles, OutputOverInputIsRefusedBeforeAnythingIsCreated) {
    TempDir dir;
    std::string original = File(GoodHeader(), Teof()).str();
    qktest::WriteFile(dir.file("FOO.ASC"), original);
    // The run with /tsec shows that the check also comes before the pass that collects the time
    // stamps, so its temporary file must not appear either.
    for (const char *mode : {"", "/tsec"}) {
        SCOPED_TRACE(mode);
        std::vector<std::string> args = {"FOO.ASC"};
        if (*mode) args.push_back(mode);
        auto r = qktest::RunProgram("rectext", args, dir.path());
        EXPECT_EQ(r.exitCode, 1);
        // The "Converting to ASCII:" line is missing because the refusal comes before it.
        EXPECT_EQ(r.out, qktest::NativeText(kBanner + "\nRECTEXT ERROR: Output file FOO.ASC is the input file FOO.ASC.\n"));
        EXPECT_EQ(qktest::ReadFile(dir.file("FOO.ASC")), original);
        EXPECT_FALSE(qktest::FileExists(dir.file("TIMESTMP.TMP")));
    }
}

// The expected console text also tells how far the conversion got: errors in the header come
// before the "Writing file" line, errors in the records after it.
struct FailureCase {
    const char *name;
    Bytes file;
    std::string console;  // after "Reading file X.DAT ...\n"
};

TEST(RectextFiles, DamagedFilesEndWithTheirMessages) {
    Bytes badId = GoodHeader();
    badId.raw("");
    badId.putU32At(off::DatId, 0x4B514B52);
    // The name fills its 32 bytes and the creation time behind it starts with a byte other than
    // zero on a little-endian machine, so the text has no end within its field.
    Bytes badText = GoodHeader();
    badText.putTextAt(off::FileName, std::string(32, 'N'), 32);
    badText.putI32At(off::FileCreateTime, 7);  // the byte after the name is not zero
    // The accepted counterpart: this field is just as full, but the empty one behind it supplies
    // the zero byte. It is used after the loop.
    Bytes fullText = GoodHeader();
    fullText.putTextAt(off::DatProduct, std::string(32, 'P'), 32);
    fullText.putTextAt(off::DatApplication, "", 32);
    // Two lines for one failure: the recording library reports first, then rectext gives its own
    // reason and ends the run.
    const std::string tagFail = "ERROR[qkdat]: QKDAT failed to read record tag\nRECTEXT ERROR: Could not read .DAT tag\n";
    // In the last row the record announces 8 bytes but only 4 follow, so its tag is read well and
    // the data read fails. The two rows before it end in the same tag error, one with a complete
    // header area and one with a file that stops inside it.
    const FailureCase cases[] = {
        {"short header", Bytes().zeros(100), "ERROR[qkdat]: QKDAT failed to read filled part of hdr\n"
                                             "RECTEXT ERROR: Could not read .DAT header\n"},
        {"wrong id", File(badId, Teof()), "RECTEXT ERROR: This is not a valid .DAT file.\n"},
        {"text field over 32", File(badText, Teof()), "RECTEXT ERROR: Invalid strings in .DAT header.\n"},
        {"no TEOF", File(GoodHeader(), Bytes()), "Writing file X.ASC ...\n" + tagFail},
        {"header ends in the fill", GoodHeader(), "Writing file X.ASC ...\n" + tagFail},
        {"short data", File(GoodHeader(), qktest::RecordWithCount("TA24", 8, Bytes().u32(1))),
         "Writing file X.ASC ...\nERROR[qkdat]: QKDAT failed to read record data\n"
         "RECTEXT ERROR: Could not read .DAT data\n"},
    };
    for (const FailureCase &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        qktest::WriteFile(dir.file("X.DAT"), c.file.str());
        auto r = qktest::RunProgram("rectext", {"X.DAT"}, dir.path());
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, qktest::NativeText(kBanner + "\nConverting to ASCII:\nReading file X.DAT ...\n" + c.console));
    }
    // A 32-character text field followed by a zero byte is accepted.
    TempDir dir;
    qktest::WriteFile(dir.file("X.DAT"), File(fullText, Teof()).str());
    auto r = qktest::RunProgram("rectext", {"X.DAT"}, dir.path());
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(qktest::PortableText(qktest::ReadFile(dir.file("X.ASC"))).find("DatProduct          = " + std::string(32, 'P') + "\n"),
              std::string::npos);
}

// Tries both sides of the limit: a record is read only if it is smaller than the 10000-byte
// buffer, so 9999 bytes are dumped and 10000 are skipped. A skipped record is no error and the
// exit code stays 0.
TEST(RectextFiles, RecordsOfTheBufferSizeAreSkipped) {
    Bytes big;
    for (int i = 0; i < 10000; ++i) big.u8(static_cast<uint8_t>(i));
    Bytes justFits;
    // Multiplying by 7 gives this record another byte pattern than the skipped one, so the two
    // cannot be mistaken for each other in the dump.
    for (int i = 0; i < 9999; ++i) justFits.u8(static_cast<uint8_t>(i * 7));
    Bytes records;
    records.append(qktest::Record("ZZZZ", justFits)).append(qktest::Record("ZZZZ", big)).append(Teof());
    TempDir dir;
    qktest::WriteFile(dir.file("R.DAT"), File(GoodHeader(), records).str());
    auto r = qktest::RunProgram("rectext", {"R.DAT"}, dir.path());
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, qktest::NativeText(kBanner + "\nConverting to ASCII:\nReading file R.DAT ...\nWriting file R.ASC ...\n"
                               "Exceeded allocated buffer size with 10000\n"));
    // The id of "ZZZZ" is four equal bytes, so the printed number does not depend on the byte
    // order.
    std::string dump = "\nRecord Type: Unknown,  Tag: ZZZZ,  Bytes: 9999\nUnknown data type 0x5A5A5A5A\n";
    for (int i = 0; i < 9999; ++i) {
        char b[8];
        std::snprintf(b, sizeof b, "%02X ", static_cast<unsigned>(static_cast<uint8_t>(i * 7)));
        dump += b;
        if ((i + 1) % 10 == 0) dump += "\n";
    }
    // Ends the last dump line, which holds only nine bytes because 9999 is not a multiple of ten.
    dump += "\n";
    // The skipped record keeps its heading, which is written when the tag is read. The next
    // heading follows directly, which shows that the skip landed on the next tag.
    dump += "\nRecord Type: Unknown,  Tag: ZZZZ,  Bytes: 10000\n";
    std::string listing = qktest::PortableText(qktest::ReadFile(dir.file("R.ASC")));
    std::string tail = dump + kTeofHeading;
    // Without this check a listing that is too short would make the subtraction below wrap around,
    // and substr would throw instead of reporting a failure.
    ASSERT_GE(listing.size(), tail.size());
    EXPECT_EQ(listing.substr(listing.size() - tail.size()), tail);
}

namespace {

// Changes the first match only. A missing text fails the test by name; otherwise an outdated
// replacement would surface later as a puzzling difference between whole listings.
std::string Replace(std::string text, const std::string &from, const std::string &to) {
    size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// Builds one serial entry of 596 bytes: 12 bytes of fields, seven slots of 83 bytes and 3 bytes of
// padding. Slots without a sentence are left empty, and the count field gets the length of the
// list, which should not exceed seven.
Bytes Sentences(uint32_t event, const std::vector<std::string> &list) {
    Bytes e;
    e.u32(1).u32(event).i32(static_cast<int32_t>(list.size()));
    for (int k = 0; k < 7; ++k) e.text(k < static_cast<int>(list.size()) ? list[k] : "", 83);
    return e.zeros(3);
}

}  // namespace

// One file with every kind of record, in decimal and in hex. The two analog widths number their
// points separately: both start at -3, the first 24-bit record takes -3 and -2, and the second
// goes on with -1 although a 16-bit record stands between them.
TEST(RectextRecords, MixedRecordingListsEveryKind) {
    Bytes h = qktest::DefaultHeaderBytes();
    h.putF64At(off::AtodSamplingRate, 100.0).putI32At(off::FileStartPtNum, -3);
    h.putI32At(off::Channels, 2).putI32At(off::ChannelMarkIndex, 1);
    qktest::SetChannel(h, 0, 1, "Z");
    qktest::SetChannel(h, 1, 2, "MARK");
    Bytes pps;
    // The counts 0x1FFFFFFFB and 0x200000005 lie 10 apart, but the low word alone drops from
    // 0xFFFFFFFB to 5, so the difference has to carry across the words.
    pps.u32(3).u32(7).u32(0xFFFFFFFB).u32(1).u32(5).u32(2);  // D-P wraps to 10
    pps.u32(1).u32(8).u32(0).u32(0).u32(0x10).u32(0);         // Flags not shown
    pps.u8(0xEE).u8(0xEE);                                    // trailing bytes
    Bytes unknown;
    // 25 bytes make two full dump lines and one of five.
    for (int i = 0; i < 25; ++i) unknown.u8(static_cast<uint8_t>(i));
    Bytes records;
    records.append(qktest::Record("TA24", Bytes().i32(100).i32(0).i32(-1).i32(7)));
    // The default header has word size 4, so each line of two channels takes 8 from the budget of
    // 16. Two lines are listed, and the samples 1 to 4 are not.
    records.append(qktest::Record("TA16", Bytes().i16(-32768).i16(255).i16(-1).i16(0).i16(1).i16(2).i16(3).i16(4)));
    records.append(qktest::Record("TA24", Bytes().i32(5).i32(0)));
    records.append(qktest::Record("TPPS", pps));
    records.append(qktest::Record("TSER", Sentences(7, {"$GPZDA,120001.00,01,03,2026,00,00*60\r\n",
                                                         "$GPGGA,120001.00,4807.038,N,01131.000,E,1,09,0.9,545.4,M,46.9,M,,*67\r\n"})));
    records.append(qktest::Record("ABCD", unknown));
    // A record without data gets its heading and no lines, and it uses up no point number.
    records.append(qktest::Record("TA24", Bytes()));
    records.append(Teof());
    // Data after "TEOF" is never read.
    records.raw("garbage after the end");

    // The expected header listing is the stored one with only the changed fields replaced, so the
    // same stored file serves both tests.
    std::string listing = TestData("fresh_header.txt");
    listing = Replace(listing, "FileStartPtNum      = -12345", "FileStartPtNum      = -3");
    listing = Replace(listing, "Channels            = 0\nChannelMarkIndex    = -12345",
                      "Channels            = 2\nChannelMarkIndex    = 1");
    // The lines carry the channel numbers stored in the header, 1 and 2, and not the table
    // positions 0 and 1.
    listing = Replace(listing, "ChannelPtsPerFile   = -12345\n",
                      "ChannelPtsPerFile   = -12345\nChannel 01          = Z\nChannel 02          = MARK\n");
    listing = Replace(listing, "AtodSamplingRate    = 1.000000", "AtodSamplingRate    = 100.000000");

    // Both runs expect the same header listing; /hex changes the analog samples, while the dump of
    // the unknown record is in hexadecimal either way.
    for (bool hex : {false, true}) {
        SCOPED_TRACE(hex ? "hex" : "decimal");
        TempDir dir;
        qktest::WriteFile(dir.file("MIXED.DAT"), File(h, records).str());
        std::vector<std::string> args = {"MIXED.DAT"};
        if (hex) args.push_back("/hex");
        auto r = qktest::RunProgram("rectext", args, dir.path());
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(qktest::ReadFile(dir.file("MIXED.ASC")),
              qktest::NativeText(Converted("MIXED.DAT", listing,
                            TestData(hex ? "mixed_records_hex.txt" : "mixed_records.txt"))));
    }
}
