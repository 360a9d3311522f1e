/*
 * Checks the saved-state format SavedState writes and reads: the magic text CADENZIUM1, a zero
 * byte, the message's UTF-8 bytes and a closing zero byte. The helpers turn a MemoryBlock into a
 * std::string, so whole byte runs with their zeros compare at once, and pass a std::string back to
 * read with its exact size. The cases pin how read treats a missing end zero, bytes after it, a
 * wrong or shifted magic, and a message longer than maxSongJsonBytes.
 */
#include "processor/SavedState.h"

#include "song/JsonReading.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
std::string bytesOf (const juce::MemoryBlock& block)
{
    // Built from pointer and size rather than as a zero-ended text, so the zero bytes after the
    // magic and after the message stay in the comparison.
    return { static_cast<const char*> (block.getData()), block.getSize() };
}

std::optional<juce::String> readBytes (const std::string& bytes)
{
    // The size is passed because the test strings hold zero bytes inside them.
    return SavedState::read (bytes.data(), (int) bytes.size());
}
} // namespace

TEST (SavedState, WritesTheMagicAndTheMessageEachEndedByAZeroByte)
{
    juce::MemoryBlock block;
    SavedState::write (block, {});
    // An empty message still gets both zeros: 10 magic bytes plus two zeros make 12.
    EXPECT_EQ (bytesOf (block), std::string ("CADENZIUM1\0\0", 12));

    const auto message = juce::String::fromUTF8 (u8"{\"len\":1920,\"title\":\"Caf\u00e9 \u266a\"}");
    SavedState::write (block, message);
    const std::string text = message.toStdString();
    EXPECT_EQ (bytesOf (block), std::string ("CADENZIUM1\0", 11) + text + std::string (1, '\0'));
    // Size counts UTF-8 bytes, not characters: the accented letter and the note sign take several
    // bytes each.
    EXPECT_EQ (block.getSize(), text.size() + 12);
}

TEST (SavedState, ReplacesWhatTheBlockHeldBefore)
{
    // A 500-byte zeroed block shows that write resizes rather than overwriting a prefix.
    juce::MemoryBlock block (500, true);
    SavedState::write (block, "{}");
    EXPECT_EQ (bytesOf (block), std::string ("CADENZIUM1\0{}\0", 14));
}

TEST (SavedState, ReadsBackWhatItWrote)
{
    const auto message = juce::String::fromUTF8 (u8"{\"parts\":[],\"name\":\"\u00e9t\u00e9\"}");
    juce::MemoryBlock block;
    SavedState::write (block, message);
    EXPECT_EQ (SavedState::read (block.getData(), (int) block.getSize()), message);
}

TEST (SavedState, ReadsTextsUpToTheirZeroByteOrTheEndOfTheData)
{
    // The message runs to the first zero after the magic, or to the end of the data, and later
    // bytes are ignored. The magic alone, with or without its zero, gives an empty string. A
    // lower-case magic, a magic with no zero after it, a short magic, a magic not at offset 0, and
    // empty data all give nullopt.
    const std::pair<std::string, std::optional<juce::String>> cases[] = {
        { std::string ("CADENZIUM1\0abc\0", 15), juce::String ("abc") },
        { std::string ("CADENZIUM1\0abc", 14), juce::String ("abc") },
        { std::string ("CADENZIUM1\0abc\0xyz", 18), juce::String ("abc") },
        { std::string ("CADENZIUM1\0", 11), juce::String() },
        { std::string ("CADENZIUM1"), juce::String() },
        { std::string ("cadenzium1\0abc\0", 15), std::nullopt },
        { std::string ("CADENZIUM1abc\0", 14), std::nullopt },
        { std::string ("CADENZIUM\0abc\0", 14), std::nullopt },
        { std::string ("\0CADENZIUM1\0abc\0", 16), std::nullopt },
        { std::string(), std::nullopt },
    };

    for (const auto& [bytes, expected] : cases)
        EXPECT_EQ (readBytes (bytes), expected) << juce::String (bytes.data(), bytes.size()).quoted();
}

TEST (SavedState, LeavesASongLongerThanAnySongMessageUnread)
{
    const std::string magic ("CADENZIUM1\0", 11);

    // Exactly maxSongJsonBytes is read whole. One byte more is refused whether or not an end zero
    // follows.
    EXPECT_EQ (readBytes (magic + std::string (maxSongJsonBytes, ' ') + std::string (1, '\0'))->length(), (int) maxSongJsonBytes);
    EXPECT_EQ (readBytes (magic + std::string (maxSongJsonBytes + 1, ' ') + std::string (1, '\0')), std::nullopt);
    EXPECT_EQ (readBytes (magic + std::string (maxSongJsonBytes + 1, ' ')), std::nullopt);
}
