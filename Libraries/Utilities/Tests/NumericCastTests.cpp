/*
 * Checks that numeric_cast clamps a value below the target type's range to zero and one above it
 * to the target's maximum, writing one ERROR line that names the value and the caller's file and
 * line, while values that fit pass through with no line.
 */
#include "TestSupport/LogCapture.h"
#include "Utilities/numeric_cast.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

TEST(NumericCast, UnderflowClampsToZeroWithLine)
{
    testsupport::LogCapture capture;
    EXPECT_EQ((numeric_cast<unsigned int, int>(-1, "caller.cpp", 12)), 0u);
    ASSERT_EQ(capture.all().size(), 1u);
    EXPECT_EQ(testsupport::LogCapture::level(capture.all()[0]), "ERROR");
    EXPECT_EQ(capture.messages()[0], "Underflow casting i(-1) to j from caller.cpp line 12");
    // The line's own file field points at the header; caller.cpp appears only inside the message.
    EXPECT_NE(capture.all()[0].find("Utilities/numeric_cast.h"), std::string::npos);
}

TEST(NumericCast, OverflowClampsToMaximum)
{
    testsupport::LogCapture capture;
    EXPECT_EQ((numeric_cast<unsigned int, long long>(4294967296LL, "f", 1)), 4294967295u);
    ASSERT_EQ(capture.all().size(), 1u);
    EXPECT_EQ(capture.messages()[0], "Overflow casting x(4294967296) to j from f line 1");
}

TEST(NumericCast, InRangeValuesPassSilently)
{
    testsupport::LogCapture capture;
    EXPECT_EQ((numeric_cast<unsigned int, int>(0, "f", 1)), 0u);
    EXPECT_EQ((numeric_cast<unsigned int, long long>(4294967295LL, "f", 1)), 4294967295u);
    EXPECT_EQ((numeric_cast<unsigned int, int>(INT_MAX, "f", 1)), static_cast<unsigned int>(INT_MAX));
    EXPECT_EQ(NUMERIC_CAST(unsigned int, 5LL), 5u);
    EXPECT_TRUE(capture.all().empty());
}

} // namespace
