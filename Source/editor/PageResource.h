#pragma once

#include "editor/WebBridge.h"

#include <optional>

/** Answers the embedded page for "/" and "/index.html" (anything after a "?" is
    ignored) and nothing for every other path. */
std::optional<WebResource> serveResource (const juce::String& path);
