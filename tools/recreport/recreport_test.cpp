#include <gtest/gtest.h>
TEST(Recreport, Placeholder) {}
