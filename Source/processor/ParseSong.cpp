/*
 * Forwards a song message to readSongMessage, which alone decides acceptance.
 */
#include "processor/PluginProcessor.h"
#include "song/SongMessage.h"

bool CadenziumProcessor::parseSong (const juce::String& text, SongData& song)
{
    return readSongMessage (text, song);
}
