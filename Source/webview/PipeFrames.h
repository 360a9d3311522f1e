#pragma once

// What the editor and its page window program say to each other over their pipe:
// frames of one kind byte, a 32-bit little-endian length and that many bytes. Plain
// C++ (no JUCE, no GTK) so both programs share it.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace PipeFrames
{
/** The page's one origin: a scheme of the page window's own, registered as secure. */
constexpr const char* pageScheme = "cadenzium";
constexpr const char* pageRoot = "cadenzium://app/";

// From the editor to the page window.
constexpr char userScript = 'U';      // script run at the start of every document
constexpr char load = 'L';            // address to show (under pageRoot)
constexpr char resource = 'A';        // id, found (1 byte), MIME type, '\0', bytes
constexpr char evaluate = 'E';        // page number (0: whatever page is shown), script
constexpr char testCall = 'T';        // id, body of an async function run in the page
constexpr char startDrag = 'D';       // id, file path: drag it with the held button

// From the page window to the editor.
constexpr char windowId = 'W';        // the XEmbed plug's window, 8 bytes
constexpr char newPage = 'N';         // page number of the document just shown
constexpr char pageMessage = 'P';     // page number, text the page emitted
constexpr char resourceRequest = 'Q'; // id, path below the origin
constexpr char testResult = 'R';      // id, ok (1 byte), JSON of the value or the error
constexpr char dragResult = 'G';      // id, started (1 byte), why not

constexpr std::size_t headerSize = 5;

inline void appendU32 (std::string& out, std::uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out += static_cast<char> ((value >> shift) & 0xff);
}

inline void appendU64 (std::string& out, std::uint64_t value)
{
    appendU32 (out, static_cast<std::uint32_t> (value));
    appendU32 (out, static_cast<std::uint32_t> (value >> 32));
}

/** The number at the start of text (0 when it is too short). */
inline std::uint32_t readU32 (std::string_view text)
{
    if (text.size() < 4)
        return 0;
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char> (text[static_cast<std::size_t> (i)]);
    return value;
}

inline std::uint64_t readU64 (std::string_view text)
{
    if (text.size() < 8)
        return 0;
    return readU32 (text) | (static_cast<std::uint64_t> (readU32 (text.substr (4))) << 32);
}

/** Text after the first 4 bytes (empty when there are fewer). */
inline std::string_view afterU32 (std::string_view text)
{
    return text.size() < 4 ? std::string_view() : text.substr (4);
}

/** A body part that starts with a flag byte (1 yes, 0 no) followed by text: how
    answers say whether they succeeded. */
inline std::string flagged (bool flag, std::string_view text)
{
    std::string out (1, flag ? '\1' : '\0');
    out.append (text.data(), text.size());
    return out;
}

struct Flagged
{
    bool flag = false;
    std::string_view text;
};

/** The flag and the text of a flagged body part; an empty one is a no. */
inline Flagged readFlagged (std::string_view body)
{
    if (body.empty())
        return {};
    return { body[0] == '\1', body.substr (1) };
}

/** One whole frame, ready to write. */
inline std::string encode (char kind, std::string_view body)
{
    std::string frame;
    frame.reserve (headerSize + body.size());
    frame += kind;
    appendU32 (frame, static_cast<std::uint32_t> (body.size()));
    frame.append (body.data(), body.size());
    return frame;
}

/** A frame whose body starts with a 32-bit number. */
inline std::string encode (char kind, std::uint32_t number, std::string_view rest)
{
    std::string body;
    body.reserve (4 + rest.size());
    appendU32 (body, number);
    body.append (rest.data(), rest.size());
    return encode (kind, body);
}

/** Cuts a byte stream into frames. A frame longer than the limit is skipped whole
    (its bytes are read and dropped, never held), so one oversized message costs no
    memory and the frames after it still arrive. */
class Reader
{
public:
    using Handler = std::function<void (char kind, std::string body)>;

    Reader (std::size_t longestBody, Handler handlerToUse)
        : limit (longestBody), handler (std::move (handlerToUse)) {}

    void feed (const char* data, std::size_t size)
    {
        while (size > 0)
        {
            if (header.size() < headerSize)
            {
                const auto take = std::min (size, headerSize - header.size());
                header.append (data, take);
                data += take;
                size -= take;
                if (header.size() == headerSize)
                    startBody();
                continue;
            }

            const auto take = std::min (size, remaining);
            if (! skipping)
                body.append (data, take);
            data += take;
            size -= take;
            remaining -= take;
            if (remaining == 0)
                finishBody();
        }
    }

    /** Frames skipped for being too long so far. */
    std::size_t skippedFrames() const { return skipped; }

private:
    void startBody()
    {
        remaining = readU32 (std::string_view (header).substr (1));
        skipping = remaining > limit;
        if (skipping)
            ++skipped;
        else
            body.reserve (remaining);
        if (remaining == 0)
            finishBody();
    }

    void finishBody()
    {
        const char kind = header[0];
        header.clear();
        if (! skipping)
            handler (kind, std::move (body));
        body = std::string();
        skipping = false;
    }

    const std::size_t limit;
    Handler handler;
    std::string header;
    std::string body;
    std::size_t remaining = 0;
    bool skipping = false;
    std::size_t skipped = 0;
};
} // namespace PipeFrames
