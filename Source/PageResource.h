#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <optional>
#include <vector>

/** One answer of the page's resource provider: the bytes and their MIME type. */
struct WebResource
{
    std::vector<std::byte> data;
    juce::String mimeType;
};

/** Answers the embedded page for "/" and "/index.html" (anything after a "?" is
    ignored) and nothing for every other path. */
std::optional<WebResource> serveResource (const juce::String& path);
