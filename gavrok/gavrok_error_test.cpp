// SPDX-License-Identifier: MIT
// Tests of the library's error reporting.
#include "gavrok_error.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "gavrok_report_internal.h"

// Exercises the library's error reporting by direct calls: the revision, the name table, the
// message buffer and the optional error pointer. GavrokErrorText is shared by the whole process,
// so the tests that fill it also empty it before they end.
TEST(GavrokError, RevisionIsReturnedAndStored) {
    int rev = -1;
    EXPECT_EQ(GavrokLibraryRev(&rev), 113);
    EXPECT_EQ(rev, 113);
    EXPECT_EQ(GavrokLibraryRev(nullptr), 113);
}

TEST(GavrokError, NamesByCode) {
    const char *const expected[GAVROK_ERROR_NAME_SLOTS] = {
        "NONE",        "NOT AVAILABLE", "INTERRUPT NUM",  "INTERRUPT MODE", "SERIAL NUM",
        "SERIAL PORT", "DEVICE DRIVER", "DRIVER REQUEST", "KERNEL AREA",    "KEYPRESS",
        "BAD PARAMETER", nullptr,       nullptr,          nullptr};
    // The loop runs over all 14 slots, so the null entries 11 to 13 are checked along with the
    // named codes 0 to 10.
    for (int code = 0; code < GAVROK_ERROR_NAME_SLOTS; ++code) {
        SCOPED_TRACE(code);
        if (expected[code]) {
            ASSERT_NE(GavrokErrorNames[code], nullptr);
            EXPECT_STREQ(GavrokErrorNames[code], expected[code]);
        } else {
            EXPECT_EQ(GavrokErrorNames[code], nullptr);
        }
    }
    EXPECT_STREQ(GavrokErrorNames[GavrokErrorBadParameter], "BAD PARAMETER");
}

TEST(GavrokError, MessagesReplaceAndClear) {
    GavrokFormatError("ERROR: Pps data for event %d is invalid\n", 17);
    EXPECT_STREQ(GavrokErrorText, "ERROR: Pps data for event 17 is invalid\n");
    GavrokFormatError("%s\n", "second");
    EXPECT_STREQ(GavrokErrorText, "second\n");
    GavrokClearError();
    EXPECT_STREQ(GavrokErrorText, "");
}

TEST(GavrokError, OverlongMessageIsCutAndTerminated) {
    // 3000 characters exceed the 1024-byte buffer, so 1023 of them stay and the last byte holds
    // the NUL.
    const std::string longText(3000, 'x');
    GavrokFormatError("%s", longText.c_str());
    EXPECT_EQ(std::strlen(GavrokErrorText), static_cast<size_t>(GAVROK_ERROR_TEXT_BYTES - 1));
    GavrokClearError();
}

TEST(GavrokError, CodeIsStoredOnlyThroughAGivenPointer) {
    // 99 is not one of the codes, so the 7 found afterwards can only come from the call.
    GavrokError e = 99;
    GavrokReportError(&e, GavrokErrorDriverRequest);
    EXPECT_EQ(e, 7);
    GavrokReportError(nullptr, GavrokErrorDriverRequest);  // no crash
}
