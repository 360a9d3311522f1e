#include "JsonReading.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

namespace
{
bool isDigit (char c) noexcept { return c >= '0' && c <= '9'; }

/** JUCE decodes a malformed UTF-8 sequence (a stray continuation byte, a cut
    sequence, an over-long form) as a low code point, so such bytes could read as
    quotes, brackets or digits to its parser but not to a byte scan. Text with
    them is not JSON; well-formed sequences always decode to 0x80 or above. */
bool hasOnlyWellFormedSequences (const char* text) noexcept
{
    auto p = reinterpret_cast<const uint8_t*> (text);

    while (*p != 0)
    {
        const uint8_t lead = *p++;

        if (lead < 0x80)
            continue;

        int extraBytes = 0;
        uint32_t codePoint = 0, smallest = 0;

        if ((lead & 0xe0) == 0xc0)      { extraBytes = 1; codePoint = lead & 0x1fu; smallest = 0x80; }
        else if ((lead & 0xf0) == 0xe0) { extraBytes = 2; codePoint = lead & 0x0fu; smallest = 0x800; }
        else if ((lead & 0xf8) == 0xf0) { extraBytes = 3; codePoint = lead & 0x07u; smallest = 0x10000; }
        else return false;

        for (int i = 0; i < extraBytes; ++i, ++p)
        {
            if ((*p & 0xc0) != 0x80)
                return false;

            codePoint = (codePoint << 6) | (*p & 0x3fu);
        }

        if (codePoint < smallest)
            return false;
    }

    return true;
}

/** One number as JUCE's readers see it: digits, an optional fraction and an
    optional exponent. */
struct NumberSpan
{
    const char* intBegin = nullptr;
    const char* intEnd = nullptr;
    const char* fractionBegin = nullptr;
    const char* fractionEnd = nullptr;
    bool negativeExponent = false;
    const char* exponentBegin = nullptr;
    const char* exponentEnd = nullptr;
    const char* end = nullptr;
};

const char* skipDigits (const char* p) noexcept
{
    while (isDigit (*p))
        ++p;

    return p;
}

/** Reads the number starting at p (a digit or a point); an exponent counts only
    after at least one digit and when digits follow its letter. */
NumberSpan scanNumber (const char* p) noexcept
{
    NumberSpan span;
    span.intBegin = p;
    span.intEnd = skipDigits (p);
    span.fractionBegin = span.fractionEnd = span.intEnd;

    if (*span.intEnd == '.')
    {
        span.fractionBegin = span.intEnd + 1;
        span.fractionEnd = skipDigits (span.fractionBegin);
    }

    span.end = span.fractionEnd;
    span.exponentBegin = span.exponentEnd = span.end;

    const bool hasDigits = span.intEnd > span.intBegin || span.fractionEnd > span.fractionBegin;

    if (hasDigits && (*span.end == 'e' || *span.end == 'E'))
    {
        auto q = span.end + 1;
        const bool negative = *q == '-';

        if (*q == '-' || *q == '+')
            ++q;

        if (isDigit (*q))
        {
            span.negativeExponent = negative;
            span.exponentBegin = q;
            span.exponentEnd = skipDigits (q);
            span.end = span.exponentEnd;
        }
    }

    return span;
}

const char* skipZeros (const char* p, const char* end) noexcept
{
    while (p < end && *p == '0')
        ++p;

    return p;
}

/** JUCE's JSON parser gathers a number's whole digits in a 64-bit integer and
    its double reader gathers the exponent in an int, both without overflow
    checks; a number past either limit is respelt before it reaches them. */
bool needsRespelling (const NumberSpan& span) noexcept
{
    const auto intDigits = skipZeros (span.intBegin, span.intEnd);
    const auto numIntDigits = span.intEnd - intDigits;
    const auto numExponentDigits = span.exponentEnd - skipZeros (span.exponentBegin, span.exponentEnd);
    const std::string largestInt64 = "9223372036854775807";

    if (numIntDigits > 19 || numExponentDigits > 9)
        return true;

    return numIntDigits == 19 && std::string (intDigits, span.intEnd) > largestInt64;
}

/** The same number as one leading digit, at most 17 more and a small exponent:
    "d.ddde-12". Past 999 either way it is infinite or zero to any double reader.
    It always ends in its exponent, so text after it cannot lengthen it. */
std::string respell (const NumberSpan& span)
{
    const auto digits = std::string (span.intBegin, span.intEnd) + std::string (span.fractionBegin, span.fractionEnd);
    const auto first = digits.find_first_not_of ('0');

    if (first == std::string::npos)
        return "0e0";

    constexpr int64_t exponentCeiling = 1'000'000'000'000;
    int64_t exponent = 0;

    for (auto p = span.exponentBegin; p < span.exponentEnd; ++p)
        exponent = std::min (exponent * 10 + (*p - '0'), exponentCeiling);

    const auto pointPosition = (int64_t) (span.intEnd - span.intBegin);
    const auto decimalExponent = std::clamp (pointPosition - 1 - (int64_t) first + (span.negativeExponent ? -exponent : exponent),
                                             (int64_t) -999, (int64_t) 999);

    auto spelt = digits.substr (first, 1);
    const auto rest = digits.substr (first + 1, 17);

    if (! rest.empty())
        spelt += "." + rest;

    return spelt + "e" + std::to_string (decimalExponent);
}

/** Walks the text as JUCE's parser will see it (strings in either quote, the
    brackets outside them, numbers). Answers false when the text must not reach
    the parser: nested deeper than maxJsonDepth, or a minus sign without a digit
    after it (the parser would read past the end of "[-"). When a number needs
    respelling, respelt receives a copy of the whole text with it respelt. */
bool screenJson (const char* text, std::optional<std::string>& respelt)
{
    const char* copiedUpTo = text;
    int depth = 0;
    auto p = text;

    while (*p != 0)
    {
        const char c = *p;

        if (c == '"' || c == '\'')
        {
            for (++p; *p != 0 && *p != c; ++p)
                if (*p == '\\' && p[1] != 0)
                    ++p;

            if (*p != 0)
                ++p;

            continue;
        }

        if (isDigit (c))
        {
            const auto number = scanNumber (p);

            if (needsRespelling (number))
            {
                if (! respelt)
                    respelt.emplace();

                respelt->append (copiedUpTo, p);
                respelt->append (respell (number));
                copiedUpTo = number.end;
            }

            p = number.end;
            continue;
        }

        if (c == '{' || c == '[')
        {
            if (++depth > maxJsonDepth)
                return false;
        }
        else if (c == '}' || c == ']')
        {
            depth = std::max (depth - 1, 0);
        }
        else if (c == '-' && ! isDigit (p[1]))
        {
            return false;
        }

        ++p;
    }

    if (respelt)
        respelt->append (copiedUpTo, p);

    return true;
}

constexpr auto int64Ceiling = (uint64_t) std::numeric_limits<int64_t>::max() + 1;

/** The whole number a text begins with (after white space, an optional minus),
    saturating where JUCE's String::getLargeIntValue would wrap. */
int64_t leadingWholeNumber (const juce::String& text)
{
    auto p = text.getCharPointer().findEndOfWhitespace();
    const bool negative = *p == '-';

    if (negative)
        ++p;

    uint64_t magnitude = 0;

    while (p.isDigit())
    {
        const auto digit = (uint64_t) (p.getAndAdvance() - '0');
        magnitude = magnitude > (int64Ceiling - digit) / 10 ? int64Ceiling : magnitude * 10 + digit;
    }

    if (negative)
        return magnitude >= int64Ceiling ? std::numeric_limits<int64_t>::min() : -(int64_t) magnitude;

    return magnitude >= int64Ceiling ? std::numeric_limits<int64_t>::max() : (int64_t) magnitude;
}

/** The number a text begins with, as JUCE's String::getDoubleValue reads it,
    with an over-long exponent respelt first. */
double leadingNumber (const juce::String& text)
{
    const auto start = text.getCharPointer().findEndOfWhitespace().getAddress();
    auto p = start;

    if (*p == '-' || *p == '+')
        ++p;

    const auto number = scanNumber (p);

    if (! needsRespelling (number))
        return text.getDoubleValue();

    const auto spelt = std::string (start, p) + respell (number);
    return juce::String (juce::CharPointer_UTF8 (spelt.c_str())).getDoubleValue();
}

int64_t saturatingInt64 (double value) noexcept
{
    constexpr double twoToThe63 = 9223372036854775808.0;

    if (std::isnan (value))
        return 0;

    if (value >= twoToThe63)
        return std::numeric_limits<int64_t>::max();

    if (value <= -twoToThe63)
        return std::numeric_limits<int64_t>::min();

    return (int64_t) value;
}
} // namespace

juce::var parseJsonSafely (const juce::String& text)
{
    const auto* bytes = text.toRawUTF8();

    if (! hasOnlyWellFormedSequences (bytes))
        return {};

    std::optional<std::string> respelt;

    if (! screenJson (bytes, respelt))
        return {};

    juce::var result;
    const auto parsed = respelt ? juce::JSON::parse (juce::String (juce::CharPointer_UTF8 (respelt->c_str())), result)
                                : juce::JSON::parse (text, result);

    return parsed.wasOk() ? result : juce::var();
}

namespace JsonValues
{
bool isObject (const juce::var& value)
{
    return value.getDynamicObject() != nullptr;
}

bool has (const juce::var& value, const char* key)
{
    auto* object = value.getDynamicObject();
    return object != nullptr && object->hasProperty (key);
}

juce::var get (const juce::var& value, const char* key)
{
    if (auto* object = value.getDynamicObject())
        return object->getProperty (key);

    return {};
}

int64_t toInt64 (const juce::var& value)
{
    if (value.isString())
        return leadingWholeNumber (value.toString());

    if (value.isDouble())
        return saturatingInt64 ((double) value);

    return (juce::int64) value;
}

int32_t toInt32 (const juce::var& value)
{
    return (int32_t) std::clamp (toInt64 (value),
                                 (int64_t) std::numeric_limits<int32_t>::min(),
                                 (int64_t) std::numeric_limits<int32_t>::max());
}

double toDouble (const juce::var& value)
{
    const auto number = value.isString() ? leadingNumber (value.toString()) : (double) value;
    return std::isnan (number) ? 0.0 : number;
}

bool toBool (const juce::var& value)
{
    if (! value.isString())
        return (bool) value;

    const auto text = value.toString().trim();
    return leadingWholeNumber (text) != 0 || text.equalsIgnoreCase ("true") || text.equalsIgnoreCase ("yes");
}
} // namespace JsonValues
