#pragma once

// The window programs the tests drive read their commands as lines on standard input.

#include <juce_events/juce_events.h>

#include <functional>
#include <future>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

/** Reads lines on a thread of its own until "quit" or the end of input. Each line is
    handed to handle on the message thread, with a function to call once it is done;
    the next line is read only then. At the end, atEnd runs on the message thread. */
inline void handleLinesOnMessageThread (std::function<void (const juce::String&, std::function<void()>)> handle,
                                        std::function<void()> atEnd)
{
    std::thread ([handle = std::move (handle), atEnd = std::move (atEnd)] {
        std::string line;
        while (std::getline (std::cin, line) && line != "quit")
        {
            auto handled = std::make_shared<std::promise<void>>();
            auto done = handled->get_future();
            juce::MessageManager::callAsync ([&handle, handled, text = juce::String::fromUTF8 (line.c_str())] {
                handle (text, [handled] { handled->set_value(); });
            });
            done.wait();
        }
        juce::MessageManager::callAsync (atEnd);
    }).detach();
}
