#include "song/JsonReading.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

namespace
{
bool isDigit (char c) noexcept { return c >= '0' && c <= '9'; }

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
    constexpr char largestInt64[] = "9223372036854775807";

    if (numIntDigits > 19 || numExponentDigits > 9)
        return true;

    // Compared in place: a string made for every number of a long song costs as much as reading it.
    return numIntDigits == 19 && std::memcmp (intDigits, largestInt64, 19) > 0;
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

/** Steps over one well-formed UTF-8 sequence of two to four bytes at p. JUCE
    decodes a malformed one (a stray continuation byte, a cut sequence, an
    over-long form) as a low code point, which could read as a quote or a
    backslash to its parser; well-formed sequences always decode to 0x80 or above. */
bool skipMultiByteSequence (const char*& p) noexcept
{
    const auto lead = (uint8_t) *p++;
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

    return codePoint >= smallest;
}

bool isHexDigit (char c) noexcept
{
    return isDigit (c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

/** One pass over an outside text as JSON.parse reads it, before JUCE's parser
    may see it: the text must be one standard JSON value, within the bounds. */
class JsonScreen
{
public:
    JsonScreen (const char* textToRead, const JsonBounds& boundsToKeep) noexcept
        : text (textToRead), p (textToRead), bounds (boundsToKeep) {}

    /** True when the whole text is one JSON value within the bounds. When a number
        needs respelling, respelt receives a copy of the whole text with it respelt. */
    bool read (std::optional<std::string>& respelt)
    {
        enum class Next { value, member, afterValue };
        auto next = Next::value;

        for (;;)
        {
            skipSpace();

            if (next == Next::value)
            {
                if (++values > bounds.maxValues)
                    return false;

                if (*p == '{' || *p == '[')
                {
                    const bool isObject = *p++ == '{';

                    if (depth == maxJsonDepth)
                        return false;

                    levels[(size_t) depth++] = { isObject, 0 };
                    skipSpace();

                    if (*p == (isObject ? '}' : ']'))
                    {
                        ++p;
                        --depth;
                        next = Next::afterValue;
                    }
                    else
                    {
                        next = isObject ? Next::member : Next::value;
                    }
                }
                else if (! scalar (respelt))
                {
                    return false;
                }
                else
                {
                    next = Next::afterValue;
                }
            }
            else if (next == Next::member)
            {
                if (! key())
                    return false;

                skipSpace();

                if (*p++ != ':')
                    return false;

                next = Next::value;
            }
            else if (depth == 0)
            {
                break;
            }
            else
            {
                const bool inObject = levels[(size_t) depth - 1].isObject;

                if (*p == ',')
                    next = inObject ? Next::member : Next::value;
                else if (*p == (inObject ? '}' : ']'))
                    --depth;
                else
                    return false;

                ++p;
            }
        }

        // Nothing but white space may follow the value.
        if (*p != 0)
            return false;

        if (respelt)
            respelt->append (copiedUpTo, p);

        return true;
    }

private:
    struct Level
    {
        bool isObject = false;
        int keys = 0;
    };

    /** JSON's white space only: space, tab, line feed and carriage return. */
    void skipSpace() noexcept
    {
        while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')
            ++p;
    }

    bool scalar (std::optional<std::string>& respelt)
    {
        switch (*p)
        {
            case '"': return string();
            case 't': return word ("true");
            case 'f': return word ("false");
            case 'n': return word ("null");
            case '-': ++p; return isDigit (*p) && number (respelt);
            default:  return isDigit (*p) && number (respelt);
        }
    }

    bool word (const char* expected) noexcept
    {
        const auto length = std::strlen (expected);

        if (std::strncmp (p, expected, length) != 0)
            return false;

        p += length;
        return true;
    }

    /** Digits without a leading zero, a fraction with digits, an exponent with digits. */
    bool number (std::optional<std::string>& respelt)
    {
        const auto span = scanNumber (p);
        const bool hasPoint = span.fractionBegin != span.intEnd;

        if ((*span.intBegin == '0' && span.intEnd - span.intBegin > 1) || (hasPoint && span.fractionEnd == span.fractionBegin))
            return false;

        if (needsRespelling (span))
        {
            if (! respelt)
                respelt.emplace();

            respelt->append (copiedUpTo, p);
            respelt->append (respell (span));
            copiedUpTo = span.end;
        }

        p = span.end;
        return true;
    }

    bool key()
    {
        auto& level = levels[(size_t) depth - 1];

        if (*p != '"' || ++level.keys > bounds.maxKeysPerObject || ++keys > bounds.maxKeys)
            return false;

        return string();
    }

    /** A string in double quotes: no control characters, only JSON's escapes,
        and well-formed UTF-8. */
    bool string() noexcept
    {
        for (++p;;)
        {
            const auto c = (uint8_t) *p;

            if (c == '"')
            {
                ++p;
                return true;
            }

            if (c == '\\')
            {
                const auto escaped = *++p;

                if (escaped == 'u')
                {
                    for (int i = 1; i <= 4; ++i)
                        if (! isHexDigit (p[i]))
                            return false;

                    p += 5;
                }
                else if (escaped != 0 && std::strchr ("\"\\/bfnrt", escaped) != nullptr)
                {
                    ++p;
                }
                else
                {
                    return false;
                }
            }
            else if (c < 0x20)
            {
                return false;
            }
            else if (c < 0x80)
            {
                ++p;
            }
            else if (! skipMultiByteSequence (p))
            {
                return false;
            }
        }
    }

    const char* const text;
    const char* p;
    const char* copiedUpTo = text;
    const JsonBounds& bounds;
    std::array<Level, maxJsonDepth> levels {};
    int depth = 0;
    int64_t values = 0;
    int keys = 0;
};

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

juce::var parseJsonSafely (const juce::String& text, const JsonBounds& bounds)
{
    // The text's own bytes: JUCE's String keeps UTF-8, so this neither copies nor decodes.
    const auto* bytes = text.toRawUTF8();

    if (std::strlen (bytes) > bounds.maxBytes)
        return {};

    std::optional<std::string> respelt;

    if (! JsonScreen (bytes, bounds).read (respelt))
        return {};

    const auto checked = respelt ? juce::String (juce::CharPointer_UTF8 (respelt->c_str())) : text;
    const auto first = *checked.getCharPointer().findEndOfWhitespace();

    // JUCE's parse of a whole text takes objects and arrays only; a lone value is read apart.
    if (first != '{' && first != '[')
        return juce::JSON::fromString (checked);

    juce::var result;
    return juce::JSON::parse (checked, result).wasOk() ? result : juce::var();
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
