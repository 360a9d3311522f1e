/*
 * Runs the plug-in's audio processing and the entry points the message thread calls. Each
 * processBlock takes any published key map and song, collects keyboard events from the MIDI input
 * and reads the host position. It then, in fixed order, switches output, advances the transport,
 * plays screen events and keyboard keys, renders the synthesizer and writes the collected MIDI
 * into the host buffer. Every note passes through emitNote, which routes it to the synthesizer's
 * event list or to midiOut depending on builtinActive. Message-side setters parse under
 * messageLock and hand results over through handovers and atomics for the next block.
 */
#include "editor/PluginEditor.h"
#include "processor/PluginProcessor.h"

#include "processor/PreviewSettings.h"
#include "processor/SavedState.h"
#include "song/JsonReading.h"
#include "song/SongMessage.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace
{
// Song ticks per quarter note; host ppq positions and tempos are converted to ticks with it.
constexpr double ticksPerQuarter = 480.0;

/** Adds a 3-byte channel message; out-of-range channels are clamped into 1 to 16. */
void addChannelMessage (MidiOutList& midi, int status, int channel, int data1, int data2, int offset) noexcept
{
    // Example: status 0x90 on channel 17 clamps to index 15 and gives 0x9F, channel 0 gives 0x90;
    // data1 is masked to 7 bits.
    midi.add (offset, (uint8_t) (status + std::clamp (channel - 1, 0, 15)), (uint8_t) (data1 & 0x7F), (uint8_t) data2);
}

/** Controller 123 (all notes off) on channels 1 to 16, at offset 0. */
void addAllNotesOff (MidiOutList& midi) noexcept
{
    // Sixteen messages at offset 0, so they land at the start of the block's output.
    for (int channel = 1; channel <= 16; ++channel)
        addChannelMessage (midi, 0xB0, channel, 123, 0, 0);
}

/** A keyboard event read from the raw bytes of one incoming message: note-ons,
    note-offs, and controllers 120 and 123 as "all notes off"; nothing else. */
std::optional<MidiInEvent> keyboardEventOf (const juce::MidiMessageMetadata& message) noexcept
{
    // Messages of fewer than three bytes cannot be notes or controllers and are skipped.
    if (message.numBytes < 3)
        return std::nullopt;

    const int status = message.data[0] & 0xF0;
    const int data1 = message.data[1] & 0x7F;
    const int data2 = message.data[2] & 0x7F;

    // A note-on with velocity 0 falls through to the next test and counts as a note-off.
    if (status == 0x90 && data2 > 0)
        return MidiInEvent { message.samplePosition, true, data1, data2 };
    if (status == 0x80 || status == 0x90)
        return MidiInEvent { message.samplePosition, false, data1, 0 };
    if (status == 0xB0 && (data1 == 120 || data1 == 123))
        return MidiInEvent { message.samplePosition, false, -1, 0 };
    return std::nullopt;
}
} // namespace

CadenziumProcessor::CadenziumProcessor()
    : AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
}

CadenziumProcessor::~CadenziumProcessor() = default;

const juce::String CadenziumProcessor::getName() const { return JucePlugin_Name; }

void CadenziumProcessor::prepareToPlay (double rate, int maximumExpectedSamplesPerBlock)
{
    sampleRate = rate;
    synth.prepareSynth (rate);

    // A host may announce 0, and at least one sample keeps renderPreview's chunk loop moving; the
    // buffer is resized only when its shape changes, so repeated prepares keep its storage.
    const int chunk = std::max (maximumExpectedSamplesPerBlock, 1);
    if (renderBuffer.getNumChannels() != 2 || renderBuffer.getNumSamples() != chunk)
    {
        renderBuffer.setSize (2, chunk);
        renderBuffer.clear();
    }

    // Re-applies the current song's channel settings once the synthesizer is prepared for the new
    // rate.
    applySongSettings (synth, player.core, songSettings);
}

void CadenziumProcessor::releaseResources() {}

void CadenziumProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // Flush-to-zero and denormals-are-zero for this block; the mode is restored on return.
    const juce::ScopedNoDenormals noDenormals;
    // Cleared so a block in which nothing renders leaves silence.
    buffer.clear();
    midiOut.clear();
    const int numSamples = buffer.getNumSamples();

    // The key map is taken before keyboard input is played and the song before the transport runs,
    // so this block already uses what the message thread published.
    takeKeyMap();
    collectKeyboardInput (midi);
    takeSong();

    const auto host = readHostPosition();
    // The host's tempo wins; without one the song's own tempo, 120 until a song sets one, drives
    // the preview.
    const double tempo = host.bpm > 0.0 ? host.bpm : songBpm.load();
    // Example: 120 bpm at 48000 Hz gives 120 / 60 * 480 / 48000 = 0.02 ticks per sample, one
    // quarter every 24000 samples.
    const double ticksPerSample = tempo / 60.0 * ticksPerQuarter / sampleRate;

    // Switching comes before the transport, so notes owed on the old route are ended before new
    // notes take the new one.
    switchOutput();
    runTransport (host, ticksPerSample, numSamples);
    playLiveEvents();
    playKeyboard (numSamples);
    renderPreview (buffer);
    // Written last, so notes from the transport, live events and keyboard all go out in one sorted
    // pass.
    midiOut.writeTo (midi);
}

void CadenziumProcessor::takeKeyMap() noexcept
{
    // The published table is copied into activeKeyMap, which the live keys and keyboard read for
    // the rest of the block.
    keyMapHandover.tryTake ([this] (const KeyMap& table) { activeKeyMap = table; });
}

void CadenziumProcessor::collectKeyboardInput (juce::MidiBuffer& midi) noexcept
{
    // Reset each block; events past maxMidiInEvents (512) are dropped.
    numMidiInEvents = 0;
    const bool learning = learnMode.load();

    for (const auto message : midi)
    {
        if (numMidiInEvents == maxMidiInEvents)
            break;

        const auto event = keyboardEventOf (message);
        if (! event.has_value())
            continue;

        // While learning, a note-on only reports its note to the editor and plays nothing; offs
        // and all-notes-off still pass, so held keys can be released.
        if (learning && event->on)
            learnedNote.exchange (event->note);
        else
            midiInEvents[(size_t) numMidiInEvents++] = *event;
    }

    // No input reaches the MIDI output.
    midi.clear();
}

void CadenziumProcessor::takeSong() noexcept
{
    songHandover.tryTake ([this] (SongData& record) {
        // Hash 0 counts as unknown, so two unhashed songs are never the same; with a matching hash
        // the player is not flagged changed and keeps its state.
        const bool sameSong = record.core.hash != 0 && record.core.hash == player.core.hash;
        // Swapping hands the old core to the record instead of destroying it here.
        std::swap (player.core, record.core);
        if (! sameSong)
            player.changed = true;

        // Only the preview fields and the builtin and follow flags are copied into songSettings.
        songSettings.sound = record.sound;
        songSettings.level = record.level;
        songSettings.bright = record.bright;
        songSettings.release = record.release;
        songSettings.builtin = record.builtin;
        songSettings.follow = record.follow;
        applySongSettings (synth, player.core, songSettings);
    });
}

CadenziumProcessor::HostPosition CadenziumProcessor::readHostPosition() noexcept
{
    HostPosition host;

    // Without a play head or position, host stays not playing, at ppq 0 and bpm 0.
    if (auto* head = getPlayHead())
    {
        if (const auto position = head->getPosition())
        {
            host.playing = position->getIsPlaying();

            // A position or tempo that is not a finite number counts as none.
            if (const auto ppq = position->getPpqPosition(); ppq.hasValue() && std::isfinite (*ppq))
                host.ppq = *ppq;
            if (const auto bpm = position->getBpm(); bpm.hasValue() && std::isfinite (*bpm) && *bpm > 0.0)
                host.bpm = *bpm;
        }
    }

    // Published for the editor; 0 tells it the host reports no tempo.
    hostBpm.store (host.bpm);
    return host;
}

void CadenziumProcessor::switchOutput() noexcept
{
    // Acts only when songSettings.builtin differs from the route in use; takeSong updates that
    // flag.
    if (builtinActive == songSettings.builtin)
        return;

    if (builtinActive)
    {
        // The synthesizer falls silent as a whole; its owed note-offs go nowhere.
        player.flushAll ([] (int, bool, int, int, int) {});
        player.active = false;
        liveKeys.resetLiveKeys();
        synth.releaseAllVoices();
    }
    else
    {
        // From MIDI to built in: the song's and live keys' owed note-offs still go out as MIDI,
        // then controller 123 on every channel, so the outside instrument stops.
        const auto midiNoteOffCallback = [this] (int offset, bool on, int channel, int note, int) {
            if (! on)
                addChannelMessage (midiOut, 0x80, channel, note, 0, offset);
        };
        player.flushAll (midiNoteOffCallback);
        player.active = false;
        liveKeys.endAllNotes (midiNoteOffCallback);
        addAllNotesOff (midiOut);
    }

    builtinActive = songSettings.builtin;
}

void CadenziumProcessor::runTransport (const HostPosition& host, double ticksPerSample, int numSamples)
{
    synthEvents.clear();

    // The editor stores the start tick before the playing flag, so the flag is read
    // first: a preview seen running always comes with its own start tick.
    const bool previewRuns = previewPlaying.load();
    // Exchanging with -1 consumes the request, so each start tick moves the preview position once.
    const double start = previewStartTick.exchange (-1.0);
    if (start >= 0.0)
        previewPosition = start;

    bool playing = false;
    bool fromPreview = false;
    double position = 0.0;

    if (host.playing)
    {
        // The host's transport cancels the preview.
        previewPlaying.store (false);
        // With follow off, a running host stops song playback and still cancels the preview.
        playing = songSettings.follow;
        // Example: host at ppq 2.5 gives tick 1200.
        position = host.ppq * ticksPerQuarter;
    }
    else if (previewRuns)
    {
        playing = fromPreview = true;
        position = previewPosition;
    }

    const OutputCallback outputCallback { *this };

    // Only on the block where playing ends: owed notes are flushed through emitNote, then the
    // whole active route is silenced.
    if (! playing && wasPlaying)
    {
        player.flushAll (outputCallback);
        player.active = false;
        if (builtinActive)
            synth.releaseAllVoices();
        else
            addAllNotesOff (midiOut);
    }

    if (playing)
    {
        player.renderWindow (position, ticksPerSample, numSamples, outputCallback);
        if (fromPreview)
            previewPosition += numSamples * ticksPerSample;

        const auto length = (double) player.core.length;
        // Wrapped into the song for the editor: position 2500 in a 1920-tick song shows 580;
        // negative positions show 0, as does a song of no length.
        currentTick.store (length > 0.0 ? std::fmod (std::max (position, 0.0), length) : 0.0);
    }

    wasPlaying = playing;
    currentlyPlaying.store (playing);
    hostPlaying.store (host.playing);
}

void CadenziumProcessor::playLiveEvents() noexcept
{
    const OutputCallback outputCallback { *this };
    // Drains every queued screen event each block, after the transport and before the keyboard.
    liveQueue.drain ([&] (const LiveEvent& event) { liveKeys.handleLiveEvent (event, activeKeyMap, outputCallback); });
}

void CadenziumProcessor::playKeyboard (int numSamples) noexcept
{
    const OutputCallback outputCallback { *this };

    for (int i = 0; i < numMidiInEvents; ++i)
    {
        const auto& event = midiInEvents[(size_t) i];
        // A host sample position outside the block moves to its nearest edge; an empty block gives
        // 0.
        const int offset = std::clamp (event.samplePos, 0, std::max (numSamples - 1, 0));

        // Note -1 is keyboardEventOf's all notes off.
        if (event.note < 0)
            liveKeys.releaseAllKeys (KeySources::midiKeyboard, offset, outputCallback);
        else if (event.note > 127)
            continue;
        else if (event.on && event.velocity > 0)
            liveKeys.pressKey (activeKeyMap, KeySources::midiKeyboard, event.note, event.velocity, offset, outputCallback);
        else
            liveKeys.releaseHeldKey (KeySources::midiKeyboard, event.note, offset, outputCallback);
    }
}

void CadenziumProcessor::renderPreview (juce::AudioBuffer<float>& buffer) noexcept
{
    // Events arrive from transport, screen and keyboard out of time order, so the list is sorted
    // before rendering.
    if (builtinActive && synthEvents.size() > 1)
        synthEvents.sortForPlayback();

    // After a switch to MIDI the synthesizer still renders while voices fade and its tail rings.
    const bool hasEvents = builtinActive && ! synthEvents.isEmpty();
    // Nothing to play and nothing ringing: the buffer stays as cleared at the block's start.
    if (! hasEvents && ! synth.isSounding())
        return;

    const int chunkRoom = renderBuffer.getNumSamples();
    if (chunkRoom <= 0)
        return;

    auto* left = renderBuffer.getWritePointer (0);
    auto* right = renderBuffer.getWritePointer (1);
    const int numSamples = buffer.getNumSamples();
    const int numChannels = buffer.getNumChannels();
    int nextEvent = 0;

    // Chunks no longer than the prepared buffer, so a longer host block never allocates.
    for (int done = 0; done < numSamples; done += chunkRoom)
    {
        // Example: a 1000-sample block with 256 samples of room renders chunks of 256, 256, 256
        // and 232.
        const int chunk = std::min (numSamples - done, chunkRoom);
        synth.renderChunk (synthEvents, nextEvent, done, chunk, left, right);

        if (numChannels >= 2)
        {
            buffer.copyFrom (0, done, left, chunk);
            buffer.copyFrom (1, done, right, chunk);
        }
        else if (numChannels == 1)
        {
            // A mono output gets left and right at half level each.
            buffer.copyFrom (0, done, left, chunk, 0.5f);
            buffer.addFrom (0, done, right, chunk, 0.5f);
        }
    }
}

void CadenziumProcessor::emitNote (int offset, bool on, int channel, int note, int velocity) noexcept
{
    if (builtinActive)
    {
        // A full list drops the event: a dropped note-on never sounds.
        synthEvents.add (offset, on, channel, note, velocity);
        return;
    }

    // MIDI route: the note goes out on its channel at its sample offset.
    if (on)
        addChannelMessage (midiOut, 0x90, channel, note, velocity, offset);
    else
        addChannelMessage (midiOut, 0x80, channel, note, 0, offset);
}

double CadenziumProcessor::getTailLengthSeconds() const { return 2.5; }
bool CadenziumProcessor::acceptsMidi() const { return true; }
bool CadenziumProcessor::producesMidi() const { return true; }

juce::AudioProcessorEditor* CadenziumProcessor::createEditor() { return new CadenziumEditor (*this); }
bool CadenziumProcessor::hasEditor() const { return true; }

int CadenziumProcessor::getNumPrograms() { return 1; }
int CadenziumProcessor::getCurrentProgram() { return 0; }
void CadenziumProcessor::setCurrentProgram (int) {}
const juce::String CadenziumProcessor::getProgramName (int) { return {}; }
void CadenziumProcessor::changeProgramName (int, const juce::String&) {}

void CadenziumProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // Saves only the last accepted song message; a table set by setKeysJson alone is not saved.
    SavedState::write (destData, getSongJson());
}

void CadenziumProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // A block without the magic, or with a song the parser refuses, is ignored.
    if (const auto songJson = SavedState::read (data, sizeInBytes))
        setSongJson (*songJson);
}

bool CadenziumProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();
    // Stereo and mono are the two layouts renderPreview writes to.
    return output == juce::AudioChannelSet::stereo() || output == juce::AudioChannelSet::mono();
}

bool CadenziumProcessor::setSongJson (const juce::String& text)
{
    // The host may restore a project on another thread while the page sends a song:
    // one message at a time, so the saved text, the song and its table always agree.
    const juce::ScopedLock oneMessage (messageLock);

    // Parsed once, for the song and its tempo.
    const auto message = parseJsonSafely (text, songJsonBounds);
    auto song = std::make_unique<SongData>();
    if (! readParsedSongMessage (message, *song))
        return false;

    const auto bpm = JsonValues::toDouble (JsonValues::get (message, "bpm"));
    // A tempo outside 20 to 400, or missing, keeps the previous one.
    if (bpm >= 20.0 && bpm <= 400.0)
        songBpm.store (bpm);

    {
        const juce::ScopedLock hold (songLock);
        // Saved before publishing, so a project save after this call already holds the new song.
        lastSongJson = text;
    }

    // The song's own table is published too, so a song message replaces any table set by
    // setKeysJson.
    keyMapHandover.publish (std::make_unique<KeyMap> (song->keyMap));
    songHandover.publish (std::move (song));
    return true;
}

bool CadenziumProcessor::setKeysJson (const juce::String& text)
{
    const juce::ScopedLock oneMessage (messageLock);

    auto table = std::make_unique<KeyMap>();
    if (! parseKeyMap (text, *table))
        return false;

    keyMapHandover.publish (std::move (table));
    return true;
}

void CadenziumProcessor::setTransport (bool on, double tick)
{
    if (on)
        previewStartTick.store (std::isfinite (tick) && tick > 0.0 ? tick : 0.0);
    previewPlaying.store (on);
}

void CadenziumProcessor::pushLiveEvent (int kind, bool on, int channel, int note, int velocity)
{
    // Only a release of everything may carry any note; channel and velocity are clamped, not
    // refused.
    if (kind != LiveEventKinds::releaseAll && (note < 0 || note > 127))
        return;
    liveQueue.push ({ kind, on, std::clamp (channel, 1, 16), note, std::clamp (velocity, 1, 127) });
}

juce::String CadenziumProcessor::getSongJson() const
{
    const juce::ScopedLock hold (songLock);
    // Returned as a copy under songLock, so setSongJson on another thread cannot change it
    // mid-read.
    return lastSongJson;
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new CadenziumProcessor();
}
