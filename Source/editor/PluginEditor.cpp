/*
 * Implements the plug-in editor. It fills its area with a PageWindow and answers the page's native
 * calls by reaching into the processor, the desktop or the file system. Save and kit picking go
 * through openDialog, which lets one dialog run at a time and turns the chosen file into the
 * page's answer through a finish function. Dropped files are decoded from Base64, checked against
 * a private folder and written whole. A 33 ms timer reads the processor's atomics and sends a
 * position event only when something changed.
 */
#include "editor/PluginEditor.h"

#include "editor/PageResource.h"

#include <sys/stat.h>
#include <unistd.h>

namespace
{
const juce::Colour background { 0xff101216 };

constexpr int saveFlags = juce::FileBrowserComponent::saveMode
                        | juce::FileBrowserComponent::canSelectFiles
                        | juce::FileBrowserComponent::warnAboutOverwriting;
constexpr int openFlags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;

// Size caps for kit files, 4 MiB for .mxgrp and 16 MiB for .vstpreset, checked both before and
// after reading.
constexpr juce::int64 groupFileLimit = 0x400000;
constexpr juce::int64 presetFileLimit = 0x1000000;
constexpr int longestAddress = 2048;

/** The text from the name's last "." on, or empty text when it has none. */
juce::String extensionOf (const juce::String& name)
{
    const auto dot = name.lastIndexOfChar ('.');
    // A dot inside a folder name is not an extension. For "/a.b/c" the last dot (2) comes before
    // the last slash (4), so the result is empty; a name with neither gives -1 > -1, which is
    // false.
    return dot > name.lastIndexOfChar ('/') ? name.substring (dot) : juce::String();
}

int base64Value (juce::juce_wchar c)
{
    // Standard alphabet; -1 for anything else, including '=', which readBase64 handles itself.
    if (c >= 'A' && c <= 'Z') return int (c - 'A');
    if (c >= 'a' && c <= 'z') return int (c - 'a') + 26;
    if (c >= '0' && c <= '9') return int (c - '0') + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

/** Writes the bytes into a hidden file beside the target, then renames it into place:
    the target is replaced whole or not at all. (replaceWithData would move a file cut
    short by a full disk into place and call it a success.) */
bool writeWhole (const juce::File& target, const juce::MemoryBlock& bytes)
{
    // The hidden file is deleted when temp is destroyed, so a failed write leaves nothing beside
    // the target.
    const juce::TemporaryFile temp (target, juce::TemporaryFile::useHiddenFile);
    {
        juce::FileOutputStream out (temp.getFile());
        if (! out.openedOk() || ! out.write (bytes.getData(), bytes.getSize()))
            return false;
        out.flush();
        // Flushing can fail on a full disk, so the status is checked before the stream closes at
        // the end of this block.
        if (out.getStatus().failed())
            return false;
    }
    // The size check catches a file cut short that the stream did not report; only then is it
    // renamed over the target.
    return temp.getFile().getSize() == (juce::int64) bytes.getSize() && temp.getFile().replaceFileIn (target);
}

/** The folder the Save dialog opens in: the Music folder when there is one, else home. */
juce::File saveFolder()
{
    const auto music = juce::File::getSpecialLocation (juce::File::userMusicDirectory);
    return music.isDirectory() ? music : juce::File::getSpecialLocation (juce::File::userHomeDirectory);
}

/** Permission bits the way a user sees them in a listing (755). */
juce::String octal (unsigned int modes)
{
    // Each group of three bits gives one digit: 0755 gives 7, 5 and 5, so "755".
    return juce::String (modes >> 6 & 7) + juce::String (modes >> 3 & 7) + juce::String (modes & 7);
}

/** The answer {failed: what} of a call the page tells the user about. */
juce::var failedAnswer (const juce::String& what)
{
    auto failure = std::make_unique<juce::DynamicObject>();
    failure->setProperty ("failed", what);
    // Releasing hands the object to the var, which then owns it.
    return failure.release();
}

/** The Save answer: the saved file's full path, empty text when the user cancelled,
    or {failed: the folder} when the file could not be written there. */
juce::var finishSave (const juce::File& chosen, const juce::MemoryBlock& bytes)
{
    // A default File is what the dialog gives back when the user cancelled.
    if (chosen == juce::File())
        return juce::String();
    if (writeWhole (chosen, bytes))
        return chosen.getFullPathName();
    // The failure names the folder rather than the file.
    return failedAnswer (chosen.getParentDirectory().getFullPathName());
}

/** Without a running audio output a start or a key-down is dropped, as it would
    sound late, all at once, when an output starts; stops and releases always pass. */
bool passes (bool on, bool outputRunning)
{
    // A stop (on false) always passes; a start passes only while an output runs.
    return outputRunning || ! on;
}

juce::var argOr (const juce::Array<juce::var>& args, int index, juce::var fallback)
{
    // Gives fallback when the page sent fewer than index + 1 arguments.
    return index < args.size() ? args.getReference (index) : fallback;
}
} // namespace

juce::File pluginDataFolder()
{
    const auto vendor = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Brindlewick");
    const auto folder = vendor.getChildFile ("Cadenzium Plugin");
    // Each folder is made with mode 0700. A folder that already exists keeps its modes, and a
    // failed mkdir is ignored.
    vendor.getParentDirectory().createDirectory();
    ::mkdir (vendor.getFullPathName().toRawUTF8(), 0700);
    ::mkdir (folder.getFullPathName().toRawUTF8(), 0700);
    return folder;
}

juce::String safeFileName (const juce::String& name)
{
    // Keeps only letters, digits, space and -_.(), so no slash can lead out of the folder. For
    // example, "../x.mid" becomes "..x.mid", which starts with a dot and so gets the fallback
    // name.
    auto cleaned = name.retainCharacters ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 -_.()").trim();
    if (cleaned.isEmpty() || cleaned.startsWithChar ('.'))
        cleaned = "Cadenzium.mid";
    // Cut to 120 characters after the fallback, which can shorten the extension as well.
    return cleaned.substring (0, 120);
}

std::optional<juce::MemoryBlock> readBase64 (const juce::String& text)
{
    // Only padded input is taken, so the length must be a multiple of four; empty text gives an
    // empty block.
    if (text.length() % 4 != 0)
        return std::nullopt;

    juce::MemoryOutputStream out;
    auto chars = text.getCharPointer();
    while (! chars.isEmpty())
    {
        juce::juce_wchar group[4];
        int values[4];
        for (int i = 0; i < 4; ++i)
        {
            group[i] = chars.getAndAdvance();
            values[i] = base64Value (group[i]);
            // '=' is allowed only in the third or fourth place of a group.
            const bool padding = group[i] == '=' && i >= 2;
            if (values[i] < 0 && ! padding)
                return std::nullopt;
        }

        // Four 6-bit values give up to three bytes. "TWE=" gives 19, 22, 4 and writes 77 ('M') and
        // 97 ('a'), skipping the third byte because of the '='.
        out.writeByte (char ((values[0] << 2) | (values[1] >> 4)));
        if (group[2] != '=')
            out.writeByte (char (((values[1] & 15) << 4) | (values[2] >> 2)));
        if (group[2] != '=' && group[3] != '=')
            out.writeByte (char (((values[2] & 3) << 6) | values[3]));
    }
    return out.getMemoryBlock();
}

bool isOpenableAddress (const juce::String& url)
{
    // Only https addresses are accepted, up to 2048 characters.
    if (! url.startsWith ("https://") || url.length() > longestAddress)
        return false;

    const auto rest = url.substring (8);
    if (rest.isEmpty() || rest.startsWithChar ('/'))
        return false;

    for (auto c : url)
        if (c <= 0x20 || (c >= 0x7f && c <= 0x9f) || juce::CharacterFunctions::isWhitespace (c))
            return false;
    return true;
}

juce::File defaultDragFolder()
{
    // An unset or relative XDG_RUNTIME_DIR is passed over for XDG_CACHE_HOME, then for ~/.cache.
    const auto runtime = juce::SystemStats::getEnvironmentVariable ("XDG_RUNTIME_DIR", {});
    if (juce::File::isAbsolutePath (runtime))
        return juce::File (runtime).getChildFile ("Cadenzium");

    const auto cache = juce::SystemStats::getEnvironmentVariable ("XDG_CACHE_HOME", {});
    const auto base = juce::File::isAbsolutePath (cache) ? juce::File (cache)
                                                         : juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".cache");
    return base.getChildFile ("Cadenzium");
}

std::optional<juce::String> privateFolderProblem (const juce::File& folder)
{
    const auto name = folder.getFullPathName();
    // Results of creating the folders are ignored; the lstat below decides.
    folder.getParentDirectory().createDirectory();
    ::mkdir (name.toRawUTF8(), 0700);

    struct stat info {};
    // lstat reports a link as a link instead of following it, so a symlink planted at the path is
    // caught.
    if (::lstat (name.toRawUTF8(), &info) != 0)
        return "the folder " + name + " could not be made";
    if (S_ISLNK (info.st_mode))
        return name + " is a link, not a folder";
    if (! S_ISDIR (info.st_mode))
        return name + " is not a folder";
    if (info.st_uid != ::geteuid())
        return "the folder " + name + " belongs to another user";
    // Any group or other bit fails the check: 0700 passes, while 0750 is reported as "its modes
    // are 750".
    if ((info.st_mode & 077) != 0)
        return "other users may open the folder " + name + " (its modes are "
             + octal (info.st_mode & 0777) + ")";
    return std::nullopt;
}

juce::var readPickedKit (const juce::File& chosen)
{
    if (chosen == juce::File())
        return juce::String();

    const auto extension = extensionOf (chosen.getFullPathName()).toLowerCase();
    // The extension is lower-cased, so ".MXGRP" counts; any other extension gets limit 0 and is
    // refused.
    const auto limit = extension == ".mxgrp"     ? groupFileLimit
                     : extension == ".vstpreset" ? presetFileLimit
                                                 : juce::int64 (0);
    if (limit == 0)
        return juce::String();

    const auto size = chosen.getSize();
    // Empty files and files over the cap are refused before anything is read.
    if (size <= 0 || size > limit || ! chosen.existsAsFile())
        return juce::String();

    juce::FileInputStream stream (chosen);
    if (! stream.openedOk())
        return juce::String();

    // Never more than one byte past the limit, whatever the file grew to meanwhile.
    juce::MemoryBlock bytes;
    // Reading at most limit + 1 bytes means a file that grew past the cap comes back over it and
    // is refused below.
    stream.readIntoMemoryBlock (bytes, (juce::pointer_sized_int) (limit + 1));
    // The read length must also match the size seen now, so a file that changed while being read
    // is refused.
    if ((juce::int64) bytes.getSize() != chosen.getSize() || (juce::int64) bytes.getSize() > limit)
        return juce::String();

    auto answer = std::make_unique<juce::DynamicObject>();
    answer->setProperty ("name", chosen.getFileName());
    answer->setProperty ("data", juce::Base64::toBase64 (bytes.getData(), bytes.getSize()));
    return answer.release();
}

CadenziumEditor::CadenziumEditor (CadenziumProcessor& p, std::unique_ptr<EditorDesktop> desktopToUse, juce::File dragFolderToUse)
    : AudioProcessorEditor (p), processor (p), desktop (std::move (desktopToUse)), dragFolder (std::move (dragFolderToUse))
{
    browser = std::make_unique<PageWindow> (makeBrowserOptions(), pluginDataFolder().getChildFile ("WebView2"), background);
    addAndMakeVisible (*browser);
    // The page program starts only once the component is on the screen.
    browser->goToURL (browser->getResourceProviderRoot());

    setResizable (true, true);
    setResizeLimits (720, 480, 2400, 1800);
    setSize (1100, 760);
    // About 30 polls a second.
    startTimer (33);
}

CadenziumEditor::~CadenziumEditor()
{
    stopTimer();
    // Drops any pending learned note and leaves learn mode before the editor goes.
    processor.learnedNote.exchange (-1);
    processor.learnMode.exchange (false);
    processor.pushLiveEvent (2, false, 1, 0, 1);
}

void CadenziumEditor::paint (juce::Graphics& g)
{
    g.fillAll (background);
}

void CadenziumEditor::resized()
{
    if (browser != nullptr)
        browser->setBounds (getLocalBounds());
}

void CadenziumEditor::timerCallback()
{
    // exchange takes the note and resets it to -1 in one step, so each learned note is sent once.
    const auto learned = processor.learnedNote.exchange (-1);
    if (learned >= 0)
    {
        auto note = std::make_unique<juce::DynamicObject>();
        note->setProperty ("note", (int) learned);
        browser->emitEventIfBrowserIsVisible ("czLearnNote", note.release());
    }

    const double tick = processor.currentTick.load();
    const double bpm = processor.hostBpm.load();
    const bool playing = processor.currentlyPlaying.load();
    const bool host = processor.hostPlaying.load();
    // Values are compared exactly, so an idle transport sends no events.
    if (tick == lastTick && playing == lastPlaying && host == lastHost && bpm == lastBpm)
        return;

    lastTick = tick;
    lastPlaying = playing;
    lastHost = host;
    lastBpm = bpm;
    // The last values are kept even when the browser is hidden and the event is dropped.
    browser->emitEventIfBrowserIsVisible ("czPos", makePosition());
}

juce::var CadenziumEditor::makePosition() const
{
    auto position = std::make_unique<juce::DynamicObject>();
    position->setProperty ("tick", processor.currentTick.load());
    position->setProperty ("playing", processor.currentlyPlaying.load());
    position->setProperty ("host", processor.hostPlaying.load());
    position->setProperty ("bpm", processor.hostBpm.load());
    return position.release();
}

WebBridgeOptions CadenziumEditor::makeBrowserOptions()
{
    using Args = const juce::Array<juce::var>&;

    return WebBridgeOptions()
        .withNativeIntegrationEnabled()
        .withResourceProvider (serveResource)
        .withNativeFunction ("czSetSong", [this] (Args args, Completion done) {
            // Answers false when no argument came or the processor refused the JSON.
            done (! args.isEmpty() && processor.setSongJson (args[0].toString()));
        })
        .withNativeFunction ("czGetSong", [this] (Args, Completion done) {
            done (processor.getSongJson());
        })
        .withNativeFunction ("czTransport", [this] (Args args, Completion done) {
            // A missing on argument counts as a stop, which always passes.
            const bool on = argOr (args, 0, false);
            const bool heard = desktop->audioOutputRunning();
            if (passes (on, heard))
                processor.setTransport (on, (double) argOr (args, 1, 0.0));
            // The answer tells the page whether the output runs, even when the start was dropped.
            done (heard);
        })
        .withNativeFunction ("czStartDrag", [this] (Args args, Completion done) {
            // A name or data that is not text is the page's fault: nothing is written.
            if (args.size() >= 2 && args[0].isString() && args[1].isString())
                if (const auto problem = dragFileOut (args[0].toString(), args[1].toString()))
                    return done (failedAnswer (*problem));
            // Also answers true for missing arguments and for data that does not decode, which
            // dragFileOut treats as nothing to do.
            done (true);
        })
        .withNativeFunction ("czSaveFile", [this] (Args args, Completion done) {
            if (args.size() < 2)
                return done (juce::String());
            saveFileWithDialog (args[0].toString(), args[1].toString(), std::move (done));
        })
        .withNativeFunction ("czOpenUrl", [this] (Args args, Completion done) {
            // The address goes out only after the check; the answer is true either way.
            if (! args.isEmpty() && isOpenableAddress (args[0].toString()))
                desktop->openUrl (args[0].toString());
            done (true);
        })
        .withNativeFunction ("czHostName", [] (Args, Completion done) {
            done (juce::String (juce::PluginHostType().getHostDescription()));
        })
        .withNativeFunction ("czSetKeys", [this] (Args args, Completion done) {
            done (! args.isEmpty() && processor.setKeysJson (args[0].toString()));
        })
        .withNativeFunction ("czKey", [this] (Args args, Completion done) {
            const bool heard = desktop->audioOutputRunning();
            // A missing velocity defaults to 100; a key-down is dropped while no output runs.
            if (args.size() >= 2 && passes (args[0], heard))
                processor.pushLiveEvent (0, (bool) args[0], 0, (int) args[1], (int) argOr (args, 2, 100));
            done (heard);
        })
        .withNativeFunction ("czLive", [this] (Args args, Completion done) {
            const bool heard = desktop->audioOutputRunning();
            if (args.size() >= 3 && passes (args[0], heard))
                processor.pushLiveEvent (1, (bool) args[0], (int) args[1], (int) args[2], (int) argOr (args, 3, 100));
            done (heard);
        })
        .withNativeFunction ("czLearn", [this] (Args args, Completion done) {
            // The stored note is cleared first, so a note learned earlier is not reported in the
            // new session.
            processor.learnedNote.store (-1);
            processor.learnMode.store ((bool) argOr (args, 0, false));
            done (true);
        })
        .withNativeFunction ("czPickKit", [this] (Args, Completion done) {
            pickKitFile (std::move (done));
        })
        .withNativeFunction ("czGetPos", [this] (Args, Completion done) {
            done (makePosition());
        });
}

std::optional<juce::String> CadenziumEditor::dragFileOut (const juce::String& name, const juce::String& base64)
{
    const auto bytes = readBase64 (base64);
    // Bad or empty data writes nothing and reports no problem.
    if (! bytes.has_value() || bytes->isEmpty())
        return std::nullopt;

    // The folder is checked on every drag, so a folder changed since the last drag is caught.
    if (const auto problem = privateFolderProblem (dragFolder))
        return problem;

    const auto target = dragFolder.getChildFile (safeFileName (name));
    if (! writeWhole (target, *bytes))
        return "the file could not be written into " + dragFolder.getFullPathName();

    // The written file stays in the drag folder after the drag.
    desktop->dragFile (target, *browser);
    return std::nullopt;
}

void CadenziumEditor::saveFileWithDialog (const juce::String& name, const juce::String& base64, Completion completion)
{
    // An empty file is refused like bad Base64: nothing to save, and no file of the
    // user's to delete in its place.
    auto bytes = readBase64 (base64);
    if (! bytes.has_value() || bytes->isEmpty())
        return completion (juce::String());

    const auto start = saveFolder().getChildFile (safeFileName (name));
    // The pattern follows the proposed name: "song.mid" gives "*.mid", and a name without an
    // extension gives "*".
    const FileDialogRequest request { "Save", start, "*" + extensionOf (start.getFileName()), saveFlags };
    // The decoded bytes move into the finish function and are kept until the dialog answers.
    openDialog (request, std::move (completion), [bytes = std::move (*bytes)] (const juce::File& chosen) {
        return finishSave (chosen, bytes);
    });
}

void CadenziumEditor::pickKitFile (Completion completion)
{
    const auto documents = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    const FileDialogRequest request { "Pick your Maschine kit", documents, "*.mxgrp;*.vstpreset", openFlags };
    openDialog (request, std::move (completion), readPickedKit);
}

void CadenziumEditor::openDialog (const FileDialogRequest& request, Completion completion,
                                  std::function<juce::var (const juce::File&)> finish)
{
    // A second dialog is refused at once with empty text, the same answer as a cancel.
    if (dialogOpen)
        return completion (juce::String());

    dialogOpen = true;
    desktop->chooseFile (request, [editor = juce::Component::SafePointer<CadenziumEditor> (this),
                                   completion = std::move (completion),
                                   finish = std::move (finish)] (const juce::File& chosen) {
        // If the editor was deleted, the page still gets an answer, and nothing of the editor is
        // touched.
        if (editor == nullptr)
            return completion (juce::String());
        // Cleared before finish runs, so the finish work cannot leave the editor blocked from
        // opening later dialogs.
        editor->dialogOpen = false;
        completion (finish (chosen));
    });
}
