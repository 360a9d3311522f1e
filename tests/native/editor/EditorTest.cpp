/*
 * Drives the plugin editor's native functions through its bridge against a prepared processor,
 * with a scripted desktop in place of real dialogs, drags, link opening and audio-output checks.
 * DesktopScript is shared by the test and the ScriptedDesktop the editor owns. The test can
 * therefore still read what the editor asked for, and finish a pending dialog, after handing the
 * desktop over or even after the editor is destroyed. Answers are collected through callbacks into
 * shared vectors, so calls that wait on a dialog are checked after the test finishes it.
 * ScopedHome and ScopedFileSizeLimit change process-wide state (the HOME variable, the file size
 * limit and the SIGXFSZ handler) and restore it when they go out of scope.
 */
#include "editor/PluginEditor.h"
#include "helpers/ProcessorHarness.h"
#include "native/editor/FakePageProgram.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

namespace
{
/** What the editor asked of the desktop; the test finishes dialogs by hand. */
struct DesktopScript
{
    // One entry per chooseFile call, in call order, so tests can check each dialog's title, start
    // file, patterns and flags.
    std::vector<FileDialogRequest> requests;
    // The callback of the latest dialog only; a second chooseFile before it is finished would
    // replace it.
    std::function<void (const juce::File&)> pending;
    std::vector<juce::File> dragged;
    juce::StringArray opened;
    // What audioOutputRunning reports; tests set it to false to see starts and key-downs refused.
    bool outputRunning = true;

    void finishDialog (const juce::File& chosen)
    {
        // Clears pending before calling it, so a callback that opens another dialog keeps its new
        // pending callback; this must only be called while a dialog is pending, since calling an
        // empty std::function throws.
        auto done = std::exchange (pending, nullptr);
        done (chosen);
    }
};

// Shows nothing and opens nothing: each desktop request is only written into the shared script.
struct ScriptedDesktop : EditorDesktop
{
    // Shared ownership lets the script outlive the editor that owns this desktop, as the test of a
    // dialog finishing after the editor is gone needs.
    std::shared_ptr<DesktopScript> script;

    explicit ScriptedDesktop (std::shared_ptr<DesktopScript> s) : script (std::move (s)) {}

    void chooseFile (const FileDialogRequest& request, std::function<void (const juce::File&)> done) override
    {
        script->requests.push_back (request);
        // The callback is held, not called, so the native function's answer stays outstanding
        // until the test calls finishDialog.
        script->pending = std::move (done);
    }
    // Only the file is recorded; the page window argument is not used.
    void dragFile (const juce::File& file, PageWindow&) override { script->dragged.push_back (file); }
    void openUrl (const juce::String& url) override { script->opened.add (url); }
    bool audioOutputRunning() override { return script->outputRunning; }
};

/** A prepared processor with the test keys, an editor on a scripted desktop and a
    private drag folder. */
struct EditorHarness : ProcessorHarness
{
    // The same script object goes into the editor's desktop in the constructor.
    std::shared_ptr<DesktopScript> script = std::make_shared<DesktopScript>();
    juce::TemporaryFile tempFolder;
    // Members are initialised in declaration order, so tempFolder already has its unique path when
    // folder takes it; the path is used as a directory, created in the constructor.
    juce::File folder = tempFolder.getFile();
    // Held by pointer so tests can destroy the editor early with reset() while the processor and
    // script live on.
    std::unique_ptr<CadenziumEditor> editor;

    EditorHarness()
    {
        // The test keys go in with the song, so key presses below map through them from the start.
        SongOptions options;
        options.keys = testKeys;
        EXPECT_TRUE (folder.createDirectory());
        // One track whose single note the transport tests expect to hear back as noteOn (0, 1, 40,
        // 100).
        EXPECT_TRUE (processor.setSongJson (songMessage ({ { 1, { { 0, 100, 40, 100 } } } }, options)));
        // The drag folder is a child of the temporary folder, so every file the drag tests write
        // is removed with it.
        editor = std::make_unique<CadenziumEditor> (processor, std::make_unique<ScriptedDesktop> (script),
                                                    folder.getChildFile ("drag"));
    }

    // The destructor body runs before the members are destroyed, so the folder goes while the
    // editor still exists.
    ~EditorHarness() { folder.deleteRecursively(); }

    /** Calls a native function; the answers it gave so far (the dialog ones may come later). */
    std::shared_ptr<std::vector<juce::var>> callLater (const juce::String& name, const juce::Array<juce::var>& args = {})
    {
        // Shared, and captured by value in the callback, so an answer given later by a finished
        // dialog still has somewhere to go.
        auto answers = std::make_shared<std::vector<juce::var>>();
        // callNativeFunction returns false only when the name is unknown; each known function must
        // report true here.
        EXPECT_TRUE (editor->getBridge().callNativeFunction (name, args, [answers] (juce::var v) { answers->push_back (v); }));
        return answers;
    }

    /** Calls a native function that answers at once; its one answer. */
    juce::var call (const juce::String& name, const juce::Array<juce::var>& args = {})
    {
        // Every function but the two dialog ones answers synchronously, so exactly one answer must
        // be present on return.
        const auto answers = callLater (name, args);
        EXPECT_EQ (answers->size(), 1u) << name;
        // A missing answer yields a void var so the test goes on and reports the mismatch instead
        // of reading an empty vector.
        return answers->empty() ? juce::var() : answers->front();
    }
};

// A var holding a String, which is the no-result answer of czGetSong, czSaveFile and czPickKit and
// differs from a void var.
const juce::var emptyText { juce::String() };

/** HOME (and with it the Music folder) pointed at a folder of the test's. */
struct ScopedHome
{
    juce::File home, music;
    // Member initialisers run before the constructor body, so this captures HOME as it was before
    // the body replaces it.
    juce::String previous = juce::SystemStats::getEnvironmentVariable ("HOME", {});

    // Music is only named here; tests create it as a folder, or as a file, to choose which start
    // folder the save dialog gets.
    explicit ScopedHome (const juce::File& folder) : home (folder), music (folder.getChildFile ("Music"))
    {
        EXPECT_TRUE (home.createDirectory());
        ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    }
    // Restores the captured value when the test's scope ends.
    ~ScopedHome() { ::setenv ("HOME", previous.toRawUTF8(), 1); }
};

/** Writes past this many bytes fail while it lives, as on a full disk. */
struct ScopedFileSizeLimit
{
    rlimit previous {};
    // Ignoring SIGXFSZ while the limit is active makes a write past it fail with an error instead
    // of ending the test process.
    void (*previousHandler) (int) = ::signal (SIGXFSZ, SIG_IGN);

    explicit ScopedFileSizeLimit (rlim_t bytes)
    {
        ::getrlimit (RLIMIT_FSIZE, &previous);
        // Only the soft limit drops; the hard limit stays, so the destructor can raise it back
        // without privilege.
        const rlimit limit { bytes, previous.rlim_max };
        ::setrlimit (RLIMIT_FSIZE, &limit);
    }
    // The limit is restored before the old handler, so by the time SIGXFSZ may again end the
    // process, no write can cross the lowered limit.
    ~ScopedFileSizeLimit()
    {
        ::setrlimit (RLIMIT_FSIZE, &previous);
        ::signal (SIGXFSZ, previousHandler);
    }
};

// The answer a failed save gives: an object with the folder's full path under "failed".
juce::var failedIn (const juce::File& folder)
{
    auto answer = std::make_unique<juce::DynamicObject>();
    answer->setProperty ("failed", folder.getFullPathName());
    // release() hands the object to the var, which then holds it by reference count.
    return answer.release();
}
} // namespace

// 600 by 400 is raised to the 720 by 480 minimum, and 3000 by 2000 lowered to the 2400 by 1800
// maximum.
TEST (CadenziumEditor, OpensAt1100By760WithinItsLimitsAndTheBrowserFillsIt)
{
    EditorHarness h;
    auto& editor = *h.editor;
    EXPECT_EQ (editor.getBounds(), juce::Rectangle<int> (0, 0, 1100, 760));
    ASSERT_EQ (editor.getNumChildComponents(), 2); // the browser and the resize corner
    auto* browser = editor.getChildComponent (0);
    EXPECT_EQ (browser->getBounds(), editor.getLocalBounds());

    auto* limits = editor.getConstrainer();
    ASSERT_NE (limits, nullptr);
    auto small = juce::Rectangle<int> (0, 0, 600, 400);
    auto large = juce::Rectangle<int> (0, 0, 3000, 2000);
    // The four false flags mean no edge is being dragged, so only the size limits apply.
    limits->checkBounds (small, editor.getBounds(), {}, false, false, false, false);
    limits->checkBounds (large, editor.getBounds(), {}, false, false, false, false);
    EXPECT_EQ (small.getWidth(), 720);
    EXPECT_EQ (small.getHeight(), 480);
    EXPECT_EQ (large.getWidth(), 2400);
    EXPECT_EQ (large.getHeight(), 1800);

    editor.setSize (900, 600);
    // The browser follows every resize and fills the whole editor.
    EXPECT_EQ (browser->getBounds(), juce::Rectangle<int> (0, 0, 900, 600));
}

// Each function is called once with arguments in the form the page sends; each must answer exactly
// once, with its own answer.
TEST (CadenziumEditor, AnswersEachOfItsThirteenFunctions)
{
    EditorHarness h;
    const auto song = songMessage ({ { 2, { { 0, 100, 40, 100 } } } });
    const auto kit = h.folder.getChildFile ("My Kit.mxgrp");
    ASSERT_TRUE (kit.replaceWithText ("Kit"));
    const auto saved = h.folder.getChildFile ("Song.mid");

    // Each function once, with what the page sends; the two dialogs are finished with a
    // chosen file. Every function answers exactly once, with its own answer.
    struct Case
    {
        const char* name;
        juce::Array<juce::var> args;
        juce::var answer;
        // Set only for the two dialog functions; the default empty file means there is no dialog
        // to finish.
        juce::File chosen = {};
    };
    const std::vector<Case> cases {
        { "czSetSong", { song }, true },
        { "czGetSong", {}, song },
        { "czTransport", { true, 480 }, true },
        { "czStartDrag", { "Drums.mid", "TVRoZA==" }, true },
        { "czSaveFile", { "Song.mid", "TVRoZA==" }, saved.getFullPathName(), saved },
        { "czOpenUrl", { "https://example.com/help" }, true },
        { "czHostName", {}, juce::String (juce::PluginHostType().getHostDescription()) },
        { "czSetKeys", { testKeys }, true },
        { "czKey", { true, 60, 90 }, true },
        { "czLive", { false, 1, 60 }, true },
        { "czLearn", { false }, true },
        { "czPickKit", {}, juce::JSON::parse (R"({"name": "My Kit.mxgrp", "data": "S2l0"})"), kit },
        { "czGetPos", {}, juce::JSON::parse (R"({"tick": 0.0, "playing": false, "host": false, "bpm": 0.0})") },
    };
    for (const auto& c : cases)
    {
        const auto answers = h.callLater (c.name, c.args);
        // The dialog is finished right after the call, so the single answer is present before the
        // check.
        if (c.chosen != juce::File())
            h.script->finishDialog (c.chosen);
        ASSERT_EQ (answers->size(), 1u) << c.name;
        // var equality compares objects by identity, so the answers are compared as JSON text,
        // which also fixes the order of properties.
        EXPECT_EQ (juce::JSON::toString (answers->front(), true), juce::JSON::toString (c.answer, true)) << c.name;
    }
    EXPECT_EQ (saved.loadFileAsString(), "MThd");
    EXPECT_EQ (h.script->dragged.size(), 1u);
    EXPECT_EQ (h.script->opened, juce::StringArray ("https://example.com/help"));
    // An unknown name is refused outright, and the callback is never called.
    EXPECT_FALSE (h.editor->getBridge().callNativeFunction ("czNothing", {}, [] (juce::var) {}));
}

// A fresh processor with no song, and an editor built without a drag folder argument.
TEST (NativeFunctions, SongAndKeysPassToTheProcessorAndNeedTheirArgument)
{
    ProcessorHarness fresh;
    auto script = std::make_shared<DesktopScript>();
    CadenziumEditor editor (fresh.processor, std::make_unique<ScriptedDesktop> (script));
    // The call's result is ignored; answer stays void if the function never calls back.
    const auto call = [&editor] (const juce::String& name, const juce::Array<juce::var>& args) {
        juce::var answer;
        editor.getBridge().callNativeFunction (name, args, [&answer] (juce::var v) { answer = v; });
        return answer;
    };

    EXPECT_EQ (call ("czGetSong", {}), emptyText);
    // A missing or unparsable song is refused with false and leaves the stored song empty.
    EXPECT_EQ (call ("czSetSong", {}), juce::var (false));
    EXPECT_EQ (call ("czSetSong", { "not json" }), juce::var (false));
    EXPECT_EQ (call ("czGetSong", {}), emptyText);

    const auto song = songMessage ({ { 1, { { 0, 100, 40, 100 } } } });
    EXPECT_EQ (call ("czSetSong", { song }), juce::var (true));
    EXPECT_EQ (call ("czGetSong", {}), juce::var (song));

    EXPECT_EQ (call ("czSetKeys", {}), juce::var (false));
    EXPECT_EQ (call ("czSetKeys", { testKeys }), juce::var (true));
    // Setting keys does not change the song text that czGetSong gives back.
    EXPECT_EQ (call ("czGetSong", {}), juce::var (song)); // a table alone is not saved

    // Only the type is checked, since the host description depends on where the test runs.
    EXPECT_TRUE (call ("czHostName", {}).isString());
}

// A start with no tick, a negative tick or a non-number tick plays the first note at once; no
// arguments, or false, stops.
TEST (NativeFunctions, TransportStartsAtZeroForMissingOrNegativeTicksAndStopsWithoutArguments)
{
    struct Case { juce::Array<juce::var> args; bool plays; };
    const std::vector<Case> cases {
        { { true }, true },
        { { true, -50 }, true },
        { { true, "abc" }, true },
        { { true, 0.0 }, true },
        { {}, false },
        { { false, 0 }, false },
    };
    for (const auto& c : cases)
    {
        // A fresh harness per case, so neither play state nor queued events carry from one case to
        // the next.
        EditorHarness h;
        EXPECT_EQ (h.call ("czTransport", c.args), juce::var (true));
        const auto played = h.run (512);
        if (c.plays)
            EXPECT_EQ (noteOnsOf (played), (std::vector<MidiEvent> { noteOn (0, 1, 40, 100) }));
        else
            EXPECT_TRUE (noteOnsOf (played).empty());
        // currentlyPlaying follows the start or stop, whatever tick was given.
        EXPECT_EQ (h.processor.currentlyPlaying.load(), c.plays);
    }
}

// Through the test keys, 60 gives one note on channel 3 and 48 a three-note chord on channel 2; a
// velocity of 90.7 becomes 90, and a missing velocity defaults to 100.
TEST (NativeFunctions, KeyAndLiveQueueScreenEventsWithTheirDefaultsAndAlwaysAnswerTrue)
{
    struct Case { const char* name; juce::Array<juce::var> args; std::vector<MidiEvent> played; };
    // Live notes clamp channel 0 up to 1 and velocity 200 down to 127, truncate 3.9 and 64.2, and
    // drop note 128 or a missing note, yet every call still answers true.
    const std::vector<Case> cases {
        { "czKey", { true, 60 }, { noteOn (0, 3, 60, 100) } },
        { "czKey", { true, 48, 90.7 }, { noteOn (0, 2, 60, 90), noteOn (0, 2, 64, 90), noteOn (0, 2, 67, 90) } },
        { "czKey", { true }, {} },
        { "czLive", { true, 3, 64 }, { noteOn (0, 3, 64, 100) } },
        { "czLive", { true, 0, 64, 200 }, { noteOn (0, 1, 64, 127) } },
        { "czLive", { true, 3.9, 64.2, 50 }, { noteOn (0, 3, 64, 50) } },
        { "czLive", { true, 3, 128 }, {} },
        { "czLive", { true, 3 }, {} },
    };
    for (const auto& c : cases)
    {
        EditorHarness h;
        EXPECT_EQ (h.call (c.name, c.args), juce::var (true)) << c.name;
        EXPECT_EQ (h.run (64), c.played) << c.name;
    }
}

// With the output stopped, each start and each key-down answers false, even a key-down with no
// note, and nothing plays.
TEST (NativeFunctions, WithoutARunningAudioOutputStartsAndKeyDownsAreDroppedAndAnswerFalse)
{
    struct Case { const char* name; juce::Array<juce::var> args; };
    const std::vector<Case> cases {
        { "czTransport", { true } },
        { "czTransport", { true, 1920 } },
        { "czKey", { true, 48 } },
        { "czLive", { true, 3, 64 } },
        { "czKey", { true } },
    };
    for (const auto& c : cases)
    {
        EditorHarness h;
        h.script->outputRunning = false;
        EXPECT_EQ (h.call (c.name, c.args), juce::var (false)) << c.name;
        EXPECT_EQ (h.run (512), std::vector<MidiEvent>()) << c.name;
        EXPECT_FALSE (h.processor.currentlyPlaying.load()) << c.name;
    }
}

// Releases and stops still reach the processor with the output stopped, so nothing started earlier
// is left sounding, though each answers false.
TEST (NativeFunctions, WithoutARunningAudioOutputStopsAndReleasesStillPassAndAnswerFalse)
{
    EditorHarness h;
    EXPECT_EQ (h.call ("czTransport", { true }), juce::var (true));
    EXPECT_EQ (h.call ("czKey", { true, 48 }), juce::var (true));
    EXPECT_EQ (h.call ("czLive", { true, 3, 64 }), juce::var (true));
    h.run (64);
    ASSERT_TRUE (h.processor.currentlyPlaying.load());

    h.script->outputRunning = false;
    EXPECT_EQ (h.call ("czKey", { false, 48 }), juce::var (false));
    EXPECT_EQ (h.call ("czLive", { false, 3, 64 }), juce::var (false));
    EXPECT_EQ (h.call ("czTransport", { false }), juce::var (false));
    const auto released = h.run (64);
    // Each expected release is looked up on its own, so other events and their order do not matter
    // here.
    for (const auto& off : { noteOff (0, 2, 60), noteOff (0, 2, 64), noteOff (0, 2, 67), noteOff (0, 3, 64) })
        EXPECT_NE (std::find (released.begin(), released.end(), off), released.end()) << off;
    EXPECT_FALSE (h.processor.currentlyPlaying.load());
}

// Runs the real desktop factory; outside the standalone program it reports the output as running.
TEST (EditorDesktop, TheSystemDesktopCountsTheOutputAsRunningOutsideTheStandaloneProgram)
{
    EXPECT_TRUE (makeSystemDesktop()->audioOutputRunning());
}

// Learning in either direction first clears a pending learned note to -1; a missing argument
// switches learning off.
TEST (NativeFunctions, LearnClearsAPendingNoteThenSetsLearnMode)
{
    EditorHarness h;
    h.processor.learnedNote = 42;
    EXPECT_EQ (h.call ("czLearn", { true }), juce::var (true));
    EXPECT_TRUE (h.processor.learnMode.load());
    EXPECT_EQ (h.processor.learnedNote.load(), -1);

    h.processor.learnedNote = 43;
    EXPECT_EQ (h.call ("czLearn"), juce::var (true));
    EXPECT_FALSE (h.processor.learnMode.load());
    EXPECT_EQ (h.processor.learnedNote.load(), -1);
}

// Only the first address is opened: an uppercase scheme, plain http, a space or another scheme is
// refused, and every call, even with no argument, still answers true.
TEST (NativeFunctions, OpenUrlHandsOnlyWellFormedHttpsAddressesToTheOpener)
{
    EditorHarness h;
    for (auto url : { "https://example.com/a", "HTTPS://example.com", "http://example.com", "https://a b", "javascript:x" })
        EXPECT_EQ (h.call ("czOpenUrl", { url }), juce::var (true)) << url;
    EXPECT_EQ (h.call ("czOpenUrl"), juce::var (true));
    EXPECT_EQ (h.script->opened, juce::StringArray { "https://example.com/a" });
}

// The position is read from the processor's fields; the JSON text shows the fixed property order.
TEST (NativeFunctions, GetPosAnswersThePositionObjectInItsOrder)
{
    EditorHarness h;
    h.processor.currentTick = 960.5;
    h.processor.currentlyPlaying = true;
    h.processor.hostPlaying = false;
    h.processor.hostBpm = 98.0;
    EXPECT_EQ (juce::JSON::toString (h.call ("czGetPos"), true),
               R"({"tick": 960.5, "playing": true, "host": false, "bpm": 98.0})");
}

// The timer sends a position only when one of its values changed, and the last learned note once.
TEST (EditorTimer, SendsThePositionOnlyWhenItChangedAndTheLaterOfTwoLearnedNotes)
{
    EditorHarness h;
    auto& p = h.processor;
    FakePageProgram page;
    // The page window gets one end of the socket pair; the fake page reads from the other end
    // whatever would reach the page.
    h.editor->getPageWindow().connectForTest (page.takeEditorEnd());
    // How long the test waits when it expects no message at all.
    const auto quiet = std::chrono::milliseconds (150);

    h.editor->timerCallback();
    EXPECT_EQ (page.nextMessage(), R"(["czPos", {"tick": 0.0, "playing": false, "host": false, "bpm": 0.0}])");
    h.editor->timerCallback();
    // Unchanged values on the second tick send nothing.
    EXPECT_EQ (page.nextMessage (quiet), std::nullopt);

    p.hostBpm = 120.0;
    h.editor->timerCallback();
    EXPECT_EQ (page.nextMessage(), R"(["czPos", {"tick": 0.0, "playing": false, "host": false, "bpm": 120.0}])");

    p.hostPlaying = true;
    h.editor->timerCallback();
    EXPECT_EQ (page.nextMessage(), R"(["czPos", {"tick": 0.0, "playing": false, "host": true, "bpm": 120.0}])");

    p.learnedNote = 36;
    p.learnedNote = 38;
    // Both notes are stored before a single tick, so only the later one is there to be sent.
    h.editor->timerCallback();
    EXPECT_EQ (page.nextMessage(), R"(["czLearnNote", {"note": 38}])");
    // Sending a learned note resets it to -1, so the next tick does not send it again; the
    // position is unchanged, so nothing else follows.
    EXPECT_EQ (p.learnedNote.load(), -1);
    EXPECT_EQ (page.nextMessage (quiet), std::nullopt);

    // A NaN tick never compares equal to the last one sent, so each tick sends the position again.
    p.currentTick = std::numeric_limits<double>::quiet_NaN(); // never equal to itself
    h.editor->timerCallback();
    EXPECT_TRUE (page.nextMessage().has_value());
    h.editor->timerCallback();
    EXPECT_TRUE (page.nextMessage().has_value());
}

TEST (CadenziumEditor, ClosingSwitchesLearningOffAndReleasesWhatTheScreenHolds)
{
    EditorHarness h;
    h.call ("czLearn", { true });
    h.call ("czKey", { true, 48 });
    h.run (64);
    h.processor.learnedNote = 40;

    // Destroying the editor is what closes it.
    h.editor.reset();
    EXPECT_FALSE (h.processor.learnMode.load());
    EXPECT_EQ (h.processor.learnedNote.load(), -1);
    // Only the chord held by the screen key is released; closing also turns learning off and
    // clears the learned note.
    EXPECT_EQ (h.run (64), (std::vector<MidiEvent> { noteOff (0, 2, 60), noteOff (0, 2, 64), noteOff (0, 2, 67) }));
}

// Each drag writes its file into the drag folder, which is created on first use, and hands that
// file to the desktop.
TEST (StartDrag, WritesIntoThePrivateFolderReplacesEarlierFilesAndAnswersTrueEvenWhenNothingIsWritten)
{
    EditorHarness h;
    const auto dragFolder = h.folder.getChildFile ("drag");

    EXPECT_EQ (h.call ("czStartDrag", { "Song - Bass.mid", "QUJD" }), juce::var (true));
    EXPECT_EQ (h.call ("czStartDrag", { "Song - Bass.mid", "QQ==" }), juce::var (true));
    // A name with a path part writes outside nothing; the file is written as Cadenzium.mid inside
    // the drag folder.
    EXPECT_EQ (h.call ("czStartDrag", { "../outside.mid", "QQ==" }), juce::var (true));
    const auto bass = dragFolder.getChildFile ("Song - Bass.mid");
    // The second write to the same name replaced the first file's content.
    EXPECT_EQ (bass.loadFileAsString(), "A");
    EXPECT_EQ (dragFolder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 2);
    EXPECT_TRUE (dragFolder.getChildFile ("Cadenzium.mid").existsAsFile());
    EXPECT_FALSE (h.folder.getChildFile ("outside.mid").exists());
    EXPECT_EQ (h.script->dragged, (std::vector<juce::File> { bass, bass, dragFolder.getChildFile ("Cadenzium.mid") }));

    // Bad data, and names or data that are not text, write nothing.
    auto* object = new juce::DynamicObject();
    // A name given as an object; the var below takes ownership of it.
    object->setProperty ("name", "x.mid");
    // Data with a newline, empty or missing data, a name that is an object, an array or a number,
    // and numeric data each answer true but write and drag nothing.
    for (const auto& args : std::vector<juce::Array<juce::var>> { { "x.mid", "QU\nJD" }, { "x.mid", "" }, { "x.mid" },
                                                                  { juce::var (object), "QUJD" },
                                                                  { juce::Array<juce::var> { 1, 2 }, "QUJD" },
                                                                  { 7, "QUJD" }, { "x.mid", 42 } })
        EXPECT_EQ (h.call ("czStartDrag", args), juce::var (true));
    // Still the two files written above, and no new drag.
    EXPECT_EQ (dragFolder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 2);
    EXPECT_EQ (h.script->dragged.size(), 3u);
}

TEST (StartDrag, WritesNothingIntoAFolderOthersMayUseAndSaysWhy)
{
    EditorHarness h;
    const auto dragFolder = h.folder.getChildFile ("drag");
    // chmod runs after creation so the folder's modes are 777 whatever the process umask is.
    ASSERT_TRUE (dragFolder.createDirectory());
    ::chmod (dragFolder.getFullPathName().toRawUTF8(), 0777);
    // The answer is an object whose "failed" text names the folder and its modes.
    const auto answer = h.call ("czStartDrag", { "x.mid", "QUJD" });
    EXPECT_EQ (answer.getProperty ("failed", {}).toString(),
               "other users may open the folder " + dragFolder.getFullPathName() + " (its modes are 777)");
    EXPECT_FALSE (dragFolder.getChildFile ("x.mid").exists());
    EXPECT_TRUE (h.script->dragged.empty());
}

// The save dialog starts at the given name inside the Music folder, with a pattern from the name's
// extension.
TEST (SaveFile, OpensTheSaveDialogInTheMusicFolderAndWritesTheChosenFile)
{
    EditorHarness h;
    const ScopedHome home (h.folder.getChildFile ("home"));
    ASSERT_TRUE (home.music.createDirectory());
    const auto answers = h.callLater ("czSaveFile", { "Song - MIDI files.zip", "UEsD" });
    ASSERT_EQ (h.script->requests.size(), 1u);
    const auto& request = h.script->requests[0];
    EXPECT_EQ (request.title, "Save");
    EXPECT_EQ (request.start, home.music.getChildFile ("Song - MIDI files.zip"));
    EXPECT_EQ (request.patterns, "*.zip");
    EXPECT_EQ (request.flags, 134);
    // No answer until the dialog is finished.
    EXPECT_TRUE (answers->empty());

    const auto chosen = h.folder.getChildFile ("pack.zip");
    h.script->finishDialog (chosen);
    // The answer is the chosen file's full path, and the decoded data is written to it.
    EXPECT_EQ (*answers, (std::vector<juce::var> { chosen.getFullPathName() }));
    EXPECT_EQ (chosen.loadFileAsString(), "PK\x03");
}

TEST (SaveFile, AnswersEmptyTextForCancelBadOrEmptyDataAndMissingArguments)
{
    EditorHarness h;
    auto cancelled = h.callLater ("czSaveFile", { "x", "QQ==" });
    // A name with no extension gets the pattern "*".
    EXPECT_EQ (h.script->requests.back().patterns, "*");
    // An empty file stands for a cancelled dialog.
    h.script->finishDialog (juce::File());
    EXPECT_EQ (*cancelled, std::vector<juce::var> { emptyText });

    // Refused at once, before any dialog; an existing file is never emptied.
    const auto existing = h.folder.getChildFile ("keep.mid");
    ASSERT_TRUE (existing.replaceWithText ("keep"));
    // Malformed base64, empty data, missing data and no arguments are each refused before any
    // dialog opens.
    for (const auto& args : std::vector<juce::Array<juce::var>> { { "x.mid", "QQ=" }, { "x.mid", "" }, { "x.mid" }, {} })
        EXPECT_EQ (h.call ("czSaveFile", args), emptyText);
    // Only the cancelled dialog above was ever requested.
    EXPECT_EQ (h.script->requests.size(), 1u);
    EXPECT_EQ (existing.loadFileAsString(), "keep");
}

TEST (SaveFile, OpensInTheHomeFolderWhenThereIsNoMusicFolder)
{
    EditorHarness h;
    const ScopedHome home (h.folder.getChildFile ("home"));
    // Music exists as a file, so the dialog starts in the home folder instead.
    ASSERT_TRUE (home.music.replaceWithText ("a file, not a folder"));
    h.callLater ("czSaveFile", { "Song - MIDI files.zip", "UEsD" });
    ASSERT_EQ (h.script->requests.size(), 1u);
    EXPECT_EQ (h.script->requests[0].start, home.home.getChildFile ("Song - MIDI files.zip"));
}

TEST (SaveFile, AFailedWriteAnswersTheFolderAndLeavesNothingBehind)
{
    EditorHarness h;
    const auto missing = h.folder.getChildFile ("missing");
    auto answers = h.callLater ("czSaveFile", { "x.mid", "QQ==" });
    // The chosen file's folder does not exist, so the write fails.
    h.script->finishDialog (missing.getChildFile ("x.mid"));
    ASSERT_EQ (answers->size(), 1u);
    // The failed answer names the chosen file's folder, and that folder is not created.
    EXPECT_EQ (juce::JSON::toString (answers->front(), true), juce::JSON::toString (failedIn (missing), true));
    EXPECT_FALSE (missing.exists());

    // Cut short by a full disk, in a file small enough for one buffer and in a large
    // one: the earlier file stays as it was, and no hidden part of the new one is left.
    const auto saves = h.folder.getChildFile ("saves");
    ASSERT_TRUE (saves.createDirectory());
    const auto existing = saves.getChildFile ("pack.zip");
    ASSERT_TRUE (existing.replaceWithText ("earlier"));
    // Both sizes are past the 1000-byte limit, so each write is cut short partway.
    for (const size_t size : { size_t (5000), size_t (200000) })
    {
        const juce::MemoryBlock bytes (size, true);
        const auto base64 = juce::Base64::toBase64 (bytes.getData(), bytes.getSize());
        answers = h.callLater ("czSaveFile", { juce::var ("pack.zip"), juce::var (base64) });
        {
            // The inner scope ends the limit as soon as the dialog is finished, so the checks
            // below and later tests run unlimited.
            const ScopedFileSizeLimit full (1000);
            h.script->finishDialog (existing);
        }
        ASSERT_EQ (answers->size(), 1u) << size;
        EXPECT_EQ (juce::JSON::toString (answers->front(), true), juce::JSON::toString (failedIn (saves), true)) << size;
        EXPECT_EQ (existing.loadFileAsString(), "earlier") << size;
        // One child means the earlier file alone; a leftover hidden file from the failed write
        // would make the count two.
        EXPECT_EQ (saves.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1) << size; // hidden ones count
    }
}

// While one dialog is open, any other dialog request answers empty text at once and opens nothing.
TEST (FileDialogs, ASecondRequestWhileADialogIsOpenAnswersEmptyTextAtOnceAndTheFirstGoesOn)
{
    EditorHarness h;
    const auto save = h.callLater ("czSaveFile", { "x.mid", "QQ==" });
    EXPECT_EQ (h.call ("czPickKit"), emptyText);
    EXPECT_EQ (h.call ("czSaveFile", { "y.mid", "QQ==" }), emptyText);
    EXPECT_EQ (h.script->requests.size(), 1u);

    const auto chosen = h.folder.getChildFile ("x.mid");
    h.script->finishDialog (chosen);
    EXPECT_EQ (*save, std::vector<juce::var> { chosen.getFullPathName() });

    // czPickKit takes no arguments, and the one given is not used.
    const auto kit = h.callLater ("czPickKit", { "ignored" });
    ASSERT_EQ (h.script->requests.size(), 2u);
    const auto& request = h.script->requests[1];
    EXPECT_EQ (request.title, "Pick your Maschine kit");
    // The kit dialog starts in the user's documents folder.
    EXPECT_EQ (request.start, juce::File::getSpecialLocation (juce::File::userDocumentsDirectory));
    EXPECT_EQ (request.patterns, "*.mxgrp;*.vstpreset");
    EXPECT_EQ (request.flags, 5);

    const auto kitFile = h.folder.getChildFile ("My Kit.mxgrp");
    ASSERT_TRUE (kitFile.replaceWithText ("A"));
    h.script->finishDialog (kitFile);
    ASSERT_EQ (kit->size(), 1u);
    EXPECT_EQ (kit->front()["name"], juce::var ("My Kit.mxgrp"));
    // The answer carries the kit's file name and its content in base64.
    EXPECT_EQ (kit->front()["data"], juce::var ("QQ=="));
}

// The held callback still runs after the editor is gone, but it writes nothing and answers empty
// text.
TEST (FileDialogs, ADialogThatFinishesAfterTheEditorIsGoneWritesNothingAndAnswersEmptyText)
{
    EditorHarness h;
    const auto save = h.callLater ("czSaveFile", { "x.mid", "QQ==" });
    h.editor.reset();

    const auto chosen = h.folder.getChildFile ("x.mid");
    // Possible only because the script keeps the pending callback alive after the editor and its
    // desktop are destroyed.
    h.script->finishDialog (chosen);
    EXPECT_FALSE (chosen.exists());
    EXPECT_EQ (*save, std::vector<juce::var> { emptyText });
}
