// Tests of the recording file library.
#include "qkdat.h"

#include <gtest/gtest.h>

#include <cstring>

#include "qkdat_sys.h"
#include "recording.h"

using qktest::Bytes;

TEST(QkDatLayout, FreshHeaderMatchesTheFileDefaults) {
    DatHeader h;
    std::memset(&h, 0x5A, sizeof h);
    ASSERT_EQ(QkDatInitHeader(&h), 1);
    Bytes expected = qktest::DefaultHeaderBytes();
    ASSERT_EQ(expected.size(), sizeof h);
    EXPECT_EQ(0, std::memcmp(expected.data().data(), &h, sizeof h));
}
