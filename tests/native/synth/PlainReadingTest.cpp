// The preview synthesizer against the plain reading of its rules: the same notes at
// the same samples must give the same output, sample for sample and bit for bit, and
// the same tail counter after every render call, at 44.1, 48 and 96 kHz.

#include "native/synth/PlainSynth.h"
#include "synth/PreviewSynth.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <utility>

namespace
{
constexpr double rates[] = { 44100, 48000, 96000 };

struct Action
{
    enum Kind { toneOn, toneOff, drumOn, releaseAll };

    Kind kind = toneOn;
    int64_t at = 0; // sample
    int32_t channel = 1;
    int32_t note = 0;
    float gain = 0.0f;
    int32_t sound = 0;
    bool acoustic = false;
};

/** What to play, at sample positions for one rate. */
struct Script
{
    Script (double r, std::string n) : rate (r), name (std::move (n))
    {
        bright.fill (1.0f);
        release.fill (1.0f);
    }

    double rate;
    std::string name;
    int64_t length = 0;
    std::array<float, 16> bright, release; // by channel
    std::vector<Action> actions;

    int64_t at (double seconds) const { return (int64_t) std::llround (seconds * rate); }
    void lasts (double seconds) { length = at (seconds); }

    void toneOn (double t, int32_t channel, int32_t note, float gain, int32_t sound)
    {
        add ({ Action::toneOn, at (t), channel, note, gain, sound, false });
    }
    void toneOff (double t, int32_t channel, int32_t note) { add ({ Action::toneOff, at (t), channel, note, 0.0f, 0, false }); }
    void drumOn (double t, int32_t note, float gain, bool acoustic) { add ({ Action::drumOn, at (t), 1, note, gain, 0, acoustic }); }
    void releaseAll (double t) { add ({ Action::releaseAll, at (t), 1, 0, 0.0f, 0, false }); }
    void add (const Action& action) { actions.push_back (action); }
};

struct Rendered
{
    std::vector<float> left, right;
    std::vector<int32_t> tails; // after each render call
};

template <typename Synth>
void apply (Synth& synth, const Action& a)
{
    switch (a.kind)
    {
        case Action::toneOn: synth.toneNoteOn (a.channel, a.note, a.gain, a.sound); break;
        case Action::toneOff: synth.toneNoteOff (a.channel, a.note); break;
        case Action::drumOn: synth.drumNoteOn (a.note, a.gain, a.acoustic); break;
        case Action::releaseAll: synth.releaseAllVoices(); break;
    }
}

/** Plays the script: the actions at their samples, rendering in between in calls of
    1 to 700 samples (the same lengths for either synthesizer), under flush-to-zero as
    the processor renders. */
template <typename Synth>
Rendered play (Synth& synth, Script script)
{
    juce::ScopedNoDenormals noDenormals;
    std::stable_sort (script.actions.begin(), script.actions.end(), [] (const Action& a, const Action& b) { return a.at < b.at; });
    synth.brightByChannel = script.bright;
    synth.releaseByChannel = script.release;

    Rendered out { std::vector<float> ((size_t) script.length), std::vector<float> ((size_t) script.length), {} };
    uint32_t lengths = 12345;
    size_t next = 0;
    for (int64_t done = 0; done < script.length;)
    {
        for (; next < script.actions.size() && script.actions[next].at <= done; ++next)
            apply (synth, script.actions[next]);
        const int64_t until = next < script.actions.size() ? std::min (script.actions[next].at, script.length) : script.length;
        while (done < until)
        {
            lengths = lengths * 1664525u + 1013904223u;
            const int n = (int) std::min<int64_t> (1 + (lengths >> 16) % 700, until - done);
            synth.renderSynth (out.left.data() + done, out.right.data() + done, n);
            out.tails.push_back (synth.getTailSamples());
            done += n;
        }
    }
    return out;
}

float peakOf (const Rendered& r)
{
    float peak = 0.0f;
    for (const auto* channel : { &r.left, &r.right })
        for (float x : *channel)
            peak = std::max (peak, std::abs (x));
    return peak;
}

/** Plays the script on the plain reading and on a new synthesizer (a prepare keeps
    the tail counter, so a used one would start with another's) and expects the same
    samples; answers the plain reading's output. */
Rendered expectSameOutput (const Script& script)
{
    const auto what = script.name + " at " + std::to_string ((int) script.rate) + " Hz";
    PlainSynth plain (script.rate);
    const auto expected = play (plain, script);
    auto synth = std::make_unique<PreviewSynth>();
    synth->prepareSynth (script.rate);
    const auto actual = play (*synth, script);

    for (size_t i = 0; i < expected.left.size(); ++i)
    {
        if (! (expected.left[i] == actual.left[i] && expected.right[i] == actual.right[i]))
        {
            ADD_FAILURE() << what << ": first difference at sample " << i << " (" << (double) i / script.rate
                          << " s): plain " << expected.left[i] << ", " << expected.right[i] << "; synthesizer "
                          << actual.left[i] << ", " << actual.right[i];
            break;
        }
    }
    EXPECT_EQ (expected.tails, actual.tails) << what;
    return expected;
}

/** Notes of one sound on three channels of different brightness and release: chords,
    two voices of one channel and note, a note-off within the attack, the lowest and a
    very high note, held long enough for vibrato and sweeps to finish. */
Script pitchedSound (double rate, int32_t kind)
{
    Script s { rate, "sound " + std::to_string (kind) };
    s.bright[1] = 3.7f;   // past 0.45 times the rate for the bright presets
    s.release[1] = 0.05f; // below the 5 ms floor for the short releases
    s.bright[2] = 0.01f;  // below 20 Hz
    s.release[2] = 2.0f;
    s.toneOn (0.0, 1, 48, 0.8f, kind);
    s.toneOn (0.0005, 2, 60, 0.5f, kind);
    s.toneOff (0.003, 2, 60);
    s.toneOn (0.01, 3, 72, 1.0f, kind);
    s.toneOn (0.02, 1, 48, 0.6f, kind);
    s.toneOn (0.1, 2, 120, 0.7f, kind);
    s.toneOn (0.15, 1, 24, 1.0f, kind);
    s.toneOff (0.5, 1, 48);
    s.toneOff (0.9, 3, 72);
    s.toneOff (0.9, 2, 120);
    s.toneOff (1.2, 1, 24);
    s.lasts (2.9);
    return s;
}

/** Every note from 33 to 85 on each kit, then hits of one note on both kits at once,
    claps whose bursts wait in their delays, a hit too quiet for its floor, and forty
    long crashes for thirty-two voices. */
Script bothKits (double rate)
{
    Script s { rate, "both kits" };
    for (int note = 33; note <= 85; ++note)
    {
        const float gain = (float) (note % 5 + 1) / 5.0f;
        s.drumOn (0.01 * (note - 33), note, gain, false);
        s.drumOn (0.6 + 0.01 * (note - 33), note, gain, true);
    }
    for (int i = 0; i < 6; ++i)
        s.drumOn (1.2 + 0.005 * i, 42, 0.9f, i % 2 == 0);
    for (const bool acoustic : { false, true })
    {
        s.drumOn (1.25, 36, 1.0f, acoustic);
        s.drumOn (1.25, 38, 0.8f, acoustic);
    }
    for (int i = 0; i < 3; ++i)
        s.drumOn (1.3 + 0.005 * i, 39, 0.7f, i == 1);
    s.drumOn (1.35, 38, 0.00001f, false);
    for (int i = 0; i < 40; ++i)
        s.drumOn (1.4 + 0.001 * i, 49, 0.5f, i % 3 == 0);
    s.lasts (3.2);
    return s;
}

/** Fifty-six loud notes of every sound (and two kinds without one) a few milliseconds
    apart, some released soon: past forty held notes the oldest is released, and with
    all forty-eight voices busy a note takes the quietest released one. Kicks keep the
    compressor and limiter busy. */
Script pastTheVoiceLimit (double rate)
{
    Script s { rate, "held notes past the voice limit" };
    s.release[4] = 0.3f;
    for (int i = 0; i < 56; ++i)
    {
        const int32_t kind = i == 20 ? 0 : i == 33 ? 20 : 3 + i % 17;
        const int32_t channel = 1 + i % 16;
        const int32_t note = 30 + (i * 7) % 60;
        const double t = 0.004 * i;
        s.toneOn (t, channel, note, 0.9f, kind);
        if (i % 5 == 0)
            s.toneOff (t + 0.02, channel, note);
    }
    s.toneOn (0.25, 3, 60, 1.0f, 12);
    s.toneOn (0.25, 3, 60, 1.0f, 12);
    s.toneOff (0.3, 3, 60);
    for (int i = 0; i < 8; ++i)
        s.drumOn (0.1 * i, 36, 1.0f, i % 2 == 1);
    for (int i = 0; i < 56; ++i)
        s.toneOff (0.8, 1 + i % 16, 30 + (i * 7) % 60);
    s.lasts (1.8);
    return s;
}

/** Voices in every stage when everything is released at once (a pad in its attack, a
    glide, a piano in its decay, a voice already releasing, a kick in its hold, clap
    bursts still in their delays, a long crash), again just after new notes, then the
    tail runs out. */
Script releaseAll (double rate)
{
    Script s { rate, "release all" };
    s.toneOn (0.0, 1, 40, 1.0f, 3);
    s.toneOn (0.0, 2, 60, 1.0f, 6);
    s.toneOn (0.05, 3, 64, 1.0f, 17);
    s.toneOff (0.28, 3, 64);
    s.toneOn (0.2, 4, 67, 1.0f, 8);
    s.toneOn (0.25, 5, 45, 1.0f, 3);
    s.toneOn (0.26, 6, 70, 1.0f, 0);
    s.drumOn (0.0, 49, 1.0f, false);
    s.drumOn (0.28, 36, 1.0f, true);
    s.drumOn (0.295, 39, 1.0f, false);
    s.releaseAll (0.3);
    s.toneOn (0.35, 4, 67, 1.0f, 8);
    s.toneOn (0.35, 7, 72, 1.0f, 19);
    s.drumOn (0.35, 36, 1.0f, false);
    s.releaseAll (0.36);
    s.toneOff (0.4, 4, 67);
    s.lasts (3.5);
    return s;
}
} // namespace

TEST (PlainReading, EveryPitchedSoundMatchesSampleForSample)
{
    for (const double rate : rates)
        for (int32_t kind = 3; kind <= 19; ++kind)
            EXPECT_GT (peakOf (expectSameOutput (pitchedSound (rate, kind))), 0.01f) << kind << " at " << rate;
}

TEST (PlainReading, BothKitsMatchSampleForSample)
{
    for (const double rate : rates)
        EXPECT_GT (peakOf (expectSameOutput (bothKits (rate))), 0.1f) << rate;
}

TEST (PlainReading, HeldNotesPastTheVoiceLimitMatchAndDriveTheLimiter)
{
    for (const double rate : rates)
        EXPECT_GT (peakOf (expectSameOutput (pastTheVoiceLimit (rate))), 0.7f) << rate;
}

TEST (PlainReading, ReleasingAllVoicesMatchesToTheEndOfTheTail)
{
    for (const double rate : rates)
    {
        const auto expected = expectSameOutput (releaseAll (rate));
        EXPECT_EQ (expected.tails.back(), 0) << rate;
        EXPECT_GT (peakOf (expected), 0.1f) << rate;
    }
}
