#pragma once

#include <juce_core/juce_core.h>

/** Opens the plug-in's window in this program as a host does (see PluginWindow.cpp);
    the arguments after "--window". Gives the program's exit code. */
int runPluginWindow (const juce::StringArray& args);
