// SPDX-License-Identifier: MIT
// Tests of device access over the recording fake of the system layer.
#include "gavrok_device.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gavrok.h"
#include "sys/sys_fake.h"
#include "testsupport.h"

namespace {

// What the fake device answers: these bytes (cut to the output size) and
// this byte count, or a failure with this code.
struct Answer {
    // Copied from its start into the output. When it is shorter than the output, the rest of the
    // caller's buffer keeps what it held, so an empty string delivers no data at all.
    std::string bytes;
    // Independent of the length of bytes, so a test can let the driver claim more or fewer bytes
    // than it really wrote.
    uint32_t returned = 0;
    uint32_t error = 0;  // 0: success
} answer;

// Ignores the request code and the input, so successive requests in a test get the same answer
// until the test changes it.
int ScriptedDevice(uint32_t, const void *, uint32_t, void *output, uint32_t outputSize,
                   uint32_t *returned, uint32_t *error) {
    // A failure writes neither the output nor *returned. What a caller then sees in its places was
    // put there by the library itself.
    if (answer.error != 0) {
        *error = answer.error;
        return 0;
    }
    // Commands 0x900 to 0x904 pass a null output, apart from the serial mode. The byte count is
    // still reported for them.
    if (output)
        std::memcpy(output, answer.bytes.data(),
                    answer.bytes.size() < outputSize ? answer.bytes.size() : outputSize);
    *returned = answer.returned;
    return 1;
}

// Kinds of the recorded calls in the order they were made. Comparing the whole list also catches
// an extra or a missing call, which looking at single entries would not.
std::vector<int32_t> Kinds() {
    std::vector<int32_t> kinds;
    for (int32_t i = 0; i < GavrokFake.CallCount; ++i) kinds.push_back(GavrokFake.Calls[i].Kind);
    return kinds;
}

// The recorded input as a string, so that it can be compared byte by byte. It is cut to
// GAVROK_FAKE_INPUT_BYTES; InputSize has to be checked separately for the full length.
std::string Input(const GavrokFakeCall &c) {
    return std::string(reinterpret_cast<const char *>(c.Input),
                       c.InputSize < GAVROK_FAKE_INPUT_BYTES ? c.InputSize : GAVROK_FAKE_INPUT_BYTES);
}

// Preset for GavrokLastError. It differs from 0, from 1058 and from the codes the tests inject, so
// finding it afterwards shows that the operation did not write the item.
const uint32_t kUntouched = 4321;
const GavrokError kErrorUntouched = 77;

// Short names for the expected call lists. The enum is unscoped so that its values convert to the
// int32_t elements of those vectors.
enum {
    Open = GavrokFakeOpenDriver,
    Close = GavrokFakeClose,
    Ioctl = GavrokFakeIoctl,
    OpenPort = GavrokFakeOpenComPort,
    Configure = GavrokFakeConfigureComPort,
    ClosePort = GavrokFakeCloseComPort
};

// The error items, the fake, the scripted answer and the merge are shared global state, so each
// test has to start from a known setting of the first three. The merge is filled by the tests that
// look at it.
class GavrokDevice : public ::testing::Test {
  protected:
    // Both error items get recognizable old contents: a test can then tell "cleared" (empty text,
    // 0) from "left alone" (the old message, kUntouched).
    void SetUp() override {
        GavrokFakeReset();
        answer = Answer();
        // Installed after the reset, so that the reset cannot undo it. Tests that reset again and
        // need scripted answers repeat this line.
        GavrokFake.Device = ScriptedDevice;
        GavrokLastError = kUntouched;
        std::strcpy(GavrokErrorText, "an older message\n");
    }
    void TearDown() override { GavrokFakeReset(); }

    // Leaves one complete time stamp (event 5) in the merge ring.
    static void FillMerge() {
        // Starts from an empty ring, so a stamp found later is the one built here. The 5 recurs in
        // the points, the PPS record and the serial record, which lets the three sources meet in
        // one stamp.
        GavrokMergeReset();
        int32_t points[2] = {0, 5};
        GpsPpsRecord pps = {3, 5, 0, 0, 0, 0};
        GpsSerialRecord serial;
        // Zeroed first, so the record has no sentences and a sentence count of 0; the event number
        // is the one field that matters here.
        std::memset(&serial, 0, sizeof serial);
        serial.PpsEvent = 5;
        uint32_t lastEvent = 0;
        double lastTime = 1088942400.0;
        GavrokMergeAnalog(points, 1, 2, 100, 1, -1, 0.0, nullptr, nullptr);
        GavrokMergePps(&pps, 1, nullptr, nullptr);
        GavrokMergeSerial(&serial, 1, 0, &lastEvent, &lastTime, nullptr, nullptr);
    }
    // Asks the ring for its next stamp instead of looking at its state, so use it once, after the
    // operation under test.
    static bool MergeHoldsAStamp() {
        TimeStamp ts;
        return GavrokMergeNext(&ts) == 1;
    }
};

// GavrokOpen clears the message text before it checks the port, but touches GavrokLastError only
// after a system call. Hence the text is empty here while the last error keeps its old value.
TEST_F(GavrokDevice, OpenRefusesPortsOutsideOneToEightWithoutASystemCall) {
    for (int32_t port : {0, 9, -1, 100}) {
        SCOPED_TRACE(port);
        GavrokError error = kErrorUntouched;
        EXPECT_EQ(GavrokOpen("QkGavrok", port, &error), GAVROK_INVALID_HANDLE);
        EXPECT_EQ(error, GavrokErrorSerialNum);
        EXPECT_STREQ(GavrokErrorText, "");
        EXPECT_EQ(GavrokLastError, kUntouched);
        EXPECT_EQ(GavrokFake.CallCount, 0);
    }
    // The error place is optional on the failure path too.
    EXPECT_EQ(GavrokOpen("QkGavrok", 0, nullptr), GAVROK_INVALID_HANDLE);
}

TEST_F(GavrokDevice, OpenWithPortsOneAndTwoPreparesThePortAndTellsTheDriver) {
    const struct {
        int32_t port;
        const char *portName;
        std::string modeBytes;
    } cases[] = {
        {1, "COM1", qktest::Bytes().i32(1).i32(1).str()},
        {2, "COM2", qktest::Bytes().i32(2).i32(1).str()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.port);
        // Empties the call record as well, so that the indexes below start at 0 for each port.
        GavrokFakeReset();
        GavrokFake.Device = ScriptedDevice;
        // Without a stamp in the ring beforehand, the check at the end would pass even if
        // GavrokOpen did not reset the merge.
        FillMerge();
        GavrokError error = kErrorUntouched;
        EXPECT_EQ(GavrokOpen("QkGavrok378", c.port, &error), GAVROK_FAKE_DRIVER);
        EXPECT_EQ(error, kErrorUntouched);
        EXPECT_EQ(GavrokLastError, 0u);
        EXPECT_STREQ(GavrokErrorText, "");
        // The COM port is closed again before the driver is told to use it: GavrokInitComPort
        // makes the middle three calls, and GavrokSetSerialMode follows with the request.
        ASSERT_EQ(Kinds(), (std::vector<int32_t>{Open, OpenPort, Configure, ClosePort, Ioctl}));
        const GavrokFakeCall *calls = GavrokFake.Calls;
        EXPECT_STREQ(calls[0].Name, "QkGavrok378");
        EXPECT_STREQ(calls[1].Name, c.portName);
        EXPECT_EQ(calls[2].Handle, GAVROK_FAKE_PORT);
        EXPECT_EQ(calls[3].Handle, GAVROK_FAKE_PORT);
        EXPECT_EQ(calls[4].Handle, GAVROK_FAKE_DRIVER);
        EXPECT_EQ(calls[4].Code, 0xDD47E408u);
        // Port and mode as little-endian words. For COM2 the bytes are 02 00 00 00 01 00 00 00.
        EXPECT_EQ(Input(calls[4]), c.modeBytes);
        EXPECT_EQ(calls[4].OutputSize, 8u);
        EXPECT_EQ(calls[4].OutputGiven, 1);
        EXPECT_FALSE(MergeHoldsAStamp()) << "the merge was not emptied";
    }
}

// These ports pass the 1..8 check of GavrokOpen, so the driver is opened first. GavrokInitComPort
// has no name for them and returns 0 before any port call, which leaves just the open and the
// close, and no message.
TEST_F(GavrokDevice, OpenWithPortsThreeToEightClosesTheDriverAgain) {
    for (int32_t port = 3; port <= 8; ++port) {
        SCOPED_TRACE(port);
        GavrokFakeReset();
        GavrokError error = kErrorUntouched;
        EXPECT_EQ(GavrokOpen("QkGavrok", port, &error), GAVROK_INVALID_HANDLE);
        EXPECT_EQ(error, GavrokErrorSerialPort);
        EXPECT_STREQ(GavrokErrorText, "");
        EXPECT_EQ(GavrokLastError, 0u);
        ASSERT_EQ(Kinds(), (std::vector<int32_t>{Open, Close}));
        EXPECT_EQ(GavrokFake.Calls[1].Handle, GAVROK_FAKE_DRIVER);
    }
}

// Each system call of a successful open, made to fail in turn.
TEST_F(GavrokDevice, OpenFailingAtEachStepLeavesNothingOpen) {
    // failCall counts system calls from 1 in the order of a successful open: driver, port,
    // configuration, port close, request. Call 4 is missing here because its failure does not fail
    // the open. The injected code 2 reaches GavrokLastError in the driver and serial mode rows;
    // failures of port calls are not recorded there, so the 0 of the driver's open remains.
    const struct {
        const char *what;
        int32_t failCall;
        int32_t comStep;
        GavrokError error;
        uint32_t lastError;
        const char *text;
        std::vector<int32_t> calls;
    } cases[] = {
        {"driver", 1, 0, GavrokErrorDeviceDriver, 2, "", {Open}},
        {"port", 2, 0, GavrokErrorSerialPort, 0, "", {Open, OpenPort, Close}},
        {"port state", 3, GavrokComGetStateFailed, GavrokErrorSerialPort, 0,
         "Failed to get state of COM port\n", {Open, OpenPort, Configure, ClosePort, Close}},
        {"port timeouts", 3, GavrokComSetTimeoutsFailed, GavrokErrorSerialPort, 0,
         "Failed to set Timeouts for COM port\n", {Open, OpenPort, Configure, ClosePort, Close}},
        {"port settings", 3, GavrokComSetStateFailed, GavrokErrorSerialPort, 0,
         "Failed to set State for COM port\n", {Open, OpenPort, Configure, ClosePort, Close}},
        {"serial mode", 5, 0, GavrokErrorSerialPort, 2,
         "Could not init serial port,interrupt mode\n",
         {Open, OpenPort, Configure, ClosePort, Ioctl, Close}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        GavrokFakeReset();
        GavrokFake.FailCall = c.failCall;
        GavrokFake.FailError = 2;
        GavrokFake.FailComStep = c.comStep;
        GavrokLastError = kUntouched;
        GavrokError error = kErrorUntouched;
        EXPECT_EQ(GavrokOpen("QkGavrok", 1, &error), GAVROK_INVALID_HANDLE);
        EXPECT_EQ(error, c.error);
        // In the serial mode row the driver is closed after the failed request. GavrokOpen closes
        // it through the system layer, not through GavrokClose, which would overwrite the 2 with
        // 0.
        EXPECT_EQ(GavrokLastError, c.lastError);
        EXPECT_STREQ(GavrokErrorText, c.text);
        EXPECT_EQ(Kinds(), c.calls);
    }
}

TEST_F(GavrokDevice, OpenIgnoresAFailedCloseOfTheConfiguredPort) {
    // Call 4 is the close of the COM port. GavrokInitComPort judges by the configuration step
    // alone, so the open goes on to the serial mode request.
    GavrokFake.FailCall = 4;
    GavrokFake.FailError = 6;
    GavrokError error = kErrorUntouched;
    EXPECT_EQ(GavrokOpen("QkGavrok", 1, &error), GAVROK_FAKE_DRIVER);
    EXPECT_EQ(error, kErrorUntouched);
    EXPECT_EQ(GavrokLastError, 0u);
}

TEST_F(GavrokDevice, OpenDeviceOpensTheDriverOnly) {
    FillMerge();
    // Set again after FillMerge, so that the check below does not depend on what the merge
    // functions do to the text.
    std::strcpy(GavrokErrorText, "an older message\n");
    GavrokError error = kErrorUntouched;
    EXPECT_EQ(GavrokOpenDevice("QkGavrok", &error), GAVROK_FAKE_DRIVER);
    EXPECT_EQ(error, kErrorUntouched);
    EXPECT_EQ(GavrokLastError, 0u);
    EXPECT_STREQ(GavrokErrorText, "an older message\n");
    EXPECT_EQ(Kinds(), (std::vector<int32_t>{Open}));
    EXPECT_TRUE(MergeHoldsAStamp()) << "the merge was emptied";

    GavrokFakeReset();
    GavrokFake.FailCall = 1;
    GavrokFake.FailError = 1114;
    EXPECT_EQ(GavrokOpenDevice("NoSuchDevice", &error), GAVROK_INVALID_HANDLE);
    EXPECT_EQ(error, GavrokErrorDeviceDriver);
    EXPECT_EQ(GavrokLastError, 1114u);
    EXPECT_STREQ(GavrokErrorText, "an older message\n");
    // The call count goes on from the failed open above, so the next open is call 2. FailError is
    // still 1114.
    GavrokFake.FailCall = 2;
    EXPECT_EQ(GavrokOpenDevice("NoSuchDevice", nullptr), GAVROK_INVALID_HANDLE);
}

TEST_F(GavrokDevice, CloseRecordsWhatTheSystemSays) {
    EXPECT_EQ(GavrokClose(GAVROK_INVALID_HANDLE), 0);
    EXPECT_EQ(GavrokLastError, 1058u);
    EXPECT_EQ(GavrokFake.CallCount, 0);

    // GavrokLastError holds 1058 from the refused close above, so the 0 below shows that a
    // successful close writes it.
    EXPECT_EQ(GavrokClose(GAVROK_FAKE_DRIVER), 1);
    EXPECT_EQ(GavrokLastError, 0u);
    ASSERT_EQ(Kinds(), (std::vector<int32_t>{Close}));
    EXPECT_EQ(GavrokFake.Calls[0].Handle, GAVROK_FAKE_DRIVER);

    // A refused close keeps the system's reason.
    GavrokFakeReset();
    // GavrokClose reads the system's error right after the refused call; a close is not assumed to
    // succeed.
    GavrokFake.FailCall = 1;
    GavrokFake.FailError = 6;
    EXPECT_EQ(GavrokClose(GAVROK_FAKE_DRIVER), 0);
    EXPECT_EQ(GavrokLastError, 6u);
}

TEST_F(GavrokDevice, EveryRequestRefusesTheInvalidHandleWithoutACall) {
    const GavrokHandle bad = GAVROK_INVALID_HANDLE;
    // Nonzero, so that the zeroing of the caller's places can be seen even though no request goes
    // out.
    uint32_t value = 5;
    int32_t frequency = 5;
    GpsPpsRecord pps[1];
    GpsSerialRecord serial[1];
    GavrokError error = kErrorUntouched;
    uint32_t returned = 99;
    // The operations run while this table is being filled, all with the invalid handle. The loop
    // just compares the stored results.
    const struct {
        const char *what;
        uint32_t result;
    } cases[] = {
        {"900", static_cast<uint32_t>(GavrokCommand900(bad))},
        {"901", static_cast<uint32_t>(GavrokCommand901(bad))},
        {"903", static_cast<uint32_t>(GavrokCommand903(bad))},
        {"904", static_cast<uint32_t>(GavrokSetSwitch904(bad, 1))},
        {"906", static_cast<uint32_t>(GavrokGetValue906(bad, &value))},
        {"907", static_cast<uint32_t>(GavrokGetValue907(bad, &value))},
        {"908", static_cast<uint32_t>(GavrokGetCounterFreq(bad, &frequency))},
        {"serial mode", static_cast<uint32_t>(GavrokSetSerialMode(bad, 1, 1))},
        {"request", static_cast<uint32_t>(
                        GavrokDeviceRequest(bad, IOCTL_GAVROK_GET_VALUE_906, nullptr, 0, &value,
                                            4, &returned))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.result, 0u);
    }
    // GavrokDeviceRequest returns before it writes *returned. The value places do become 0, since
    // the value requests clear them whatever the handle.
    EXPECT_EQ(returned, 99u);
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(frequency, 0);
    // To the mark reads a refused handle is one more failed request: error 7 and no entries, with
    // 1058 telling the cause.
    EXPECT_EQ(GavrokReadPpsMarks(bad, pps, 1, &error), 0u);
    EXPECT_EQ(error, GavrokErrorDriverRequest);
    error = kErrorUntouched;
    EXPECT_EQ(GavrokReadSerialMarks(bad, serial, 1, &error), 0u);
    EXPECT_EQ(error, GavrokErrorDriverRequest);
    EXPECT_EQ(GavrokLastError, 1058u);
    EXPECT_EQ(GavrokFake.CallCount, 0);
}

TEST_F(GavrokDevice, RequestsSendTheirCodesAndBuffers) {
    const GavrokHandle h = GAVROK_FAKE_DRIVER;
    const std::string zero = qktest::Bytes().u32(0).str();
    const std::string one = qktest::Bytes().u32(1).str();
    uint32_t value;
    int32_t frequency;
    // Each row makes its request while the table is being filled. Braced initializers are
    // evaluated left to right, so call i of the fake belongs to row i; keep one request per row.
    const struct {
        const char *what;
        int result;
        uint32_t code;
        std::string input;
        uint32_t outputSize;
    } cases[] = {
        {"900", GavrokCommand900(h), 0xDD47A400u, zero, 0},
        {"901", GavrokCommand901(h), 0xDD47A404u, zero, 0},
        {"903", GavrokCommand903(h), 0xDD47A40Cu, zero, 0},
        {"904 on", GavrokSetSwitch904(h, 1), 0xDD47A410u, one, 0},
        {"904 with 2 sends 0", GavrokSetSwitch904(h, 2), 0xDD47A410u, zero, 0},
        {"904 with -1 sends 0", GavrokSetSwitch904(h, -1), 0xDD47A410u, zero, 0},
        {"904 off", GavrokSetSwitch904(h, 0), 0xDD47A410u, zero, 0},
        {"906", GavrokGetValue906(h, &value), 0xDD476418u, "", 4},
        {"907", GavrokGetValue907(h, nullptr), 0xDD47641Cu, "", 4},
        {"908", GavrokGetCounterFreq(h, &frequency), 0xDD476420u, "", 4},
        {"mode COM2 0", GavrokSetSerialMode(h, 2, 0), 0xDD47E408u,
         qktest::Bytes().i32(2).i32(0).str(), 8},
    };
    // Guards that pairing: a row with no request or with two would shift the rows after it.
    ASSERT_EQ(GavrokFake.CallCount, static_cast<int32_t>(sizeof cases / sizeof cases[0]));
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        const auto &c = cases[i];
        const GavrokFakeCall &call = GavrokFake.Calls[i];
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.result, 1);
        EXPECT_EQ(call.Kind, Ioctl);
        EXPECT_EQ(call.Handle, h);
        EXPECT_EQ(call.Code, c.code);
        EXPECT_EQ(Input(call), c.input);
        // Requests without input must pass size 0; Input alone could not tell that from a longer
        // input that was cut.
        EXPECT_EQ(call.InputSize, c.input.size());
        EXPECT_EQ(call.OutputSize, c.outputSize);
        EXPECT_EQ(call.OutputGiven, c.outputSize > 0 ? 1 : 0);
    }
    EXPECT_EQ(GavrokLastError, 0u);
}

// The rows cover a bad port with a good mode, a good port with a bad mode, and both bad. The check
// comes before GavrokDeviceRequest, so GavrokLastError is not written.
TEST_F(GavrokDevice, SetSerialModeRefusesOtherPortsAndModesWithoutARequest) {
    const struct {
        int32_t port, mode;
    } cases[] = {{0, 1}, {3, 1}, {-1, 0}, {1, 2}, {2, -1}, {9, 9}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "port " << c.port << " mode " << c.mode);
        EXPECT_EQ(GavrokSetSerialMode(GAVROK_FAKE_DRIVER, c.port, c.mode), 0);
    }
    EXPECT_EQ(GavrokFake.CallCount, 0);
    EXPECT_EQ(GavrokLastError, kUntouched);
}

TEST_F(GavrokDevice, ValuesComeBackThroughTheirPlaces) {
    // 10000000 is 0x00989680, delivered as the bytes 80 96 98 00.
    answer.bytes = qktest::Bytes().u32(10000000).str();
    answer.returned = 4;
    uint32_t value = 1;
    int32_t frequency = 1;
    EXPECT_EQ(GavrokGetValue906(GAVROK_FAKE_DRIVER, &value), 1);
    EXPECT_EQ(value, 10000000u);
    EXPECT_EQ(GavrokGetCounterFreq(GAVROK_FAKE_DRIVER, &frequency), 1);
    EXPECT_EQ(frequency, 10000000);

    // A refused request leaves the empty value and the system's reason.
    answer.error = 31;
    // value still holds 10000000 from the first request, so the 0 below shows that a failure does
    // not leave an old answer behind.
    EXPECT_EQ(GavrokGetValue907(GAVROK_FAKE_DRIVER, &value), 0);
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(GavrokGetCounterFreq(GAVROK_FAKE_DRIVER, &frequency), 0);
    EXPECT_EQ(frequency, 0);
    EXPECT_EQ(GavrokLastError, 31u);
}

TEST_F(GavrokDevice, DeviceRequestReportsTheByteCountAndTheSystemError) {
    uint8_t out[8] = {0};
    uint32_t returned = 99;
    answer.bytes = "abcdefgh";
    // Less than the 8 bytes copied: the count is passed on as reported, and the output is not cut
    // to match it.
    answer.returned = 6;
    EXPECT_EQ(GavrokDeviceRequest(GAVROK_FAKE_DRIVER, 0x12345678u, nullptr, 0, out, 8, &returned),
              1);
    EXPECT_EQ(returned, 6u);
    EXPECT_EQ(GavrokLastError, 0u);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(out), 8), "abcdefgh");
    EXPECT_EQ(GavrokFake.Calls[0].Code, 0x12345678u);

    // The script leaves the byte count alone on failure. The 0 expected below is the starting
    // value of the library's own counter, which replaces the 99.
    answer.error = 1;
    returned = 99;
    EXPECT_EQ(GavrokDeviceRequest(GAVROK_FAKE_DRIVER, 0xDD47A414u, nullptr, 0, out, 8, &returned),
              0);
    EXPECT_EQ(returned, 0u);
    EXPECT_EQ(GavrokLastError, 1u);
    EXPECT_EQ(GavrokDeviceRequest(GAVROK_FAKE_DRIVER, 0xDD47A414u, nullptr, 0, out, 8, nullptr), 0);
}

TEST_F(GavrokDevice, ReadPpsMarksOffersAtMostThreeHundredEntriesAndCountsWholeOnes) {
    std::vector<GpsPpsRecord> entries(1000);
    // An entry is 24 bytes. offered is the smaller of limit and 300, times 24: 299 gives 7176, and
    // 1000 gives 7200. count is reported / 24 rounded down, then held to the room: 50 gives 2, and
    // 7200 with limit 2 gives 300, cut to 2.
    const struct {
        uint32_t limit;
        uint32_t offered;
        uint32_t reported;
        uint32_t count;
    } cases[] = {
        {1, 24, 24, 1},
        {5, 120, 50, 2},       // 50 bytes: two whole entries
        {299, 7176, 0, 0},
        {300, 7200, 7200, 300},
        {1000, 7200, 7200, 300},
        {2, 48, 7200, 2},      // a driver that claims more is held to the room
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "limit " << c.limit << " reported " << c.reported);
        GavrokFakeReset();
        GavrokFake.Device = ScriptedDevice;
        // The scripted bytes stay empty, so no entry is filled; this test is about sizes and
        // counts.
        answer.returned = c.reported;
        GavrokError error = kErrorUntouched;
        EXPECT_EQ(GavrokReadPpsMarks(GAVROK_FAKE_DRIVER, entries.data(), c.limit, &error), c.count);
        EXPECT_EQ(error, GavrokErrorNone);
        ASSERT_EQ(GavrokFake.CallCount, 1);
        EXPECT_EQ(GavrokFake.Calls[0].Code, 0xDD47642Eu);
        EXPECT_EQ(GavrokFake.Calls[0].InputSize, 0u);
        EXPECT_EQ(GavrokFake.Calls[0].OutputSize, c.offered);
        EXPECT_EQ(GavrokLastError, 0u);
    }
}

TEST_F(GavrokDevice, ReadMarksDeliverTheDriversEntries) {
    // Two records of six words, 48 bytes in all. The words are in the order of the fields of
    // GpsPpsRecord, with Flags first and PpsEvent second.
    answer.bytes = qktest::Bytes()
                       .u32(3).u32(1001).u32(0xFFFFFFF0u).u32(1).u32(0x10u).u32(2)
                       .u32(7).u32(1002).u32(5).u32(0).u32(6).u32(0)
                       .str();
    answer.returned = 48;
    GpsPpsRecord pps[2];
    GavrokError error = kErrorUntouched;
    ASSERT_EQ(GavrokReadPpsMarks(GAVROK_FAKE_DRIVER, pps, 2, &error), 2u);
    EXPECT_EQ(pps[0].PpsEvent, 1001u);
    EXPECT_EQ(pps[0].CountAtPpsLow, 0xFFFFFFF0u);
    EXPECT_EQ(pps[0].CountAtDreadyHigh, 2u);
    EXPECT_EQ(pps[1].Flags, 7u);

    const std::string sentence = "text of slot 0\r\n";
    // One serial record: three words (12 bytes), seven sentence slots of 83 bytes (581) and 3
    // bytes of padding make 596.
    answer.bytes = qktest::Bytes().u32(1).u32(1001).i32(1).text(sentence, 7 * 83).zeros(3).str();
    // 696 bytes hold one whole record and 100 bytes of a second, which is not counted.
    answer.returned = 596 + 100;
    // The limit of 1000 below is cut to 300 entries, so 300 are enough room; the size offered is
    // 300 * 596 = 178800.
    std::vector<GpsSerialRecord> serial(300);
    ASSERT_EQ(GavrokReadSerialMarks(GAVROK_FAKE_DRIVER, serial.data(), 1000, &error), 1u);
    EXPECT_EQ(error, GavrokErrorNone);
    EXPECT_EQ(GavrokFake.Calls[1].Code, 0xDD476432u);
    EXPECT_EQ(GavrokFake.Calls[1].OutputSize, 178800u);
    EXPECT_EQ(serial[0].PpsEvent, 1001u);
    EXPECT_EQ(serial[0].NmeaCount, 1);
    EXPECT_EQ(std::string(serial[0].NmeaStrings[0]), sentence);
}

TEST_F(GavrokDevice, ReadMarksWithLimitZeroMakeNoRequest) {
    GavrokError error = kErrorUntouched;
    // Null entries are fine with limit 0: the read returns before it uses them, and still sets
    // error 0.
    EXPECT_EQ(GavrokReadPpsMarks(GAVROK_FAKE_DRIVER, nullptr, 0, &error), 0u);
    EXPECT_EQ(error, GavrokErrorNone);
    error = kErrorUntouched;
    EXPECT_EQ(GavrokReadSerialMarks(GAVROK_FAKE_DRIVER, nullptr, 0, &error), 0u);
    EXPECT_EQ(error, GavrokErrorNone);
    EXPECT_EQ(GavrokFake.CallCount, 0);
    EXPECT_EQ(GavrokLastError, kUntouched);
}

TEST_F(GavrokDevice, AFailedMarkReadGivesNoEntriesAndError7) {
    answer.error = 1167;
    // Would count as two PPS entries if the reads used it; a failed request must give 0 whatever
    // the driver had in mind to report.
    answer.returned = 48;
    GpsPpsRecord pps[2];
    GpsSerialRecord serial[2];
    GavrokError error = kErrorUntouched;
    EXPECT_EQ(GavrokReadPpsMarks(GAVROK_FAKE_DRIVER, pps, 2, &error), 0u);
    EXPECT_EQ(error, GavrokErrorDriverRequest);
    EXPECT_EQ(GavrokLastError, 1167u);
    error = kErrorUntouched;
    EXPECT_EQ(GavrokReadSerialMarks(GAVROK_FAKE_DRIVER, serial, 2, &error), 0u);
    EXPECT_EQ(error, GavrokErrorDriverRequest);
    EXPECT_EQ(GavrokReadSerialMarks(GAVROK_FAKE_DRIVER, serial, 2, nullptr), 0u);
}

TEST_F(GavrokDevice, InitComPortTakesOnlyPortsOneAndTwo) {
    for (int32_t port : {0, 3, 9, -1}) {
        SCOPED_TRACE(port);
        EXPECT_EQ(GavrokInitComPort(port), 0);
    }
    EXPECT_EQ(GavrokFake.CallCount, 0);
    // Counted from an empty call record, since the refused ports above made no calls.
    EXPECT_EQ(GavrokInitComPort(2), 1);
    ASSERT_EQ(Kinds(), (std::vector<int32_t>{OpenPort, Configure, ClosePort}));
    EXPECT_STREQ(GavrokFake.Calls[0].Name, "COM2");
    EXPECT_EQ(GavrokLastError, kUntouched);  // port calls are not recorded there
    EXPECT_STREQ(GavrokErrorText, "an older message\n");
}

TEST(GavrokCounterDiff, LowThirtyTwoBitsAsSigned) {
    // The first row crosses the 32-bit boundary: 0x100000005 - 0xFFFFFFFE = 7. In the last row the
    // upper halves differ widely but drop out: 0x00000010 - 0xFFFFFFF0 is 0x20 modulo 2^32. From a
    // distance of 0x80000000 the result turns negative.
    const struct {
        uint64_t a, b;
        int32_t diff;
    } cases[] = {
        {0x100000005ull, 0xFFFFFFFEull, 7},
        {5, 7, -2},
        {0x7FFFFFFFull, 0, 2147483647},
        {0x80000000ull, 0, -2147483647 - 1},
        {0xABCD00000010ull, 0x1234FFFFFFF0ull, 0x20},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.a << " - " << c.b);
        EXPECT_EQ(GavrokCounterDiff(c.a, c.b), c.diff);
    }
}

}  // namespace
