#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

/** One descriptor of ours that a child program gets under another number. */
struct GivenDescriptor
{
    int ours = -1;
    int theirs = -1;
};

/** Starts a program (found on the PATH when the name has no "/") with exec, never a
    fork of this process: a host may carry libraries (GTK 2, WebKit) that must not run
    in a copy of it. The child gets standard input, output and error, the descriptors
    given, and nothing else of ours, with every signal at its default and none blocked.
    Gives the child's process id, or none when it could not start. */
std::optional<pid_t> startChildProgram (const std::vector<std::string>& arguments,
                                        const std::vector<GivenDescriptor>& given = {});

/** Makes sure the child is waited for once it ends, so it never stays a zombie. With
    a grace period, a child still running after it is asked to stop (SIGTERM), and
    ended (SIGKILL) two seconds later; without one it may run as long as it likes.
    Never blocks: a thread of its own does the waiting. */
void reapChildProgram (pid_t child, std::optional<std::chrono::milliseconds> grace = std::nullopt);

/** Children handed to reapChildProgram that have not been waited for yet. */
std::size_t childProgramsNotYetReaped();
