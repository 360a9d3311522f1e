#include "editor/ChildPrograms.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace
{
using Clock = std::chrono::steady_clock;

/** Waits for children that were handed over, ending those past their grace period.
    One per process, joined when the module is unloaded. */
class Reaper
{
public:
    ~Reaper()
    {
        {
            const std::lock_guard<std::mutex> hold (lock);
            stopping = true;
        }
        wake.notify_all();
        if (thread.joinable())
            thread.join();

        // The module is going away: what it started for itself gets its grace period
        // to end (a page window saving its storage), then goes too.
        const auto giveUp = Clock::now() + std::chrono::seconds (3);
        for (auto& child : children)
        {
            if (! child.endAt.has_value())
                continue;
            auto waited = ::waitpid (child.pid, nullptr, WNOHANG);
            while (waited == 0 && Clock::now() < giveUp)
            {
                std::this_thread::sleep_for (std::chrono::milliseconds (10));
                waited = ::waitpid (child.pid, nullptr, WNOHANG);
            }
            if (waited == 0 && ::kill (child.pid, SIGKILL) == 0)
                ::waitpid (child.pid, nullptr, 0);
        }
    }

    void add (pid_t pid, std::optional<std::chrono::milliseconds> grace)
    {
        {
            const std::lock_guard<std::mutex> hold (lock);
            std::optional<Clock::time_point> endAt;
            if (grace.has_value())
                endAt = Clock::now() + *grace;
            children.push_back ({ pid, endAt, false });
            if (! thread.joinable())
                thread = std::thread ([this] { run(); });
        }
        wake.notify_all();
    }

    std::size_t waiting()
    {
        const std::lock_guard<std::mutex> hold (lock);
        return children.size();
    }

private:
    struct Child
    {
        pid_t pid;
        std::optional<Clock::time_point> endAt;
        bool terminated;
    };

    void run()
    {
        std::unique_lock<std::mutex> hold (lock);
        while (! stopping)
        {
            if (children.empty())
            {
                wake.wait (hold, [this] { return stopping || ! children.empty(); });
                continue;
            }

            const auto now = Clock::now();
            children.erase (std::remove_if (children.begin(), children.end(), [now] (Child& child) {
                                return step (child, now);
                            }),
                            children.end());
            wake.wait_for (hold, std::chrono::milliseconds (20));
        }
    }

    /** True once the child is gone (waited for, or not ours to wait for). */
    static bool step (Child& child, Clock::time_point now)
    {
        int status = 0;
        const auto result = ::waitpid (child.pid, &status, WNOHANG);
        if (result == child.pid || (result < 0 && errno == ECHILD))
            return true;

        if (child.endAt.has_value() && now >= *child.endAt)
        {
            if (! child.terminated)
            {
                ::kill (child.pid, SIGTERM);
                child.terminated = true;
                child.endAt = now + std::chrono::seconds (2);
            }
            else
            {
                ::kill (child.pid, SIGKILL);
            }
        }
        return false;
    }

    std::mutex lock;
    std::condition_variable wake;
    std::vector<Child> children;
    bool stopping = false;
    std::thread thread;
};

Reaper& reaper()
{
    static Reaper instance;
    return instance;
}

/** Closes its file actions and attributes however the start ends. */
struct SpawnSettings
{
    SpawnSettings()
    {
        posix_spawn_file_actions_init (&actions);
        posix_spawnattr_init (&attributes);
    }

    ~SpawnSettings()
    {
        posix_spawn_file_actions_destroy (&actions);
        posix_spawnattr_destroy (&attributes);
    }

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
};
} // namespace

std::optional<pid_t> startChildProgram (const std::vector<std::string>& arguments, const std::vector<GivenDescriptor>& given)
{
    if (arguments.empty())
        return std::nullopt;

    SpawnSettings settings;

    // A host may ignore or block signals (SIGPIPE, SIGCHLD); the child starts clean.
    sigset_t all, none;
    sigfillset (&all);
    sigemptyset (&none);
    posix_spawnattr_setsigdefault (&settings.attributes, &all);
    posix_spawnattr_setsigmask (&settings.attributes, &none);
    posix_spawnattr_setflags (&settings.attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    // The host's own descriptors (sockets, project files) are none of the child's
    // business, whether or not they were opened close-on-exec.
    // Each given descriptor is copied out of the way first, so one child number can
    // never be overwritten before it was handed on.
    int firstClosed = 3;
    for (const auto& descriptor : given)
        firstClosed = std::max (firstClosed, descriptor.theirs + 1);
    std::vector<int> copies;
    for (const auto& descriptor : given)
        copies.push_back (::fcntl (descriptor.ours, F_DUPFD_CLOEXEC, firstClosed));
    const auto closeCopies = [&copies] {
        for (auto copy : copies)
            if (copy >= 0)
                ::close (copy);
    };
    if (std::find (copies.begin(), copies.end(), -1) != copies.end())
    {
        closeCopies();
        return std::nullopt;
    }

    for (std::size_t i = 0; i < given.size(); ++i)
        posix_spawn_file_actions_adddup2 (&settings.actions, copies[i], given[i].theirs);
    posix_spawn_file_actions_addclosefrom_np (&settings.actions, firstClosed);

    std::vector<char*> argv;
    for (const auto& argument : arguments)
        argv.push_back (const_cast<char*> (argument.c_str()));
    argv.push_back (nullptr);

    pid_t child = 0;
    const auto started = arguments.front().find ('/') == std::string::npos
                           ? posix_spawnp (&child, argv[0], &settings.actions, &settings.attributes, argv.data(), environ)
                           : posix_spawn (&child, argv[0], &settings.actions, &settings.attributes, argv.data(), environ);
    closeCopies();
    if (started != 0)
        return std::nullopt;
    return child;
}

void reapChildProgram (pid_t child, std::optional<std::chrono::milliseconds> grace)
{
    reaper().add (child, grace);
}

std::size_t childProgramsNotYetReaped()
{
    return reaper().waiting();
}
