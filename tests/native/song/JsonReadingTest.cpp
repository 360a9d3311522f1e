/*
 * Tests parseJsonSafely, a JSON reader that returns a void var for any text it refuses, and the
 * JsonValues conversions used on its results. The tables in tests/fixtures/json-grammar.json list
 * refused and accepted texts as [why, text] pairs. Other cases pin the byte, value, key and depth
 * bounds, given in a JsonBounds or taken from the max constants, along with texts JUCE's parser
 * would misread and numbers too long for it. The JsonValues tests pin saturating integer
 * conversion, reading numbers and truth from strings, and telling objects from arrays.
 */
#include "song/JsonReading.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace
{
std::string nested (int depth)
{
    // Opens depth brackets and closes as many, so nested (2) is [[]], an array nested exactly
    // depth levels.
    return std::string ((size_t) depth, '[') + std::string ((size_t) depth, ']');
}

/** Texts the page's own test reads too (tests/js/json-grammar.test.js), each [why, text]. */
juce::Array<juce::var> grammarTable (const char* list)
{
    // If the file is missing or lacks the named list, an empty array comes back. The size
    // assertions in the tests then fail, so the loops cannot pass by checking nothing.
    const auto table = juce::JSON::parse (juce::File (CZ_SOURCE_DIR "/tests/fixtures/json-grammar.json"));
    const auto* entries = table[list].getArray();
    return entries != nullptr ? *entries : juce::Array<juce::var>();
}

/** An object of count keys "k0", "k1", ... each holding 0. */
std::string objectOfKeys (int count, const std::string& prefix = "k")
{
    std::string text = "{";
    for (int i = 0; i < count; ++i)
        text += (i > 0 ? ",\"" : "\"") + prefix + std::to_string (i) + "\":0";
    return text + "}";
}
} // namespace

TEST (ParseJsonSafely, RefusesEveryTextThePageCannotRead)
{
    const auto refused = grammarTable ("refused");
    // Stops a truncated or missing table from letting the loop below check nothing.
    ASSERT_GT (refused.size(), 50);

    for (const auto& entry : refused)
        EXPECT_TRUE (parseJsonSafely (entry[1].toString()).isVoid()) << entry[0].toString();
}

TEST (ParseJsonSafely, ReadsEveryTextThePageReads)
{
    const auto accepted = grammarTable ("accepted");
    ASSERT_GT (accepted.size(), 10);

    for (const auto& entry : accepted)
        EXPECT_FALSE (parseJsonSafely (entry[1].toString()).isVoid()) << entry[0].toString();

    EXPECT_EQ ((int) parseJsonSafely ("5"), 5);
    // Covers exponent spellings with a sign, an upper-case E and a leading zero in the exponent.
    // The -0 compares equal to 0.0.
    const auto numbers = parseJsonSafely ("[2E+3,1e-5,-0.5,1.5e07,-0,10]");
    const double expected[] = { 2000.0, 1e-5, -0.5, 1.5e7, 0.0, 10.0 };
    for (int i = 0; i < 6; ++i)
        EXPECT_DOUBLE_EQ ((double) numbers[i], expected[i]) << i;
    EXPECT_EQ (parseJsonSafely (R"(["\u0041\u00e9\n"])")[0].toString(), juce::String::fromUTF8 ("A\xc3\xa9\n"));
}

TEST (ParseJsonSafely, RefusesTextsPastItsSizeAndShapeBounds)
{
    // Every bound taken exactly is read; one more is refused.
    const JsonBounds small { 64, 10, 3, 5 };
    // As the case comments show, the small bounds stand for 64 bytes, 10 values, 3 keys per object
    // and 5 keys in all. Each pair sits exactly at one bound and then one past it.
    const std::pair<std::string, bool> cases[] = {
        { "[" + std::string (62, ' ') + "]", true },        // 64 bytes
        { "[" + std::string (63, ' ') + "]", false },       // 65 bytes
        { "[1,2,3,4,5,6,7,8,9]", true },                    // 10 values, the array itself one of them
        { "[1,2,3,4,5,6,7,8,9,10]", false },
        { R"({"a":1,"b":2,"c":3})", true },                 // 3 keys in one object
        { R"({"a":1,"b":2,"c":3,"d":4})", false },
        { R"([{"a":1,"b":2,"c":3},{"d":1,"e":2}])", true }, // 5 keys in the whole text
        { R"([{"a":1,"b":2,"c":3},{"d":1,"e":2,"f":3}])", false },
    };

    for (const auto& [text, read] : cases)
        EXPECT_EQ (parseJsonSafely (text, small).isVoid(), ! read) << text;
}

TEST (ParseJsonSafely, RefusesAWideObjectAtOnceAndReadsTheWidestOneASongHolds)
{
    // At maxJsonKeysPerObject keys the object is read. One key more is refused, and so is a
    // 160,000-key object.
    EXPECT_TRUE (JsonValues::isObject (parseJsonSafely (objectOfKeys (maxJsonKeysPerObject))));
    EXPECT_TRUE (parseJsonSafely (objectOfKeys (maxJsonKeysPerObject + 1)).isVoid());
    EXPECT_TRUE (parseJsonSafely (objectOfKeys (160'000)).isVoid());

    // Many narrow objects of distinct keys: the whole text's count decides.
    std::string many = "[";
    // Each object has 64 keys, and the loop runs while i * 64 <= maxJsonKeys. The total, 64 times
    // (maxJsonKeys / 64 rounded down, plus one), is therefore always above maxJsonKeys. For
    // example, a bound of 1000 gives 16 objects and 1024 keys.
    for (int i = 0; i * 64 <= maxJsonKeys; ++i)
        many += (i > 0 ? "," : "") + objectOfKeys (64, "p" + std::to_string (i) + "_");
    EXPECT_TRUE (parseJsonSafely (many + "]").isVoid());
}

TEST (ParseJsonSafely, ReadsOrdinaryJson)
{
    const auto value = parseJsonSafely (R"({"a":[1,-2.5,"x",null,true],"b":{"c":"q"}})");

    ASSERT_TRUE (JsonValues::isObject (value));
    EXPECT_EQ ((int) value["a"][0], 1);
    EXPECT_EQ ((double) value["a"][1], -2.5);
    EXPECT_EQ (value["b"]["c"].toString(), "q");
}

TEST (ParseJsonSafely, RefusesNestingPastTheBoundWithoutCrashing)
{
    // A depth of maxJsonDepth is read and one more is refused. A depth of 100,000 must also come
    // back void.
    EXPECT_TRUE (parseJsonSafely (nested (maxJsonDepth)).isArray());
    EXPECT_TRUE (parseJsonSafely (nested (maxJsonDepth + 1)).isVoid());
    EXPECT_TRUE (parseJsonSafely (nested (100'000)).isVoid());

    // Brackets inside strings are text, not nesting.
    const auto inString = "[\"" + std::string (100'000, '[') + "\"]";
    EXPECT_TRUE (parseJsonSafely (inString).isArray());
}

TEST (ParseJsonSafely, RefusesWhatJucesParserWouldMisread)
{
    const char* refused[] = {
        "[-",            // the parser would read past the end of the text
        "[- ",
        "{\"a\":-}",
        "[- 5]",
        "",
        "{\"a\":",
    };

    for (auto text : refused)
        EXPECT_TRUE (parseJsonSafely (text).isVoid()) << text;

    // A stray continuation byte (0xA2) would read as a quote to JUCE's decoder.
    const char strayByte[] = { '[', '"', 'a', '"', ',', '\xa2', ']', 0 };
    // The trailing 0 ends the char array, so the UTF-8 pointer reads a zero-ended text.
    EXPECT_TRUE (parseJsonSafely (juce::String (juce::CharPointer_UTF8 (strayByte))).isVoid());

    // Well-formed non-ASCII text is fine.
    EXPECT_EQ (parseJsonSafely (juce::String::fromUTF8 ("[\"caf\xc3\xa9\"]"))[0].toString(),
               juce::String::fromUTF8 ("caf\xc3\xa9"));
}

TEST (ParseJsonSafely, ReadsNumbersTooLongForJucesReaders)
{
    // Each expected value is the nearest double. The 24-digit integers lose their low digits. 2^63
    // is one past the int64 range, so it is read as a double. Exponents beyond double range give
    // infinity or zero, and an exponent padded with many zeros still means 2.
    const std::pair<const char*, double> cases[] = {
        { "[123456789012345678901234]", 1.2345678901234568e23 },
        { "[-123456789012345678901234.5]", -1.2345678901234568e23 },
        { "[9223372036854775808]", 9223372036854775808.0 },
        { "[1e99999999999]", std::numeric_limits<double>::infinity() },
        { "[1e-99999999999]", 0.0 },
        { "[1e0000000000000000000000002]", 100.0 },
        { "[0e1234567890123]", 0.0 },
        { "[1e2]", 100.0 },
    };

    for (const auto& [text, expected] : cases)
        EXPECT_DOUBLE_EQ ((double) parseJsonSafely (text)[0], expected) << text;

    // A respelt number cannot run into the text after it and become long again.
    EXPECT_TRUE (parseJsonSafely ("[0e999999999999999e99999994941]").isVoid());
    EXPECT_TRUE (parseJsonSafely ("[123456789012345678901234e9999999999e99999994941]").isVoid());

    // The largest 64-bit integer is still read exactly, as an integer.
    EXPECT_EQ ((juce::int64) parseJsonSafely ("[9223372036854775807]")[0], std::numeric_limits<juce::int64>::max());

    // Digits inside strings are left alone.
    EXPECT_EQ (parseJsonSafely ("[\"123456789012345678901234\"]")[0].toString(), "123456789012345678901234");
}

TEST (JsonValues, ConvertsLikeVarButSaturates)
{
    const auto values = parseJsonSafely (R"([1e10, -1e10, 4294967301, 16.9, -3.7, "5", " 12abc", "3840.9", "abc",
                                             "99999999999999999999", "-99999999999999999999", true, null, {}, []])");
    // Doubles truncate toward zero (16.9 to 16, -3.7 to -3). Strings read their leading number ("
    // 12abc" to 12, "abc" to 0), and true gives 1. Out-of-range values saturate instead of
    // wrapping: toInt32 of 4294967301, which is 2^32 + 5, gives INT32_MAX, not 5.
    const int64_t int64s[] = { 10'000'000'000, -10'000'000'000, 4'294'967'301, 16, -3, 5, 12, 3840, 0,
                               std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::min(), 1, 0, 0, 0 };
    const int32_t int32s[] = { std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min(),
                               std::numeric_limits<int32_t>::max(), 16, -3, 5, 12, 3840, 0,
                               std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min(), 1, 0, 0, 0 };

    // Keeps the index pairing with both tables valid.
    ASSERT_EQ (values.size(), 15);

    for (int i = 0; i < values.size(); ++i)
    {
        EXPECT_EQ (JsonValues::toInt64 (values[i]), int64s[i]) << i;
        EXPECT_EQ (JsonValues::toInt32 (values[i]), int32s[i]) << i;
    }

    // 1e400 is beyond double range, and toInt64 still saturates it to the largest int64.
    EXPECT_EQ (JsonValues::toInt64 (parseJsonSafely ("[1e400]")[0]), std::numeric_limits<int64_t>::max());
}

TEST (JsonValues, ReadsTextAsTheNumberItBeginsWith)
{
    // Text converts by its leading number after optional spaces and sign. "NaN", empty and
    // non-numeric text give 0, while "-inf" and overflow give infinities.
    const std::pair<const char*, double> cases[] = {
        { "1.5", 1.5 },    { " 2x", 2.0 },        { "abc", 0.0 },       { "NaN", 0.0 },
        { "-inf", -std::numeric_limits<double>::infinity() },            { "1e99999999999", std::numeric_limits<double>::infinity() },
        { "", 0.0 },       { "+4", 4.0 },
    };

    for (const auto& [text, expected] : cases)
        EXPECT_DOUBLE_EQ (JsonValues::toDouble (juce::var (text)), expected) << text;
}

TEST (JsonValues, ReadsTruth)
{
    const auto values = parseJsonSafely (R"([true, false, 0, 2, 0.5, "yes", "TRUE", "1", "0", "no", "", null, {}, [], "4294967296"])");
    // Numbers are true when non-zero, 0.5 included. Among the strings only "0", "no" and "" are
    // false. "4294967296" is 2^32 and stays true, so it is not cut to 32 bits. null is false, and
    // empty objects and arrays are true.
    const bool expected[] = { true, false, false, true, true, true, true, true, false, false, false, false, true, true, true };

    ASSERT_EQ (values.size(), 15);

    for (int i = 0; i < values.size(); ++i)
        EXPECT_EQ (JsonValues::toBool (values[i]), expected[i]) << i;
}

TEST (JsonValues, TellsObjectsFromArraysAndSeesNullKeys)
{
    const auto value = parseJsonSafely (R"({"present":null,"list":[]})");

    EXPECT_TRUE (JsonValues::isObject (value));
    EXPECT_FALSE (JsonValues::isObject (value["list"]));
    EXPECT_TRUE (JsonValues::has (value, "present"));
    EXPECT_FALSE (JsonValues::has (value, "absent"));
    // has and get see only an object's own keys: an array has no "length", and getting a key from
    // it yields void.
    EXPECT_FALSE (JsonValues::has (value["list"], "length"));
    EXPECT_TRUE (JsonValues::get (value["list"], "x").isVoid());
}
