/*
 * Plays note events into stereo output. SynthEventList holds up to capacity events, sorted by
 * sample offset and then by arrival. renderChunk renders up to each event's offset, plays that
 * event, and renders the rest. renderSynth splits the output into passes of at most maxPassLength;
 * each pass renders active tone voices grouped by preset and drums grouped by note, up to four per
 * call, into per-voice buffers, then sums those buffers in voice index order. The tone sum and its
 * send feed the reverb, and wet plus dry goes through the mix bus.
 */
#include "synth/PreviewSynth.h"

#include "synth/Float4.h"

#include <algorithm>

SynthEventList::SynthEventList()
{
    // Reserved once, so add, which refuses to go past capacity, never reallocates.
    events.reserve ((size_t) capacity);
}

void SynthEventList::clear() noexcept
{
    events.clear();
}

bool SynthEventList::add (int32_t sampleOffset, bool on, int32_t channel, int32_t note, int32_t velocity) noexcept
{
    // A full list drops the event and reports false.
    if (events.size() >= (size_t) capacity)
        return false;

    // The sequence is the arrival index, 0 for the first event.
    events.push_back ({ sampleOffset, on, channel, note, velocity, (int32_t) events.size() });
    return true;
}

void SynthEventList::sortForPlayback() noexcept
{
    // The sequence number makes the order total, so an unstable sort (which does not
    // allocate) keeps events at equal offsets in the order they were emitted.
    std::sort (events.begin(), events.end(), [] (const SynthEvent& a, const SynthEvent& b) {
        return a.sampleOffset != b.sampleOffset ? a.sampleOffset < b.sampleOffset : a.sequence < b.sequence;
    });
}

void PreviewSynth::prepareSynth (double rate)
{
    // Rates below 8000 Hz are raised to 8000.
    sampleRate = (float) std::max (rate, 8000.0);
    reverb.prepare (sampleRate);
    toneVoices.fill (ToneVoice {});
    drumVoices.fill (DrumVoice {});
    noteCounter = 0;
    mixBus.prepare (sampleRate);
    sineTable();
}

void PreviewSynth::renderSynth (float* left, float* right, int numSamples) noexcept
{
    for (int done = 0; done < numSamples; done += maxPassLength)
    {
        const int length = std::min (numSamples - done, maxPassLength);
        renderPass (left + done, right + done, length);
    }

    // The reverb tail and the look-ahead delay empty out for 2.5 s after the last voice.
    tailSamples = anyVoiceActive() ? (int32_t) (sampleRate * 2.5f) : std::max (tailSamples - numSamples, 0);
}

void PreviewSynth::renderPass (float* left, float* right, int numSamples) noexcept
{
    // Whole lanes of four samples; the few past numSamples are never read.
    const int rounded = (numSamples + 3) / 4 * 4;
    std::fill_n (dry.begin(), rounded, 0.0f);
    std::fill_n (send.begin(), rounded, 0.0f);

    renderToneVoicesInto (dry.data(), send.data(), numSamples, rounded);
    renderDrumVoicesInto (dry.data(), numSamples, rounded);

    reverb.process (send.data(), wetLeft.data(), wetRight.data(), numSamples);
    for (size_t i = 0; i < (size_t) numSamples; ++i)
    {
        // Each side is the wet signal at 0.55 plus the mono dry signal, halved.
        const auto out = mixBus.process ((wetLeft[i] * 0.55f + dry[i]) * 0.5f, (wetRight[i] * 0.55f + dry[i]) * 0.5f);
        left[i] = out.left;
        right[i] = out.right;
    }
}

void PreviewSynth::renderToneVoicesInto (float* drySum, float* sendSum, int numSamples, int rounded) noexcept
{
    // Indices are collected in ascending order, which fixes the summing order below.
    std::array<int, numToneVoices> active;
    int numActive = 0;
    for (int i = 0; i < numToneVoices; ++i)
        if (toneVoices[(size_t) i].active)
            active[(size_t) numActive++] = i;

    // Voices of one sound render side by side, four at a time, each into its own buffer.
    const auto presetOf = [this] (int i) { return presetIndex (toneVoices[(size_t) i].kind); };
    std::array<int, numToneVoices> byPreset = active;
    // Sorting by preset and then by index makes each preset's voices contiguous.
    std::sort (byPreset.begin(), byPreset.begin() + numActive, [&] (int a, int b) {
        return presetOf (a) != presetOf (b) ? presetOf (a) < presetOf (b) : a < b;
    });
    for (int first = 0; first < numActive;)
    {
        std::array<ToneVoice*, 4> voices {};
        std::array<float*, 4> outputs {};
        int count = 0;
        // A group ends at four voices or where the preset changes, so a preset with 6 voices
        // renders as 4 and then 2.
        for (; count < 4 && first + count < numActive
               && presetOf (byPreset[(size_t) (first + count)]) == presetOf (byPreset[(size_t) first]);
             ++count)
        {
            const auto index = (size_t) byPreset[(size_t) (first + count)];
            voices[(size_t) count] = &toneVoices[index];
            outputs[(size_t) count] = toneOutputs[index].data();
        }
        renderToneVoices (voices.data(), count, sampleRate, outputs.data(), numSamples);
        first += count;
    }

    // Then every sample sums the voices in index order, exactly as a sample-by-sample
    // loop over the voices would.
    for (int a = 0; a < numActive; ++a)
    {
        const auto index = (size_t) active[(size_t) a];
        const float* out = toneOutputs[index].data();
        const Float4 reverbSend = float4 (toneVoices[index].reverbSend);
        for (int i = 0; i < rounded; i += 4)
        {
            const Float4 s = load4 (out + i);
            store4 (drySum + i, load4 (drySum + i) + s);
            store4 (sendSum + i, load4 (sendSum + i) + s * reverbSend);
        }
    }
}

void PreviewSynth::renderDrumVoicesInto (float* drySum, int numSamples, int rounded) noexcept
{
    std::array<int, numDrumVoices> active;
    int numActive = 0;
    for (int i = 0; i < numDrumVoices; ++i)
        if (drumVoices[(size_t) i].active)
            active[(size_t) numActive++] = i;

    // Hits of one note are alike: they render side by side, four at a time, each into
    // its own buffer.
    const auto noteOf = [this] (int i) { return drumVoices[(size_t) i].note; };
    std::array<int, numDrumVoices> byNote = active;
    std::sort (byNote.begin(), byNote.begin() + numActive,
               [&] (int a, int b) { return noteOf (a) != noteOf (b) ? noteOf (a) < noteOf (b) : a < b; });
    for (int first = 0; first < numActive;)
    {
        std::array<DrumVoice*, 4> voices {};
        std::array<float*, 4> outputs {};
        int count = 0;
        for (; count < 4 && first + count < numActive
               && noteOf (byNote[(size_t) (first + count)]) == noteOf (byNote[(size_t) first]);
             ++count)
        {
            const auto index = (size_t) byNote[(size_t) (first + count)];
            voices[(size_t) count] = &drumVoices[index];
            outputs[(size_t) count] = drumOutputs[index].data();
        }
        renderDrumVoices (voices.data(), count, sampleRate, outputs.data(), numSamples);
        first += count;
    }

    // Drums stay dry; they follow every tone voice, in index order.
    for (int a = 0; a < numActive; ++a)
    {
        const float* out = drumOutputs[(size_t) active[(size_t) a]].data();
        for (int i = 0; i < rounded; i += 4)
            store4 (drySum + i, load4 (drySum + i) + load4 (out + i));
    }
}

void PreviewSynth::releaseAllVoices() noexcept
{
    for (auto& voice : toneVoices)
        if (voice.active && ! voice.released)
            releaseTone (voice, std::max (std::min (presetFor (voice.kind).release, 0.12f), 0.005f), sampleRate);

    for (auto& voice : drumVoices)
        if (voice.active)
            releaseDrumHit (voice, sampleRate);
}

void PreviewSynth::toneNoteOn (int32_t channel, int32_t note, float gain, SoundKind kind) noexcept
{
    jassert (channel >= 1 && channel <= numChannels);

    const int index = takeToneVoice();
    if (index < 0)
        return;

    const auto c = (size_t) (channel - 1);
    startTone (toneVoices[(size_t) index],
               { channel, note, gain, kind, ++noteCounter, releaseByChannel[c], brightByChannel[c] },
               sampleRate);
}

int PreviewSynth::takeToneVoice() noexcept
{
    int held = 0;
    int oldestHeld = -1;
    for (int i = 0; i < numToneVoices; ++i)
    {
        const auto& voice = toneVoices[(size_t) i];
        if (voice.active && ! voice.released)
        {
            ++held;
            // The smallest order marks the oldest held note.
            if (oldestHeld < 0 || voice.order < toneVoices[(size_t) oldestHeld].order)
                oldestHeld = i;
        }
    }

    // At most 40 notes are held: the oldest makes room over 10 ms.
    if (held >= 40)
        releaseTone (toneVoices[(size_t) oldestHeld], 0.01f, sampleRate);

    for (int i = 0; i < numToneVoices; ++i)
        if (! toneVoices[(size_t) i].active)
            return i;

    // With no free voice, the released voice with the lowest level is stolen, or failing that the
    // oldest held one.
    int quietest = -1;
    for (int i = 0; i < numToneVoices; ++i)
    {
        const auto& voice = toneVoices[(size_t) i];
        if (voice.released && (quietest < 0 || voice.level < toneVoices[(size_t) quietest].level))
            quietest = i;
    }

    return quietest >= 0 ? quietest : oldestHeld;
}

void PreviewSynth::toneNoteOff (int32_t channel, int32_t note) noexcept
{
    // Only voices still held match, and every match is released, so repeated note-ons of one note
    // end together.
    for (auto& voice : toneVoices)
        if (voice.active && voice.held && voice.channel == channel && voice.note == note)
            releaseTone (voice, std::max (presetFor (voice.kind).release * voice.releaseFactor, 0.005f), sampleRate);
}

void PreviewSynth::drumNoteOn (int32_t note, float gain, bool acoustic) noexcept
{
    DrumLayers layers;
    const int32_t layerCount = drumLayersFor (note, acoustic, layers);
    // A note with no layers for this kit plays nothing.
    if (layerCount == 0)
        return;

    // Velocity and channel level scale each layer's peak.
    for (size_t i = 0; i < (size_t) layerCount; ++i)
        layers[i].peak *= gain;

    // There are no choke groups: every hit takes a voice of its own, the oldest when
    // all sound.
    size_t index = 0;
    const auto firstFree = std::find_if (drumVoices.begin(), drumVoices.end(), [] (const DrumVoice& v) { return ! v.active; });
    if (firstFree != drumVoices.end())
    {
        index = (size_t) std::distance (drumVoices.begin(), firstFree);
    }
    else
    {
        // The smallest hitOrder is the oldest hit.
        for (size_t i = 1; i < drumVoices.size(); ++i)
            if (drumVoices[i].hitOrder < drumVoices[index].hitOrder)
                index = i;
    }

    startDrumHit (drumVoices[index], layers, layerCount, note, ++noteCounter, sampleRate);
}

void PreviewSynth::playEvent (const SynthEvent& event) noexcept
{
    if (! event.on)
    {
        toneNoteOff (event.channel, event.note);
        return;
    }

    if (event.channel < 1 || event.channel > numChannels)
        return;

    const auto c = (size_t) (event.channel - 1);
    const SoundKind kind = soundByChannel[c];
    if (kind == SoundKinds::silent)
        return;

    // Velocity 64 on a channel at level 1 gives 64 / 127, about 0.504; velocities outside 1 to 127
    // are clamped first.
    const float gain = (float) std::clamp (event.velocity, 1, 127) / 127.0f * levelByChannel[c];
    if (SoundKinds::isDrumKit (kind))
        drumNoteOn (event.note, gain, kind == SoundKinds::acousticDrums);
    else
        toneNoteOn (event.channel, event.note, gain, kind);
}

void PreviewSynth::renderChunk (const SynthEventList& events, int& nextEvent, int chunkStart, int chunkLength,
                                float* left, float* right) noexcept
{
    int rendered = 0;
    // nextEvent belongs to the caller, so the next chunk resumes at the first event this one did
    // not play.
    for (; nextEvent < events.size() && events[nextEvent].sampleOffset < chunkStart + chunkLength; ++nextEvent)
    {
        // The offset becomes chunk-local, no earlier than what is already rendered and no later
        // than the chunk's end. With chunkStart 512, an event at 600 renders 88 samples first, and
        // an event at 400 plays at once.
        const int local = std::min (std::max (events[nextEvent].sampleOffset - chunkStart, rendered), chunkLength);
        if (local > rendered)
        {
            renderSynth (left + rendered, right + rendered, local - rendered);
            rendered = local;
        }
        playEvent (events[nextEvent]);
    }

    // Renders what follows the last event, or the whole chunk if no event fell in it.
    if (chunkLength > rendered)
        renderSynth (left + rendered, right + rendered, chunkLength - rendered);
}

bool PreviewSynth::isSounding() const noexcept
{
    // Counts as sounding while the tail lasts, so the reverb and the look-ahead delay can empty.
    return tailSamples > 0 || anyVoiceActive();
}

bool PreviewSynth::anyVoiceActive() const noexcept
{
    return std::any_of (toneVoices.begin(), toneVoices.end(), [] (const ToneVoice& v) { return v.active; })
        || std::any_of (drumVoices.begin(), drumVoices.end(), [] (const DrumVoice& v) { return v.active; });
}
