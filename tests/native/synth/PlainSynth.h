#pragma once

// The preview synthesizer's rules read plainly: one voice and one sample at a time, in
// the order the rules give, playing from SoundTables. It shares no code with the
// synthesizer, which renders four voices at a time and must match it sample for sample.

#include "native/synth/SoundTables.h"

#include <array>
#include <cstdint>
#include <vector>

class PlainSynth
{
public:
    /** Prepared for a rate in Hz, every voice silent. */
    explicit PlainSynth (double rate);

    std::array<float, 16> brightByChannel;  // index = MIDI channel - 1
    std::array<float, 16> releaseByChannel;

    void toneNoteOn (int32_t channel, int32_t note, float gain, int32_t kind);
    void toneNoteOff (int32_t channel, int32_t note);
    void drumNoteOn (int32_t note, float gain, bool acoustic);
    void releaseAllVoices();

    /** numSamples samples of output, then the tail counter as a render call leaves it. */
    void renderSynth (float* left, float* right, int numSamples);
    int32_t getTailSamples() const { return tail; }

private:
    struct Filter
    {
        float g = 0.0f, k = 1.0f, a1 = 0.0f, a2 = 0.0f, a3 = 0.0f, s1 = 0.0f, s2 = 0.0f;

        void set (float cutoff, float q, float sampleRate);
        float process (float x, int32_t mode);
    };

    struct Tone
    {
        bool active = false, held = false, released = false;
        int32_t channel = 0, note = 0, kind = 0;
        uint32_t order = 0;
        float freq = 440.0f, gain = 1.0f, reverbSend = 0.0f;
        std::array<float, 3> phase { 0.0f, 0.0f, 0.0f }, oscLevel { 0.0f, 0.0f, 0.0f };
        std::array<float, 3> partialMul { 1.0f, 1.0f, 1.0f }, oscRatio { 1.0f, 1.0f, 1.0f };
        float vibratoPhase = 0.0f, glideMul = 1.0f, glideLeft = 0.0f, pitchRatio = 1.0f;
        float releaseFactor = 1.0f, age = 0.0f;
        int32_t stage = 0;
        float level = 0.0001f, envMul = 1.0f;
        int32_t envLeft = 0;
        Filter filter;
        float cutoff = 4000.0f, cutoffMul = 1.0f;
        int32_t cutoffLeft = 0, filterClock = 0;
        float q = 0.7f;
    };

    struct Drum
    {
        bool active = false;
        uint32_t hitOrder = 0;
        int32_t note = 0;
        std::vector<SoundTables::Layer> layers;
        std::array<float, 4> phase {}, freq {}, pitchMul { 1.0f, 1.0f, 1.0f, 1.0f };
        std::array<int32_t, 4> pitchLeft {};
        std::array<float, 4> level { 0.0001f, 0.0001f, 0.0001f, 0.0001f }, envMul { 1.0f, 1.0f, 1.0f, 1.0f };
        std::array<int32_t, 4> envLeft {}, stage {}, delayLeft {}, holdLeft {};
        std::array<Filter, 4> filters {};
        uint32_t noiseState = 22222;
    };

    struct Comb
    {
        std::vector<float> buffer;
        int32_t index = 0;
        float filterStore = 0.0f;
    };

    struct Allpass
    {
        std::vector<float> buffer;
        int32_t index = 0;
    };

    float renderTone (Tone& voice);
    float renderDrum (Drum& voice);
    void reverb (float send, float& wetL, float& wetR);
    void mixBus (float& left, float& right);
    void fallToFloor (float& level, float& envMul, int32_t& envLeft, float seconds) const;

    float sampleRate;
    std::array<Tone, 48> tones {};
    std::array<Drum, 32> drums {};
    uint32_t noteCounter = 0;
    int32_t tail = 0;

    std::array<Comb, 4> combsL, combsR;
    std::array<Allpass, 2> allpassesL, allpassesR;
    float highPassY = 0.0f, highPassX = 0.0f, highPassA = 0.96f;

    float compEnv = 0.0f, compAttack = 0.0f, compRelease = 0.0f;
    float limiterRelease = 0.0f, limiterAttack = 1.0f, limiterGain = 1.0f;
    int32_t limiterWindow = 96, delayIndex = 0, minHead = 0, minTail = 0;
    int64_t limiterClock = 0;
    std::vector<float> delayL, delayR, minGains;
    std::vector<int64_t> minTimes;
};
