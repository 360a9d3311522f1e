/*
 * Tests the editor's helpers for files and addresses: file-name cleaning, strict base64 reading,
 * which addresses may be opened, creating and judging a private folder, and reading a picked kit
 * file. Each test checks a table of inputs against expected answers, and the file tests work in a
 * temporary folder they delete at the end. NoDescriptorsLeft lowers the descriptor limit for one
 * scope, so the kit reader can be shown to refuse a file it cannot open.
 */
#include "editor/PluginEditor.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

TEST (SafeFileName, KeepsOnlyPlainNameCharactersAndFallsBackForEmptyOrHiddenNames)
{
    // Characters such as '/', ':', '?', '\\' and non-ASCII letters are dropped, and spaces at
    // either end are trimmed. A name that ends up empty or starting with '.' gets the fallback,
    // which is why "../x" (cleaned to "..x") falls back while "a/../../x.mid" keeps its dots as
    // "a....x.mid".
    const std::vector<std::pair<juce::String, juce::String>> cases {
        { "Night Drive - Bass.mid", "Night Drive - Bass.mid" },
        { "a/b:c?.mid", "abc.mid" },
        { "  x  ", "x" },
        { ".mid", "Cadenzium.mid" },
        { "///", "Cadenzium.mid" },
        { "", "Cadenzium.mid" },
        { "../x", "Cadenzium.mid" },
        { "../../etc/passwd", "Cadenzium.mid" },
        { "a/../../x.mid", "a....x.mid" },
        { "/tmp/evil.mid", "tmpevil.mid" },
        { "..", "Cadenzium.mid" },
        { juce::CharPointer_UTF8 ("\xc3\x89t\xc3\xa9.mid"), "t.mid" },
        { "C:\\Users\\a.mid", "CUsersa.mid" },
    };
    for (const auto& [name, cleaned] : cases)
        EXPECT_EQ (safeFileName (name), cleaned) << name;
}

TEST (SafeFileName, CutsLongNamesTo120Characters)
{
    // 126 + 4 = 130 characters are cut to the first 120, which loses the extension entirely.
    const auto name = juce::String::repeatedString ("a", 126) + ".mid";
    EXPECT_EQ (safeFileName (name), juce::String::repeatedString ("a", 120));
}

TEST (ReadBase64, ReadsOnlyStrictGroupsOfFour)
{
    struct Case { const char* text; std::optional<std::vector<int>> bytes; };
    // "+/+/" is 62, 63, 62, 63, which as bits gives 11111011 11111111 10111111, the bytes fb ff
    // bf. Padding may end any group of four, but whitespace, a stray '=', an unknown character or
    // a length that is not a multiple of four refuses the whole text.
    const std::vector<Case> cases {
        { "", std::vector<int> {} },
        { "QQ==", std::vector<int> { 0x41 } },
        { "QUI=", std::vector<int> { 0x41, 0x42 } },
        { "QUJD", std::vector<int> { 0x41, 0x42, 0x43 } },
        { "QQ==QUJD", std::vector<int> { 0x41, 0x41, 0x42, 0x43 } }, // padding mid-text
        { "+/+/", std::vector<int> { 0xfb, 0xff, 0xbf } },
        { "QQ=", std::nullopt },
        { "QUJ\nD", std::nullopt },
        { "QU JD", std::nullopt },
        { "Q===", std::nullopt },
        { "=QQQ", std::nullopt },
        { "QU-D", std::nullopt },
        { "QUJDQ", std::nullopt },
    };
    for (const auto& c : cases)
    {
        const auto read = readBase64 (c.text);
        ASSERT_EQ (read.has_value(), c.bytes.has_value()) << c.text;
        if (! read.has_value())
            continue;
        std::vector<int> bytes;
        for (size_t i = 0; i < read->getSize(); ++i)
            bytes.push_back ((unsigned char) (*read)[i]);
        EXPECT_EQ (bytes, *c.bytes) << c.text;
    }
}

TEST (IsOpenableAddress, TakesOnlyPlainHttpsAddresses)
{
    const std::vector<std::pair<juce::String, bool>> cases {
        { "https://example.com/page?a=1&b=2", true },
        { "HTTPS://example.com", false },
        { "http://example.com", false },
        { "file:///etc/passwd", false },
        { "https://", false },
        { "https:///etc", false },
        { "https://example.com/a b", false },
        { "https://example.com/\n--help", false },
        { "https://example.com/\t", false },
        { "https://example.com/" + juce::String::repeatedString ("a", 2048), false },
        { "https://example.com/$(id);`id`|x&y", true }, // harmless as one argument
    };
    for (const auto& [url, openable] : cases)
        EXPECT_EQ (isOpenableAddress (url), openable) << url;
}

TEST (PrivateFolderProblem, CreatesAnOwnerOnlyFolderAndNamesWhatIsWrongWithAnyOther)
{
    const juce::TemporaryFile temp;
    const auto base = temp.getFile();
    ASSERT_TRUE (base.createDirectory());

    const auto folder = base.getChildFile ("Cadenzium");
    // A missing folder is created, and no problem is reported.
    EXPECT_EQ (privateFolderProblem (folder), std::nullopt);
    struct stat info {};
    ASSERT_EQ (::stat (folder.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ (info.st_mode & 0777, 0700u);
    // The second call finds the folder already there with mode 0700 and accepts it.
    EXPECT_EQ (privateFolderProblem (folder), std::nullopt); // again, as it stands

    const auto shared = base.getChildFile ("shared");
    ASSERT_TRUE (shared.createDirectory());
    ::chmod (shared.getFullPathName().toRawUTF8(), 0755);
    const auto link = base.getChildFile ("link");
    ASSERT_TRUE (folder.createSymbolicLink (link, true));
    const auto file = base.getChildFile ("file");
    ASSERT_TRUE (file.replaceWithText ("x"));

    // Each problem is named in a sentence with the full path: open modes, a link, a plain file, or
    // a folder that could not be made under a file.
    const std::vector<std::pair<juce::File, juce::String>> cases {
        { shared, "other users may open the folder " + shared.getFullPathName() + " (its modes are 755)" },
        { link, link.getFullPathName() + " is a link, not a folder" },
        { file, file.getFullPathName() + " is not a folder" },
        { file.getChildFile ("below"), "the folder " + file.getChildFile ("below").getFullPathName() + " could not be made" },
    };
    for (const auto& [tried, problem] : cases)
        EXPECT_EQ (privateFolderProblem (tried), std::optional<juce::String> (problem)) << tried.getFullPathName();
    base.deleteRecursively();
}

namespace
{
// Writes size zero bytes with 'K' first. A 3-byte file is 0x4b 0x00 0x00, which in base64 is
// 010010 110000 000000 000000, or "SwAA", as the last check expects.
juce::File writeFile (const juce::File& folder, const juce::String& name, size_t size)
{
    const auto file = folder.getChildFile (name);
    juce::MemoryBlock bytes (size, true);
    if (size > 0)
        bytes[0] = 'K';
    file.replaceWithData (bytes.getData(), bytes.getSize());
    return file;
}
} // namespace

TEST (ReadPickedKit, AnswersNameAndBase64OnlyForKitFilesWithinTheirLimits)
{
    const juce::TemporaryFile temp;
    const auto folder = temp.getFile();
    ASSERT_TRUE (folder.createDirectory());
    const auto sub = folder.getChildFile ("Folder.mxgrp");
    ASSERT_TRUE (sub.createDirectory());

    struct Case { juce::File file; bool accepted; };
    // A .mxgrp file is taken up to 0x400000 = 4,194,304 bytes, and one byte more is refused. A
    // 5,000,000-byte .vstpreset is still taken, and the extension match ignores case. Empty files,
    // folders, missing files and other extensions are refused.
    const std::vector<Case> cases {
        { juce::File(), false },
        { writeFile (folder, "My Kit.mxgrp", 3), true },
        { writeFile (folder, "Loud.MXGRP", 3), true },
        { writeFile (folder, "Exact.mxgrp", 0x400000), true },
        { writeFile (folder, "Over.mxgrp", 0x400001), false },
        { writeFile (folder, "Preset.vstpreset", 5000000), true },
        { writeFile (folder, "Empty.mxgrp", 0), false },
        { writeFile (folder, "notes.txt", 3), false },
        { writeFile (folder, "noextension", 3), false },
        { sub, false },
        { folder.getChildFile ("Missing.mxgrp"), false },
    };
    for (const auto& c : cases)
    {
        const auto answer = readPickedKit (c.file);
        EXPECT_EQ (answer.isObject(), c.accepted) << c.file.getFullPathName();
        if (! c.accepted)
        {
            // A refusal is an empty string, never an object.
            EXPECT_EQ (answer, juce::var (juce::String()));
        }
    }

    const auto answer = readPickedKit (folder.getChildFile ("My Kit.mxgrp"));
    EXPECT_EQ (answer["name"], juce::var ("My Kit.mxgrp"));
    EXPECT_EQ (answer["data"], juce::var ("SwAA"));
    folder.deleteRecursively();
}

/** Lowers the process's limit of open descriptors to the lowest free one, so the next
    open fails for any user, root included, as in a host that has run out of them. */
class NoDescriptorsLeft
{
public:
    // open returns the lowest free descriptor, so after closing it and setting the soft limit to
    // that number, every free descriptor lies at or above the limit. For example, with 0 to 4 in
    // use the limit becomes 5 and the next open fails. Only the soft limit changes, so the
    // destructor can put back the saved one.
    NoDescriptorsLeft()
    {
        ::getrlimit (RLIMIT_NOFILE, &saved);
        const int lowestFree = ::open ("/dev/null", O_RDONLY | O_CLOEXEC);
        ::close (lowestFree);
        auto limit = saved;
        limit.rlim_cur = (rlim_t) lowestFree;
        ::setrlimit (RLIMIT_NOFILE, &limit);
    }
    ~NoDescriptorsLeft() { ::setrlimit (RLIMIT_NOFILE, &saved); }

private:
    rlimit saved {};
};

TEST (ReadPickedKit, RefusesAFileItCannotOpen)
{
    const juce::TemporaryFile temp;
    const auto folder = temp.getFile();
    ASSERT_TRUE (folder.createDirectory());
    const auto kit = writeFile (folder, "Kit.mxgrp", 10);
    {
        const NoDescriptorsLeft noDescriptors;
        // Confirms the limit really blocks opening before readPickedKit is judged.
        ASSERT_FALSE (juce::FileInputStream (kit).openedOk());
        EXPECT_EQ (readPickedKit (kit), juce::var (juce::String()));
    }
    // After the limit is restored the same file is accepted, so the refusal above came only from
    // the failed open.
    EXPECT_TRUE (readPickedKit (kit).isObject()); // the same file, once it can be opened
    folder.deleteRecursively();
}
