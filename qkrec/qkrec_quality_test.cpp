// SPDX-License-Identifier: MIT
// The timing quality of each kind of time, at the edges of its steps.
#include <gtest/gtest.h>

#include <cmath>

#include "qkrec.h"

namespace {

struct Case {
    int32_t quality;
    double stampGap, distance;
    int expected;
};

TEST(QkRecTimingQuality, EachKindOfTime) {
    const Case cases[] = {
        {QkRecTimeInterpolated, 1.0, 0, 100},    {QkRecTimeInterpolated, 2.5, 0, 100},
        {QkRecTimeInterpolated, 2.6, 0, 90},     {QkRecTimeInterpolated, 19.9, 0, 90},
        {QkRecTimeInterpolated, 20.0, 0, 89},    {QkRecTimeInterpolated, 40.0, 0, 88},
        {QkRecTimeInterpolated, 5000.0, 0, 10},  {QkRecTimeExtrapolated, 0, 0, 90},
        {QkRecTimeExtrapolated, 0, 9.99, 90},    {QkRecTimeExtrapolated, 0, 10.0, 89},
        {QkRecTimeExtrapolated, 1.0, 795.0, 11}, {QkRecTimeExtrapolated, 0, 1e6, 10},
        {QkRecTimePc, 1.0, 0, 0},                {QkRecTimeNone, 0, 0, 0},
        // Stamps whose times run backwards, and spans that are no number.
        {QkRecTimeExtrapolated, 0, -15.0, 89},   {QkRecTimeExtrapolated, 0, -1e300, 10},
        {QkRecTimeExtrapolated, 0, NAN, 10},     {QkRecTimeInterpolated, NAN, 0, 10},
        {QkRecTimeInterpolated, INFINITY, 0, 10},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "quality " << c.quality << ", gap " << c.stampGap << ", distance "
                                        << c.distance);
        EXPECT_EQ(QkRecTimingQuality(c.quality, c.stampGap, c.distance), c.expected);
    }
}

}  // namespace
