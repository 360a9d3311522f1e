/*
 * Feeds a mono send through a 300 Hz high-pass into four damped feedback combs per side, sums each
 * side's comb outputs and passes the sum through two series allpasses. prepare scales the delay
 * lengths to the rate and must run before process. process keeps the combs' low-pass states in two
 * Float4 values, one lane per comb, and the high-pass state in locals, writing both back at the
 * end. It walks the buffers in stretches short enough that no index wraps, so each line is
 * addressed as a plain pointer plus offset.
 */
#include "synth/PreviewReverb.h"

#include "synth/Float4.h"

#include <algorithm>
#include <cmath>

namespace
{
// Delay lengths in samples at 44.1 kHz.
constexpr std::array<float, 4> combTimes { 1116, 1188, 1277, 1356 };
constexpr std::array<float, 2> allpassTimes { 556, 441 };
constexpr float stereoSpread = 23;

void resize (std::vector<float>& buffer, float length44k, float scale)
{
    // At least 8 samples, so a low rate never leaves a line empty.
    buffer.assign ((size_t) std::max (8, (int32_t) (length44k * scale)), 0.0f);
}

} // namespace

void PreviewReverb::prepare (float sampleRate)
{
    // At 48 kHz scale is about 1.0884, so the 1116-sample comb becomes 1214 samples after
    // truncation.
    const float scale = sampleRate / 44100.0f;

    for (size_t i = 0; i < combTimes.size(); ++i)
    {
        resize (combsL[i].buffer, combTimes[i], scale);
        resize (combsR[i].buffer, combTimes[i] + stereoSpread, scale);
    }
    for (size_t i = 0; i < allpassTimes.size(); ++i)
    {
        resize (allpassesL[i].buffer, allpassTimes[i], scale);
        resize (allpassesR[i].buffer, allpassTimes[i] + stereoSpread, scale);
    }
    for (auto* combs : { &combsL, &combsR })
    {
        for (auto& comb : *combs)
        {
            comb.index = 0;
            comb.filterStore = 0.0f;
        }
    }
    for (auto* allpasses : { &allpassesL, &allpassesR })
        for (auto& allpass : *allpasses)
            allpass.index = 0;

    // 1884.9557 is 2π times 300, giving the pole of a one-pole high-pass at 300 Hz: about 0.9615
    // at 48 kHz.
    highPassA = std::exp (-1884.9557f / sampleRate); // 300 Hz
    highPassY = 0.0f;
    highPassX = 0.0f;
}

void PreviewReverb::process (const float* send, float* wetLeft, float* wetRight, int numSamples) noexcept
{
    // The four combs of a side run side by side, one per lane; the sample loop runs in
    // stretches in which no delay line wraps around.
    std::array<CombFilter*, 8> combs {};
    std::array<AllpassFilter*, 4> allpasses {};
    for (size_t i = 0; i < 4; ++i)
    {
        combs[i] = &combsL[i];
        combs[i + 4] = &combsR[i];
    }
    for (size_t i = 0; i < 2; ++i)
    {
        allpasses[i] = &allpassesL[i];
        allpasses[i + 2] = &allpassesR[i];
    }

    // Gathers one field of four consecutive combs into lanes, the first comb in lane 0.
    const auto lanes = [&] (size_t first, auto field) {
        return float4 (field (*combs[first]), field (*combs[first + 1]), field (*combs[first + 2]), field (*combs[first + 3]));
    };
    const auto keep = [] (const CombFilter& c) { return 1.0f - c.damp; };
    const auto damp = [] (const CombFilter& c) { return c.damp; };
    const auto feedback = [] (const CombFilter& c) { return c.feedback; };
    const auto store = [] (const CombFilter& c) { return c.filterStore; };
    const Float4 keepL = lanes (0, keep), keepR = lanes (4, keep);
    const Float4 dampL = lanes (0, damp), dampR = lanes (4, damp);
    const Float4 feedbackL = lanes (0, feedback), feedbackR = lanes (4, feedback);
    Float4 storeL = lanes (0, store), storeR = lanes (4, store);
    float y = highPassY, x = highPassX;
    const float a = highPassA;

    for (int done = 0; done < numSamples;)
    {
        // The stretch ends where the first line reaches its end: a line at 1200 of 1214 and
        // another at 0 of 1293 allow at most 14 samples.
        int stretch = numSamples - done;
        for (const auto* c : combs)
            stretch = std::min (stretch, (int) c->buffer.size() - c->index);
        for (const auto* ap : allpasses)
            stretch = std::min (stretch, (int) ap->buffer.size() - ap->index);

        std::array<float*, 8> c {};
        std::array<float*, 4> ap {};
        for (size_t i = 0; i < 8; ++i)
            c[i] = combs[i]->buffer.data() + combs[i]->index;
        for (size_t i = 0; i < 4; ++i)
            ap[i] = allpasses[i]->buffer.data() + allpasses[i]->index;

        for (size_t k = 0; k < (size_t) stretch; ++k)
        {
            const float in0 = send[(size_t) done + k];
            // y[n] = a (y[n-1] + x[n] - x[n-1]).
            y = (in0 + y - x) * a; // 300 Hz high-pass
            x = in0;
            const Float4 in = float4 (y * 0.05f);

            // Each slot is read before it is written, so a line's delay equals its buffer length.
            const float o[8] = { c[0][k], c[1][k], c[2][k], c[3][k], c[4][k], c[5][k], c[6][k], c[7][k] };
            // One-pole low-pass inside each loop: (1 - damp) times the output plus damp times the
            // previous state.
            storeL = keepL * float4 (o[0], o[1], o[2], o[3]) + dampL * storeL;
            storeR = keepR * float4 (o[4], o[5], o[6], o[7]) + dampR * storeR;
            alignas (16) float written[8];
            store4 (written, storeL * feedbackL + in);
            store4 (written + 4, storeR * feedbackR + in);
            for (size_t i = 0; i < 8; ++i)
                c[i][k] = written[i];

            float wet[2];
            for (size_t side = 0; side < 2; ++side)
            {
                float v = 0.0f;
                for (size_t i = 0; i < 4; ++i)
                    v += o[side * 4 + i];
                for (size_t i = 0; i < 2; ++i)
                {
                    float* line = ap[side * 2 + i];
                    const float b = line[k];
                    line[k] = v + b * 0.5f;
                    // Allpass step: the output is b - v, and the line stores v + 0.5 b.
                    v = b - v;
                }
                wet[side] = v;
            }
            wetLeft[(size_t) done + k] = wet[0];
            wetRight[(size_t) done + k] = wet[1];
        }

        // A stretch never passes a line's end, so an index that wraps lands exactly on the buffer
        // size and == is enough.
        for (auto* comb : combs)
            if ((comb->index += stretch) == (int32_t) comb->buffer.size())
                comb->index = 0;
        for (auto* allpass : allpasses)
            if ((allpass->index += stretch) == (int32_t) allpass->buffer.size())
                allpass->index = 0;
        done += stretch;
    }

    alignas (16) float stores[8];
    store4 (stores, storeL);
    store4 (stores + 4, storeR);
    for (size_t i = 0; i < 8; ++i)
        combs[i]->filterStore = stores[i];
    highPassY = y;
    highPassX = x;
}
