#include <gtest/gtest.h>
#include "util/random.h"
TEST(Random, Placeholder) { EXPECT_EQ(rand(2.0, 2.0), 2.0); }
