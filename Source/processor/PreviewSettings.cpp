/*
 * Rebuilds the preview synthesizer's per-channel tables from a song: all sixteen channels reset to
 * silent with factors of 1, then each audible part writes its sound and clamped factors to its
 * channel.
 */
#include "processor/PreviewSettings.h"

#include <algorithm>

void applySongSettings (PreviewSynth& synth, const SongCore& core, const SongData& settings) noexcept
{
    synth.soundByChannel.fill (SoundKinds::silent);
    synth.levelByChannel.fill (1.0f);
    synth.brightByChannel.fill (1.0f);
    synth.releaseByChannel.fill (1.0f);

    // partCount is capped at maxParts, so an oversized count cannot index past the slot arrays.
    for (int slot = 0; slot < std::min (core.partCount, SongCore::maxParts); ++slot)
    {
        const auto i = (size_t) slot;
        const int channel = core.channel[i];
        if (settings.sound[i] == SoundKinds::silent || core.muted[i] || channel < 1 || channel > 16)
            continue;

        const auto c = (size_t) (channel - 1);
        synth.soundByChannel[c] = settings.sound[i];
        synth.levelByChannel[c] = std::clamp (settings.level[i], 0.0f, 2.0f);
        synth.brightByChannel[c] = std::clamp (settings.bright[i], 0.25f, 4.0f);
        synth.releaseByChannel[c] = std::clamp (settings.release[i], 0.25f, 4.0f);
    }
}
