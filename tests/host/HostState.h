#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstring>

/** The plug-in's own saved state inside what JUCE's VST3 hosting saves for it. */
inline juce::MemoryBlock componentBytesOf (const juce::MemoryBlock& hostState)
{
    juce::MemoryBlock component;
    if (const auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
        if (const auto* child = xml->getChildByName ("IComponent"))
            component.fromBase64Encoding (child->getAllSubText());
    return component;
}

/** The song message in the plug-in's saved state ("CADENZIUM1", a zero byte, the
    message and a zero byte; JUCE's wrapper adds its own data after them). */
inline juce::String songMessageIn (const juce::MemoryBlock& component)
{
    const auto* bytes = static_cast<const char*> (component.getData());
    const auto size = component.getSize();
    if (size < 12 || std::memcmp (bytes, "CADENZIUM1", 11) != 0)
        return {};
    const auto* end = static_cast<const char*> (std::memchr (bytes + 11, 0, size - 11));
    return end == nullptr ? juce::String() : juce::String::fromUTF8 (bytes + 11, (int) (end - bytes - 11));
}
