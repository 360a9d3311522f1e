#pragma once

#include "song/SongData.h"
#include "synth/PreviewSynth.h"

/** Sets the preview synthesizer's per-channel sound, level, tone and release from
    a song: its part slots' channels and muted flags from core, their sounds and
    factors from settings. Channels no audible part uses fall silent; when two
    parts share a channel, the later slot wins. */
void applySongSettings (PreviewSynth& synth, const SongCore& core, const SongData& settings) noexcept;
