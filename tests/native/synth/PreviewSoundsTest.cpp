// Renders a short phrase of every built-in sound to build/sounds/*.wav for a person to
// listen to; the test itself only checks that each sound is audible and in bounds.

#include "helpers/SynthSupport.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>

using namespace SynthSupport;

namespace
{
// Role picks which phrase generator plays a sound, so a drum kit gets a drum pattern and a bass a
// bass line.
enum class Role { drums, bass, chords, melody };

struct Sound
{
    const char* name;
    Role role;
};

// Each name goes through soundFromName; the test rejects any that maps to silent, so a renamed
// sound fails here by name.
const Sound sounds[] = {
    { "electronic", Role::drums }, { "acoustic", Role::drums }, { "808", Role::bass },     { "synth", Role::bass },
    { "electric", Role::bass },    { "piano", Role::chords },   { "ep", Role::chords },     { "pad", Role::chords },
    { "stab", Role::chords },      { "guitar", Role::chords },  { "bell", Role::melody },   { "lead", Role::melody },
    { "soft", Role::melody },      { "flute", Role::melody },   { "fiddle", Role::melody }, { "strings", Role::chords },
    { "organ", Role::chords },     { "pluck", Role::melody },   { "sub", Role::bass },
};

// Writes a 24-bit stereo WAV, deleting any earlier file first so the output starts from an empty
// file.
void writeWav (const juce::File& file, const Stereo& audio, double sampleRate)
{
    file.deleteFile();
    std::unique_ptr<juce::OutputStream> stream = std::make_unique<juce::FileOutputStream> (file);
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate, 2, 24, {}, 0));
    ASSERT_NE (writer, nullptr);
    // Released only after the writer exists: if creation fails, the ASSERT returns first and the
    // unique_ptr still deletes the stream.
    stream.release(); // the writer owns it now

    const float* channels[] = { audio.left.data(), audio.right.data() };
    ASSERT_TRUE (writer->writeFromFloatArrays (channels, 2, (int) audio.left.size()));
}

// Root mean square over the whole buffer, summed in double precision; an empty buffer gives 0/0,
// which is NaN.
float rmsOf (const std::vector<float>& x)
{
    double sum = 0;
    for (float v : x)
        sum += (double) v * v;
    return (float) std::sqrt (sum / (double) x.size());
}
} // namespace

TEST (PreviewSounds, EverySoundPlaysAPhraseAudiblyWithinTheCeiling)
{
    constexpr double rate = 48000;
    const auto folder = juce::File (CZ_BUILD_DIR).getChildFile ("sounds");
    ASSERT_TRUE (folder.createDirectory());

    for (const auto& sound : sounds)
    {
        const SoundKind kind = soundFromName (sound.name);
        ASSERT_NE (kind, SoundKinds::silent) << sound.name;

        auto synth = preparedSynth (rate);
        synth->soundByChannel[0] = kind;
        std::vector<TimedEvent> events;
        const Phrase phrase { rate, 4, 1 };
        switch (sound.role)
        {
            case Role::drums: addDrums (events, phrase); break;
            case Role::bass: addBass (events, phrase); break;
            case Role::chords: addChords (events, phrase); break;
            case Role::melody: addMelody (events, phrase); break;
        }
        // Ten seconds at 48000 Hz, 480000 samples per channel.
        const auto audio = renderEvents (*synth, events, (int64_t) (rate * 10));

        const float peak = peakOf (audio);
        EXPECT_GT (peak, 0.05f) << sound.name;
        // The bound is the float just above 0.708, so a peak of exactly 0.708 passes.
        EXPECT_LE (peak, std::nextafter (0.708f, 1.0f)) << sound.name;
        EXPECT_GT (rmsOf (audio.left), 0.005f) << sound.name;
        for (float x : audio.left)
            ASSERT_TRUE (std::isfinite (x)) << sound.name;

        // Named by kind number padded to two digits, e.g. kind 3 named 808 gives 03-808.wav, so a
        // folder listing sorts by kind.
        const auto name = juce::String (kind).paddedLeft ('0', 2) + "-" + sound.name + ".wav";
        writeWav (folder.getChildFile (name), audio, rate);
    }
}
