#include "editor/ChildPrograms.h"
#include "editor/EditorDesktop.h"
#include "helpers/MessagePump.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace
{
/** Children of this process that ended and were not waited for. */
int zombieChildren()
{
    int zombies = 0;
    for (const auto& entry : juce::File ("/proc").findChildFiles (juce::File::findDirectories, false))
    {
        const auto stat = entry.getChildFile ("stat").loadFileAsString();
        const auto fields = juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false), " ", "");
        if (fields.size() > 2 && fields[1] == "Z" && fields[2].getIntValue() == (int) ::getpid())
            ++zombies;
    }
    return zombies;
}

bool everyChildReaped()
{
    return pumpMessagesUntil ([] { return childProgramsNotYetReaped() == 0 && zombieChildren() == 0; });
}

/** What a child wrote to the pipe given as its standard output. */
std::string outputOf (const std::vector<std::string>& arguments, const std::vector<GivenDescriptor>& more = {})
{
    int out[2];
    EXPECT_EQ (::pipe2 (out, O_CLOEXEC), 0);
    auto given = more;
    given.push_back ({ out[1], 1 });
    const auto child = startChildProgram (arguments, given);
    ::close (out[1]);
    EXPECT_TRUE (child.has_value());

    std::string text;
    char buffer[256];
    for (ssize_t got; (got = ::read (out[0], buffer, sizeof (buffer))) > 0;)
        text.append (buffer, (size_t) got);
    ::close (out[0]);
    if (child.has_value())
        reapChildProgram (*child);
    return text;
}
} // namespace

TEST (ChildPrograms, AChildGetsOnlyTheDescriptorsItIsGiven)
{
    // One the host opened without close-on-exec, and one handed over under number 3.
    const auto leaky = ::open ("/dev/null", O_RDONLY);
    const auto given = ::open ("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE (leaky, 0);

    // Looked at from outside while it runs. While its loader opens the libraries it
    // needs, a program briefly holds more; a descriptor it was given stays.
    const auto child = startChildProgram ({ "/bin/sleep", "30" }, { { given, 3 } });
    ASSERT_TRUE (child.has_value());
    const auto descriptors = [pid = *child] {
        juce::StringArray names;
        for (const auto& entry : juce::File ("/proc/" + juce::String (pid) + "/fd").findChildFiles (juce::File::findFilesAndDirectories, false))
            names.add (entry.getFileName());
        names.sortNatural();
        return names.joinIntoString (" ");
    };
    pumpMessagesUntil ([&descriptors] { return descriptors() == "0 1 2 3"; });
    EXPECT_EQ (descriptors(), "0 1 2 3");

    ::kill (*child, SIGKILL);
    reapChildProgram (*child);
    ::close (leaky);
    ::close (given);
    EXPECT_TRUE (everyChildReaped());
}

TEST (ChildPrograms, AChildStartsWithEverySignalAtItsDefault)
{
    // A host that ignores SIGPIPE or blocks SIGTERM passes neither on.
    const auto before = ::signal (SIGPIPE, SIG_IGN);
    sigset_t blocked, previous;
    sigemptyset (&blocked);
    sigaddset (&blocked, SIGTERM);
    pthread_sigmask (SIG_BLOCK, &blocked, &previous);

    const auto status = juce::StringArray::fromLines (outputOf ({ "/bin/sh", "-c", "grep -E '^Sig(Blk|Ign)' /proc/$$/status" }));

    pthread_sigmask (SIG_SETMASK, &previous, nullptr);
    ::signal (SIGPIPE, before);
    // The C library's own signals (32 and 33) are its business, not the host's.
    const auto standardSignals = [] (const juce::String& line) {
        return line.fromFirstOccurrenceOf ("\t", false, false).getHexValue64() & 0x7fffffff;
    };
    ASSERT_EQ (status.size(), 3);
    EXPECT_EQ (standardSignals (status[0]), 0) << status[0];
    EXPECT_EQ (standardSignals (status[1]), 0) << status[1];
    EXPECT_TRUE (everyChildReaped());
}

TEST (ChildPrograms, AProgramThatCannotStartGivesNone)
{
    EXPECT_FALSE (startChildProgram ({ "/no/such/program" }).has_value());
    EXPECT_FALSE (startChildProgram ({}).has_value());
}

TEST (ChildPrograms, EndsAChildThatOutstaysItsGracePeriod)
{
    const auto child = startChildProgram ({ "/bin/sleep", "600" });
    ASSERT_TRUE (child.has_value());
    reapChildProgram (*child, std::chrono::milliseconds (50));
    EXPECT_TRUE (everyChildReaped());
    EXPECT_NE (::kill (*child, 0), 0);
}

TEST (SystemDesktop, OpeningTwentyAddressesLeavesNoChildBehind)
{
    // The opener is a stand-in on the PATH that notes its arguments.
    const juce::TemporaryFile folderFile;
    const auto folder = folderFile.getFile();
    ASSERT_TRUE (folder.createDirectory());
    const auto log = folder.getChildFile ("opened");
    const auto opener = folder.getChildFile ("xdg-open");
    ASSERT_TRUE (opener.replaceWithText ("#!/bin/sh\necho \"$# $1\" >> '" + log.getFullPathName() + "'\n", false, false, "\n"));
    ASSERT_TRUE (opener.setExecutePermission (true));

    const auto path = juce::SystemStats::getEnvironmentVariable ("PATH", {});
    ::setenv ("PATH", (folder.getFullPathName() + ":" + path).toRawUTF8(), 1);
    {
        const auto desktop = makeSystemDesktop();
        for (int i = 0; i < 20; ++i)
            desktop->openUrl ("https://example.com/a b;$(x)");
    }
    ::setenv ("PATH", path.toRawUTF8(), 1);

    EXPECT_TRUE (everyChildReaped());
    juce::StringArray lines;
    lines.addLines (log.loadFileAsString().trimEnd());
    EXPECT_EQ (lines.size(), 20);
    EXPECT_EQ (lines[0], "1 https://example.com/a b;$(x)");
    folder.deleteRecursively();
}
