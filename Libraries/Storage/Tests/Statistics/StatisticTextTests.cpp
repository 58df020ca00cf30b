/*
 * Tests the text forms used by the statistic tables: splitting on a separator, reading 32-bit
 * counts, counts joined by ';', and bucket definitions made of ';'-separated start:step:end runs.
 * It checks the point counts and hashed ids of the default definitions, and that malformed or
 * oversized definitions are refused. It also checks that parsing ignores a decimal comma set in
 * the C or C++ locale, and that counts fill a histogram's points and add up.
 */
#include "StatisticTestDatabase.h"
#include "Storage/Statistics/StatisticDaosCommon.h"
#include "Storage/Statistics/StatisticHistogramBucketsDao.h"
#include "Storage/Statistics/StatisticHistogramCountsDao.h"
#include "Utilities/Hash.h"

#include <gtest/gtest.h>

#include <cctype>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using stattest::refused;
using Storage::StatisticDaosCommon::parseUnsigned32;
using Storage::StatisticDaosCommon::split;

TEST(StatisticText, SplitKeepsInnerEmptyPiecesButNoTrailingOne)
{
    using Pieces = std::vector<std::string>;
    EXPECT_EQ(split("", ';'), Pieces{});
    EXPECT_EQ(split("5", ';'), Pieces{"5"});
    // A trailing separator ends the last piece without adding an empty one, though ';' on its own
    // still gives one empty piece.
    EXPECT_EQ(split("5;", ';'), Pieces{"5"});
    EXPECT_EQ(split(";", ';'), Pieces{""});
    EXPECT_EQ(split(";5", ';'), (Pieces{"", "5"}));
    EXPECT_EQ(split("1;;2", ';'), (Pieces{"1", "", "2"}));
    // Only the final empty piece is dropped; the one before it stays.
    EXPECT_EQ(split("1;2;;", ';'), (Pieces{"1", "2", ""}));
    EXPECT_EQ(split(" a ;b", ';'), (Pieces{" a ", "b"}));
}

TEST(StatisticText, CountsAreReadWithThirtyTwoBitConversionRules)
{
    struct Case {
        const char* piece;
        std::uint32_t value;
    };
    // Leading white space and a sign are accepted and trailing text is ignored; negatives wrap
    // modulo 2^32, so -1 is 4294967295 and -4294967295 is 1.
    for (const Case& c : {Case{"12abc", 12}, Case{"  7", 7}, Case{"\t\n9", 9}, Case{"+5", 5}, Case{"-1", 4294967295u},
                          Case{"-4294967295", 1}, Case{"4294967295", 4294967295u}, Case{"0", 0}, Case{"007", 7}}) {
        EXPECT_EQ(parseUnsigned32(c.piece), c.value) << c.piece;
    }
    // A magnitude of 2^32 or more throws out_of_range with the message "stoul".
    for (const char* tooLarge : {"4294967296", "-4294967296", "99999999999999999999999"}) {
        try {
            parseUnsigned32(tooLarge);
            ADD_FAILURE() << tooLarge;
        } catch (const std::out_of_range& error) {
            EXPECT_STREQ(error.what(), "stoul");
        }
    }
    // Text without digits throws invalid_argument with the same message.
    for (const char* noNumber : {"", "abc", "-", "+", " ", "- 1", "+-1"}) {
        try {
            parseUnsigned32(noNumber);
            ADD_FAILURE() << noNumber;
        } catch (const std::invalid_argument& error) {
            EXPECT_STREQ(error.what(), "stoul");
        }
    }
}

TEST(StatisticText, CountsTextRoundTripAndErrors)
{
    const std::vector<unsigned int> counts{3, 0, 0, 7, 1};
    EXPECT_EQ(Storage::histogramCountsToString(counts), "3;0;0;7;1");
    EXPECT_EQ(Storage::histogramCountsFromString("3;0;0;7;1"), counts);
    // An empty list and an empty string map to each other.
    EXPECT_EQ(Storage::histogramCountsToString({}), "");
    EXPECT_TRUE(Storage::histogramCountsFromString("").empty());
    EXPECT_EQ(Storage::histogramCountsFromString("1;2;"), (std::vector<unsigned int>{1, 2}));
    // Each piece follows the count rules above: "7x" reads as 7 and "-1" wraps.
    EXPECT_EQ(Storage::histogramCountsFromString("7x;-1"), (std::vector<unsigned int>{7, 4294967295u}));
    // The empty inner piece has no digits.
    EXPECT_THROW(Storage::histogramCountsFromString("1;;2"), std::invalid_argument);
    EXPECT_THROW(Storage::histogramCountsFromString("1;4294967296"), std::out_of_range);
}

std::size_t points(const std::string& definition)
{
    return Storage::histogramBucketsFromString(definition).size();
}

TEST(StatisticText, DefaultBucketDefinitionsHaveTheirPointCountsAndHashedIds)
{
    // Expected points of each default definition, in the order defaultHistogramBuckets lists them.
    const std::vector<std::size_t> expected{56, 56, 56, 100, 36, 36, 36, 41, 71, 26, 30, 121, 51, 51, 50, 81, 20};
    const auto& defaults = Storage::defaultHistogramBuckets();
    ASSERT_EQ(defaults.size(), expected.size());
    for (std::size_t i = 0; i < defaults.size(); ++i) {
        EXPECT_EQ(points(defaults[i].buckets), expected[i]) << defaults[i].name;
        std::string upper = defaults[i].name;
        // The id is the hash of the name with its first letter upper-cased.
        upper[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(upper[0])));
        EXPECT_EQ(utils::hash(upper.c_str()), defaults[i].id) << defaults[i].name;
    }
    // The quotient of 10.5 / 0.15 lies just below 70 in float arithmetic.
    const range::Range<float> te = Storage::histogramBucketsFromString("0:0.15:10.5");
    // The run must still end with point 70 at exactly 10.5, giving te its 71 points.
    EXPECT_EQ(te.at(70), 10.5f);
    // 0 to 5 by 0.5 is points 0 to 10, and the second run starts at index 11.
    const range::Range<float> minuteVolume = Storage::histogramBucketsFromString("0:0.5:5;6:1:50");
    EXPECT_EQ(minuteVolume.at(10), 5.0f);
    EXPECT_EQ(minuteVolume.at(11), 6.0f);
}

TEST(StatisticText, BucketDefinitionsAcceptTheLenientFormsAndRefuseMalformedOnes)
{
    EXPECT_EQ(points(""), 0u);
    // A trailing ';' or ':', trailing text and a leading space are all accepted: 0 to 99 by 1 is
    // 100 points.
    EXPECT_EQ(points("0:1:99;"), 100u);
    EXPECT_EQ(points("0:1:99:"), 100u);
    EXPECT_EQ(points("0:1:99x"), 100u);
    EXPECT_EQ(points(" 0:1:99"), 100u);
    EXPECT_EQ(points("5:1:5"), 1u);
    EXPECT_EQ(Storage::histogramBucketsFromString("5:1:5").at(0), 5.0f);
    // A run downwards, and a single point that needs no step.
    const range::Range<float> written = Storage::histogramBucketsFromString("100:-1:50;5:0:5;7:nan:7");
    ASSERT_EQ(written.size(), 53u);
    EXPECT_EQ(written.at(0), 100.0f);
    EXPECT_EQ(written.at(50), 50.0f);
    EXPECT_EQ(written.at(51), 5.0f);
    EXPECT_EQ(written.at(52), 7.0f);

    // Wrong shapes, and steps that would make billions of points.
    for (const char* malformed : {"0:1:2;;3:1:4", ";0:1:2", "0:1", "0:1:2:3", "0:0:10", "0:-1:10", "10:1:0",
                                  "0:nan:10", "0:inf:10", "nan:1:10", "0:1:inf", "0:0.0001:100000", "0:1:60000;0:1:6000"}) {
        EXPECT_TRUE(refused([&] { Storage::histogramBucketsFromString(malformed); })) << malformed;
    }
    try {
        // A step that is not a number throws invalid_argument from the float conversion, not the
        // StorageException.
        Storage::histogramBucketsFromString("0:a:99");
        ADD_FAILURE();
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "stof");
    }
    try {
        // 1e40 is beyond the float range.
        Storage::histogramBucketsFromString("0:1:1e40");
        ADD_FAILURE();
    } catch (const std::out_of_range& error) {
        EXPECT_STREQ(error.what(), "stof");
    }
    // The step is read before the end and the start.
    EXPECT_THROW(Storage::histogramBucketsFromString("a:1e40:b"), std::out_of_range);
}

// A decimal comma for the C++ streams, built here so that it needs no
// locale installed.
struct DecimalComma : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    // Digits grouped in threes.
    std::string do_grouping() const override { return "\3"; }
};

// Switches the C locale's numbers to a named locale with a decimal comma, if
// one is installed; the names are those of glibc and of the Windows runtime.
bool setCommaCLocale()
{
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "German_Germany.1252", "German", "de-DE"}) {
        // The name alone is not enough; the locale must also report a comma as its decimal point.
        if (std::setlocale(LC_NUMERIC, name) != nullptr && std::localeconv()->decimal_point[0] == ',') {
            return true;
        }
    }
    return false;
}

TEST(StatisticText, BucketDefinitionsIgnoreTheHostLocale)
{
    // A host may switch to a decimal comma, in the C locale and in the global
    // C++ one.
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    const std::string savedC = previous != nullptr ? previous : "C";
    const bool commaInC = setCommaCLocale();
    // Undoes any locale the loop set that had no comma.
    if (!commaInC) {
        std::setlocale(LC_NUMERIC, savedC.c_str());
    }
    // global returns the locale it replaces, which is restored below.
    const std::locale savedGlobal = std::locale::global(std::locale(std::locale::classic(), new DecimalComma));

    std::size_t count = 0;
    float second = 0.0f;
    bool commaRefused = false;
    // Exceptions are swallowed so that both locales are restored before any expectation runs; on a
    // failure the defaults of 0 show it.
    try {
        const range::Range<float> buckets = Storage::histogramBucketsFromString("0:0.5:5");
        count = buckets.size();
        second = buckets.size() > 1 ? buckets.at(1) : 0.0f;
        // Under a comma locale "0,5" would read as 0.5 if the parser followed the locale, so it
        // must be refused.
        commaRefused = refused([] { Storage::histogramBucketsFromString("0:0,5:5"); });
    } catch (...) {
    }
    std::locale::global(savedGlobal);
    std::setlocale(LC_NUMERIC, savedC.c_str());

    // 0 to 5 by 0.5 is 11 points.
    EXPECT_EQ(count, 11u);
    EXPECT_EQ(second, 0.5f);
    EXPECT_TRUE(commaRefused) << "a comma was read as the decimal point";
    if (!commaInC) {
        // Where CI runs, the scripts install one: never pass there untested.
        const char* ci = std::getenv("CI");
        if (ci != nullptr && std::string(ci) == "true") {
            FAIL() << "no locale with a decimal comma for the C functions (scripts/install-deps.sh generates de_DE.UTF-8)";
        }
        GTEST_SKIP() << "no locale with a decimal comma for the C functions; tested with the C++ locale only";
    }
}

TEST(StatisticText, CountsFillTheBucketPointsAndComeBackUnchanged)
{
    statistic::Histogram histogram(Storage::histogramBucketsFromString("0:0.5:2"));
    Storage::insertCounts(histogram, {3, 0, 0, 7, 1});
    EXPECT_EQ(histogram.samples().size(), 11u);
    EXPECT_EQ(Storage::getCounts(histogram), (std::vector<unsigned int>{3, 0, 0, 7, 1}));
    // Counts add up.
    Storage::insertCounts(histogram, {1, 1, 1, 1, 1});
    // Counts add per point: 3+1, 0+1, 0+1, 7+1, 1+1.
    EXPECT_EQ(Storage::getCounts(histogram), (std::vector<unsigned int>{4, 1, 1, 8, 2}));

    // One count more or fewer than points leaves the histogram as it was.
    const statistic::Histogram before = histogram;
    // Four and six counts for five points.
    EXPECT_TRUE(refused([&] { Storage::insertCounts(histogram, {1, 2, 3, 4}); }));
    EXPECT_TRUE(refused([&] { Storage::insertCounts(histogram, {1, 2, 3, 4, 5, 6}); }));
    EXPECT_EQ(histogram, before);

    statistic::Histogram empty(Storage::histogramBucketsFromString(""));
    // Zero counts for zero points is accepted.
    Storage::insertCounts(empty, {});
    EXPECT_TRUE(empty.samples().empty());
    EXPECT_TRUE(Storage::getCounts(empty).empty());
}

} // namespace
