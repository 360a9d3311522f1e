#pragma once

// The shared building blocks of the voices, four voices at a time (one per lane of a
// Float4): the table sine, the band-limited step correction, the oscillators and the
// state-variable filter's step. Each lane computes exactly the single-precision
// arithmetic of one voice.

#include "synth/Float4.h"
#include "synth/SynthBlocks.h"

#include <juce_core/juce_core.h>

constexpr int numLanes = 4;

/** A mask with lane i true when bit i is set. */
inline Mask4 laneMask (int bits) noexcept
{
    const Int4 lanes = int4 (1, 2, 4, 8);
    return (int4 (bits) & lanes) == lanes;
}

/** The table sine at phases of 0 to 1, linearly interpolated. */
forcedinline Float4 tableSine (const SineTable& table, Float4 phase) noexcept
{
    const Float4 y = phase * float4 (2048.0f);
    const Int4 i = truncate (y);
    alignas (16) int32_t j[numLanes];
    store4 (j, i & int4 (2047));
    const float* steps[numLanes] = { table.steps[(size_t) j[0]].data(), table.steps[(size_t) j[1]].data(),
                                     table.steps[(size_t) j[2]].data(), table.steps[(size_t) j[3]].data() };
    Float4 start, rise;
    loadPairs (steps, start, rise);
    return rise * (y - toFloat (i)) + start;
}

/** Two-sample polynomial correction of a step at phase 0; t is the phase (0 to 1),
    dt the phase increment per sample. */
forcedinline Float4 polyBlep (Float4 t, Float4 dt) noexcept
{
    const Mask4 rising = t < dt;
    const Mask4 falling = t > float4 (1.0f) - dt;
    if (bitsOf (rising | falling) == 0)
        return float4 (0.0f);

    const Float4 x1 = t / dt;
    const Float4 r1 = (x1 + x1) - x1 * x1 - float4 (1.0f);
    const Float4 x2 = (t - float4 (1.0f)) / dt;
    const Float4 r2 = ((x2 * x2 + x2) + x2) + float4 (1.0f);
    return select (rising, r1, select (falling, r2, float4 (0.0f)));
}

/** A phase that has just been advanced, back below 1. */
forcedinline Float4 wrap (Float4 phase) noexcept
{
    return select (phase >= float4 (1.0f), phase - float4 (1.0f), phase);
}

/** One sample of a wave (Waves::) at phases of 0 to 1; inc is the phase increment,
    which sets the width of the saw's and square's step corrections. */
template <uint8_t wave>
forcedinline Float4 oscSample (const SineTable& table, Float4 phase, Float4 inc) noexcept
{
    if constexpr (wave == Waves::sine)
    {
        return tableSine (table, phase);
    }
    else if constexpr (wave == Waves::triangle)
    {
        return absOf (phase - float4 (0.5f)) * float4 (4.0f) - float4 (1.0f);
    }
    else if constexpr (wave == Waves::saw)
    {
        return (phase + phase - float4 (1.0f)) - polyBlep (phase, inc);
    }
    else if constexpr (wave == Waves::square)
    {
        const Float4 s = select (phase < float4 (0.5f), float4 (1.0f), float4 (-1.0f));
        const Float4 p2 = wrap (phase + float4 (0.5f));
        return (polyBlep (phase, inc) + s) - polyBlep (p2, inc);
    }
    else
    {
        return float4 (0.0f);
    }
}

/** The same for a wave known only at run time; any other wave is silent. */
forcedinline Float4 oscSample (const SineTable& table, uint8_t wave, Float4 phase, Float4 inc) noexcept
{
    switch (wave)
    {
        case Waves::sine: return oscSample<Waves::sine> (table, phase, inc);
        case Waves::triangle: return oscSample<Waves::triangle> (table, phase, inc);
        case Waves::saw: return oscSample<Waves::saw> (table, phase, inc);
        case Waves::square: return oscSample<Waves::square> (table, phase, inc);
        default: return float4 (0.0f);
    }
}

/** The band-pass and low-pass outputs of one step of four state-variable filters. */
struct FilterStep
{
    Float4 bp, lp;
};

/** Filters x: one step of StateVariableFilter's process, whose states s1 and s2 move. */
forcedinline FilterStep filterStep (Float4 x, Float4& s1, Float4& s2, Float4 a1, Float4 a2, Float4 a3) noexcept
{
    const Float4 d = x - s2;
    const Float4 bp = a1 * s1 + a2 * d;
    const Float4 lp = s2 + a2 * s1 + a3 * d;
    s1 = float4 (2.0f) * bp - s1;
    s2 = float4 (2.0f) * lp - s2;
    return { bp, lp };
}
