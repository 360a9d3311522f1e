#pragma once

// The processor as a host sets it up before playing: prepared for a rate and block
// size, the host's transport as its play head, a song handed over.

#include "helpers/HostTransport.h"
#include "processor/PluginProcessor.h"

#include <cstdio>
#include <cstdlib>
#include <string>

/** Sets the processor up to play the song; a refused song ends the benchmark, whose
    numbers would otherwise time silence. */
inline void prepareWithSong (CadenziumProcessor& processor, HostTransport& transport, double rate, int blockSize,
                             const std::string& song)
{
    transport.sampleRate = rate;
    processor.setPlayHead (&transport);
    processor.prepareToPlay (rate, blockSize);
    if (! processor.setSongJson (song))
    {
        std::fprintf (stderr, "the song was refused\n");
        std::exit (1);
    }
}
