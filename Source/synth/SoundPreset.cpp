/*
 * Looks up a kind's constant preset, where every kind that is not pitched resolves to the silent
 * row.
 */
#include "synth/SoundPreset.h"

const SoundPreset& presetFor (SoundKind kind) noexcept
{
    return soundPresets[(size_t) presetIndex (kind)];
}
