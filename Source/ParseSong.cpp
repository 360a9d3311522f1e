/*
 * Forwards song text to readSongMessage, whose false result refuses it.
 */
#include "PluginProcessor.h"
#include "SongMessage.h"

bool CadenziumProcessor::parseSong (const juce::String& text, SongData& song)
{
    return readSongMessage (text, song);
}
