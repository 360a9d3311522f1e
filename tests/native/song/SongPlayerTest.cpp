/*
 * Pins down how SongPlayer turns a looping song into timed note events. Each test builds a
 * finalized song with playerWith, renders windows given a start tick, ticks per sample and sample
 * count, and compares what a Recorder captured. Windows share state across calls, so tests that
 * render twice depend on call order: owed note-offs wait in pendingOffs, and a window that starts
 * near where the last one ended continues it. The later tests check that splitting the time line
 * into windows of any size gives the same events. They also check that no window sends more than
 * eventsPerBlock events.
 */
#include "song/SongPlayer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>
#include <vector>

namespace
{
// One captured callback; the equality and printer let gtest compare whole vectors of them and
// print the entries that differ.
struct Event
{
    int offset;
    bool on;
    int channel, note, velocity;

    bool operator== (const Event& o) const
    {
        return std::tie (offset, on, channel, note, velocity) == std::tie (o.offset, o.on, o.channel, o.note, o.velocity);
    }
};

// Declared in the same namespace as Event so gtest finds it by argument-dependent lookup and
// prints events in failure messages rather than raw bytes.
std::ostream& operator<< (std::ostream& out, const Event& e)
{
    return out << "{" << e.offset << (e.on ? " on " : " off ") << e.channel << " " << e.note << " " << e.velocity << "}";
}

/** Collects what the player sends, as a NoteCallback. */
struct Recorder
{
    std::vector<Event> events;

    // Appends in call order, so the expected vectors below also fix the order of events that share
    // one offset.
    void operator() (int offset, bool on, int channel, int note, int velocity)
    {
        events.push_back ({ offset, on, channel, note, velocity });
    }
};

/** A player holding a song of the given length; notes are {tick, duration, note, velocity, slot}. */
SongPlayer playerWith (int64_t length, std::vector<SongNote> notes)
{
    SongPlayer player;
    SongData song;
    song.core.length = length;
    // Two parts cover slots 0 and 1, the only slots most tests use; tests with more slots raise
    // partCount on the player afterwards.
    song.core.partCount = 2;
    song.core.notes = std::move (notes);
    // finalize runs on the whole SongData before only its core is moved into the player.
    song.finalize();
    player.core = std::move (song.core);
    return player;
}

// Uses a fresh recorder each time but the same player, so a second call continues from the state
// the first one left.
std::vector<Event> render (SongPlayer& player, double start, double ticksPerSample, int numSamples)
{
    Recorder recorder;
    player.renderWindow (start, ticksPerSample, numSamples, recorder);
    return recorder.events;
}

Event on (int offset, int channel, int note, int velocity) { return { offset, true, channel, note, velocity }; }
// Note-offs are always expected with velocity 0.
Event off (int offset, int channel, int note) { return { offset, false, channel, note, 0 }; }
} // namespace

TEST (SongPlayer, StartsInactiveWithRoomForOwedNoteOffs)
{
    const SongPlayer player;

    EXPECT_FALSE (player.active);
    EXPECT_FALSE (player.changed);
    EXPECT_EQ (player.core.hash, 0u);
    EXPECT_TRUE (player.core.notes.empty());
    EXPECT_TRUE (player.pendingOffs.empty());
    // The list is expected to hold maxOwedNoteOffs entries before the first render.
    EXPECT_GE (player.pendingOffs.capacity(), SongPlayer::maxOwedNoteOffs);
}

TEST (SongPlayer, PlacesNotesOnTheirSamples)
{
    // Channel 10 for slot 0, channel 1 for slot 1.
    auto player = playerWith (1920, { { 100, 10, 36, 90, 0 }, { 139, 50, 33, 80, 1 }, { 140, 10, 38, 90, 0 } });

    // Window 100 to 140 at 0.5 ticks a sample: the off at tick 110 lands on sample (110 - 100) /
    // 0.5 = 20, and tick 139 on sample 78. Tick 140 is the window's end, so that note waits for
    // the next window.
    EXPECT_EQ (render (player, 100.0, 0.5, 80), (std::vector<Event> {
                                                    on (0, 10, 36, 90),    // at the window's start
                                                    off (20, 10, 36),      // released 10 ticks later
                                                    on (78, 1, 33, 80),    // 139 is 78 samples in
                                                }));
    EXPECT_EQ (render (player, 140.0, 0.5, 80), (std::vector<Event> {
                                                    on (0, 10, 38, 90),
                                                    off (20, 10, 38),
                                                }));
    // 139 + 50 = 189 lies in the last tick of the window: the last sample... of the next one.
    EXPECT_EQ (render (player, 180.0, 0.5, 20), (std::vector<Event> { off (18, 1, 33) }));
}

TEST (SongPlayer, ClampsVelocityAndShortNotes)
{
    // Durations 0, 5 and -50 all end 10 ticks after the start, and velocities 0, 200 and -5 become
    // 1, 127 and 1.
    auto player = playerWith (1920, { { 100, 0, 60, 0, 0 }, { 100, 5, 61, 200, 0 }, { 100, -50, 62, -5, 0 } });

    EXPECT_EQ (render (player, 100.0, 1.0, 20), (std::vector<Event> {
                                                   on (0, 10, 60, 1), on (0, 10, 61, 127), on (0, 10, 62, 1),
                                                   off (10, 10, 60), off (10, 10, 61), off (10, 10, 62),
                                               }));
}

TEST (SongPlayer, SendsANoteOffDueAtANoteOnFirst)
{
    auto player = playerWith (1920, { { 0, 100, 60, 90, 0 }, { 100, 100, 64, 90, 0 } });

    // Both the off and the next on fall on sample 100, and the off comes first.
    EXPECT_EQ (render (player, 0.0, 1.0, 150), (std::vector<Event> {
                                                  on (0, 10, 60, 90), off (100, 10, 60), on (100, 10, 64, 90),
                                              }));
}

TEST (SongPlayer, EndsAStillSoundingNoteBeforeStartingItAgain)
{
    auto player = playerWith (1920, { { 0, 500, 60, 90, 0 }, { 100, 50, 60, 70, 0 } });

    // The second start of pitch 60 ends the first note at tick 100, and the first note's own off
    // at tick 500 never comes.
    EXPECT_EQ (render (player, 0.0, 1.0, 1000), (std::vector<Event> {
                                                   on (0, 10, 60, 90), off (100, 10, 60), on (100, 10, 60, 70), off (150, 10, 60),
                                               }));
    EXPECT_TRUE (player.pendingOffs.empty());
}

TEST (SongPlayer, LoopsAcrossTheSongEnd)
{
    auto player = playerWith (1920, { { 5, 10, 40, 90, 0 }, { 1905, 10, 41, 90, 0 }, { 1919, 10, 42, 90, 0 } });

    // Song length 1920 wraps the window 1900 to 1940: tick 5 of the next pass is 1925, sample 25,
    // and note 42 ends at 1929, sample 29.
    EXPECT_EQ (render (player, 1900.0, 1.0, 40), (std::vector<Event> {
                                                    on (5, 10, 41, 90), off (15, 10, 41), on (19, 10, 42, 90),
                                                    on (25, 10, 40, 90), off (29, 10, 42), off (35, 10, 40),
                                                }));
}

TEST (SongPlayer, EndsANoteHeldPastTheSongEndAtItsOwnTick)
{
    auto player = playerWith (1920, { { 1800, 600, 50, 90, 0 }, { 100, 10, 51, 90, 0 } });

    render (player, 1790.0, 1.0, 100);
    // This window continues from 1890. The note at tick 100 of the next pass is 2020, sample 130.
    // The held note ends at 2400, sample 2400 - 1890 = 510.
    const auto events = render (player, 1890.0, 1.0, 600);

    // 1800 + 600 = 2400 is tick 480 of the second pass, after the note at its tick 100.
    EXPECT_EQ (events, (std::vector<Event> { on (130, 10, 51, 90), off (140, 10, 51), off (510, 10, 50) }));
}

TEST (SongPlayer, KeepsANoteOffDueAtTheWindowEndForTheNextWindow)
{
    auto player = playerWith (1920, { { 0, 100, 60, 90, 0 } });

    EXPECT_EQ (render (player, 0.0, 1.0, 100), (std::vector<Event> { on (0, 10, 60, 90) }));
    // The off is due at tick 100, the first window's exclusive end, so it is sent at sample 0 of
    // the next window.
    EXPECT_EQ (render (player, 100.0, 1.0, 100), (std::vector<Event> { off (0, 10, 60) }));
}

TEST (SongPlayer, ContinuesTheWindowWhenThePositionWobbles)
{
    auto player = playerWith (1920, { { 0, 150, 60, 90, 0 }, { 100, 10, 62, 90, 0 }, { 101, 10, 64, 90, 0 } });

    render (player, 0.0, 1.0, 100);
    // Less than 2 x ticksPerSample + 1 = 3 ticks early: the window still starts at 100.
    const auto events = render (player, 97.5, 1.0, 100);

    // Offsets count from tick 100, not 97.5: tick 101 is sample 1 and the first note's end at 150
    // is sample 50.
    EXPECT_EQ (events, (std::vector<Event> {
                           on (0, 10, 62, 90), on (1, 10, 64, 90), off (10, 10, 62), off (11, 10, 64), off (50, 10, 60),
                       }));
}

TEST (SongPlayer, AJumpEndsEveryOwedNoteThenPlaysFromTheNewPosition)
{
    auto player = playerWith (3840, { { 0, 3000, 60, 90, 0 }, { 1920, 3000, 62, 90, 0 }, { 1940, 10, 64, 90, 1 } });

    render (player, 1920.0, 1.0, 100);
    // The first window started note 62 at 1920 and ended note 64 at 1950. Going back to tick 0
    // sends the still-owed off of 62 before anything at the new position.
    const auto events = render (player, 0.0, 1.0, 100); // a bar back

    EXPECT_EQ (events, (std::vector<Event> { off (0, 10, 62), on (0, 10, 60, 90) }));
}

TEST (SongPlayer, ADifferentSongEndsEveryOwedNoteFirst)
{
    auto player = playerWith (1920, { { 0, 3000, 60, 90, 0 }, { 100, 10, 61, 90, 0 } });

    render (player, 0.0, 1.0, 100);
    // Setting changed makes the next window flush owed notes even though it continues the previous
    // one, and the render clears the flag.
    player.changed = true;
    const auto events = render (player, 100.0, 1.0, 100);

    EXPECT_EQ (events, (std::vector<Event> { off (0, 10, 60), on (0, 10, 61, 90), off (10, 10, 61) }));
    EXPECT_FALSE (player.changed);
}

TEST (SongPlayer, PlaysNothingBeforeTickZero)
{
    auto player = playerWith (1920, { { 0, 10, 60, 90, 0 }, { 1910, 10, 61, 90, 0 } });

    // Window -200 to -100 plays nothing. The next, -100 to 20, starts note 60 at sample 100 and
    // still plays nothing from the end of an earlier pass.
    EXPECT_TRUE (render (player, -200.0, 1.0, 100).empty());
    EXPECT_EQ (render (player, -100.0, 1.0, 120), (std::vector<Event> { on (100, 10, 60, 90), off (110, 10, 60) }));
}

TEST (SongPlayer, SkipsMutedSlotsAndSlotsOutOfRange)
{
    auto player = playerWith (1920, { { 0, 10, 60, 90, 0 }, { 0, 10, 61, 90, 1 }, { 0, 10, 62, 90, 16 }, { 0, 10, 63, 90, -1 } });
    // Slot 0 is muted, and slots 16 and -1 play nothing either. Only slot 1 sounds, on channel 1.
    player.core.muted[0] = true;

    EXPECT_EQ (render (player, 0.0, 1.0, 100), (std::vector<Event> { on (0, 1, 61, 90), off (10, 1, 61) }));
}

TEST (SongPlayer, AFullyMutedOrEmptySongOnlyEndsOwedNotes)
{
    auto player = playerWith (1920, { { 0, 300, 60, 90, 0 }, { 50, 300, 61, 90, 1 } });
    render (player, 0.0, 1.0, 100);

    player.core.muted[0] = player.core.muted[1] = true;
    // This window does not continue from 100, so both owed offs go out at sample 0. With every
    // slot muted, nothing starts.
    EXPECT_EQ (render (player, 1920.0 + 0.0, 1.0, 400), (std::vector<Event> { off (0, 10, 60), off (0, 1, 61) }));

    auto empty = playerWith (0, {});
    // A song of length 0 with no notes renders nothing.
    EXPECT_TRUE (render (empty, 0.0, 1.0, 100).empty());
}

TEST (SongPlayer, FlushAllSendsEveryOwedNoteAtOffsetZeroInListOrder)
{
    auto player = playerWith (1920, { { 0, 300, 60, 90, 0 }, { 10, 200, 61, 90, 1 } });
    render (player, 0.0, 1.0, 100);

    Recorder recorder;
    player.flushAll (recorder);

    // The expected order follows the owed notes' due ticks: 210 for note 61 before 300 for note
    // 60.
    EXPECT_EQ (recorder.events, (std::vector<Event> { off (0, 1, 61), off (0, 10, 60) }));
    EXPECT_TRUE (player.pendingOffs.empty());
}

TEST (SongPlayer, AnyWindowSizeGivesTheSameEventsAsSmallWindows)
{
    // A dense song of 4 bars over both slots, every note overlapping others, some retriggered.
    std::vector<SongNote> notes;
    uint32_t seed = 12345;
    // A fixed linear congruential sequence, so every run of playInWindows sees the same 600 notes.
    const auto next = [&seed] (uint32_t range) { seed = seed * 1664525u + 1013904223u; return (seed >> 8) % range; };

    for (int i = 0; i < 600; ++i)
        notes.push_back ({ (int64_t) next (7680), (int64_t) next (900), 40 + (int32_t) next (12), 1 + (int32_t) next (127), (int32_t) next (2) });

    // Events on the time line: (tick, on, channel, note, velocity), with ticksPerSample 1.
    using TimedEvent = std::tuple<double, bool, int, int, int>;
    const auto playInWindows = [&notes] (int samplesPerWindow)
    {
        auto player = playerWith (7680, notes);
        std::vector<TimedEvent> timeline;
        // 7000 to 30040 crosses the loop point three times, starting partway into a pass.
        const double start = 7000.0, end = 7000.0 + 3 * 7680.0;

        for (double windowStart = start; windowStart < end; windowStart += samplesPerWindow)
        {
            Recorder recorder;
            player.renderWindow (windowStart, 1.0, samplesPerWindow, recorder);

            for (const auto& e : recorder.events)
                timeline.emplace_back (windowStart + e.offset, e.on, e.channel, e.note, e.velocity);
        }

        return timeline;
    };

    // One-sample windows are the reference every larger window size must reproduce event for
    // event.
    const auto reference = playInWindows (1);
    ASSERT_GT (reference.size(), 3000u);

    // The span is 23040 ticks: 4608 windows of 5, 2560 of 9, 360 of 64, 64 of 360, 10 of 2304 and
    // 3 of 7680, so every run ends on the same tick.
    for (int samples : { 5, 9, 64, 360, 2304, 7680 }) // each divides the span
    {
        const auto timeline = playInWindows (samples);
        ASSERT_EQ (timeline.size(), reference.size()) << samples << " samples per window";
        for (size_t i = 0; i < timeline.size(); ++i)
            ASSERT_EQ (timeline[i], reference[i]) << samples << " samples per window, event " << i;
    }
}

TEST (SongPlayer, PlaysEveryNoteOfADenseOrdinaryWindow)
{
    // 16 parts with six-note chords on every sixteenth step, in one large block.
    std::vector<SongNote> notes;

    for (int64_t tick = 0; tick < 1920; tick += 120)
        for (int32_t slot = 0; slot < 16; ++slot)
            for (int32_t voice = 0; voice < 6; ++voice)
                notes.push_back ({ tick, 100, 40 + 7 * voice, 100, slot });

    auto player = playerWith (1920, notes);
    player.core.partCount = 16;
    // 2048 samples at 0.15 ticks each cover ticks 0 to 307.2, so steps 0, 120 and 240 start, 16
    // slots times 6 voices each: 288 note-ons, none dropped.
    const auto events = render (player, 0.0, 0.15, 2048); // ticks 0 to 307.2: 3 steps

    const auto noteOns = std::count_if (events.begin(), events.end(), [] (const Event& e) { return e.on; });
    EXPECT_EQ (noteOns, 3 * 16 * 6);
}

TEST (SongPlayer, BoundsTheWorkOfOneWindow)
{
    // A one-tick song with a crowd of notes would otherwise be played over and
    // over within one block.
    std::vector<SongNote> notes;

    for (int i = 0; i < 200'000; ++i)
        notes.push_back ({ 0, 1'000'000, i % 128, 100, i % 2 });

    auto player = playerWith (1, notes);
    // 512 samples at 0.02 ticks each span 10.24 ticks, about ten passes of the one-tick song.
    const auto events = render (player, 0.0, 0.02, 512);

    EXPECT_GT (events.size(), 0u);
    EXPECT_LE (events.size(), (size_t) SongPlayer::eventsPerBlock (512));

    // A position so far out that adding the song length no longer moves it.
    EXPECT_LE (render (player, 1e30, 0.02, 512).size(), (size_t) SongPlayer::eventsPerBlock (512));
}

TEST (SongPlayer, KeepsEveryWindowWithinItsBoundAndSendsEveryOwedNoteOffInTime)
{
    // Crowds the bound exists for: one-tick songs of distinct pitches or of one
    // pitch, with notes long and short, and a crowd spread over a bar.
    std::vector<SongNote> distinct, onePitch, longNotes, spread;
    for (int i = 0; i < 20'000; ++i)
    {
        distinct.push_back ({ 0, 480, i % 128, 100, i % 2 });
        onePitch.push_back ({ 0, 10, 60, 100, 0 });
        longNotes.push_back ({ 0, 1'000'000, i % 128, 100, i % 2 });
        spread.push_back ({ i % 1920, 30 + i % 700, i % 128, 100, i % 2 });
    }

    struct Case
    {
        const char* name;
        int64_t length;
        const std::vector<SongNote>& notes;
    };
    const Case cases[] = { { "distinct pitches", 1, distinct }, { "one pitch", 1, onePitch },
                           { "long notes", 1, longNotes }, { "spread over a bar", 1920, spread } };

    for (const auto& c : cases)
        for (const int samples : { 32, 512, 2048, 8192 })
            for (const double ticksPerSample : { 0.02, 0.5 })
            {
                auto player = playerWith (c.length, c.notes);
                // Indexed by channel number directly, so row 0 is unused and rows 1 to 16 cover
                // every channel.
                int sounding[17][128] {};
                int noteOns = 0, startedTwice = 0, endedUnstarted = 0, oversized = 0, late = 0;
                const auto count = [&] (int, bool on, int channel, int note, int)
                {
                    auto& n = sounding[channel][note];
                    noteOns += on ? 1 : 0;
                    startedTwice += on && n > 0 ? 1 : 0;
                    endedUnstarted += ! on && n == 0 ? 1 : 0;
                    // The count never drops below zero, so an unmatched off shows only in
                    // endedUnstarted.
                    n += on ? 1 : (n > 0 ? -1 : 0);
                };

                for (int block = 0; block < 200; ++block)
                {
                    int events = 0;
                    // Each block starts exactly where the previous one ended, so every window
                    // continues the last.
                    const auto start = block * samples * ticksPerSample;
                    player.renderWindow (start, ticksPerSample, samples, [&] (int offset, bool on, int channel, int note, int velocity)
                    {
                        ++events;
                        count (offset, on, channel, note, velocity);
                    });

                    oversized += events > SongPlayer::eventsPerBlock (samples) ? 1 : 0;
                    const auto end = start + samples * ticksPerSample;
                    // An owed off still waiting with a due tick before this window's end was sent
                    // late; the tiny margin absorbs rounding of start plus span.
                    late += ! player.pendingOffs.empty() && player.pendingOffs.front().tick < end - 0.000000001 ? 1 : 0;
                    ASSERT_LE (player.pendingOffs.size(), SongPlayer::maxOwedNoteOffs);
                }

                // Ending with flushAll must bring every channel and pitch back to zero sounding
                // notes.
                player.flushAll (count);
                int stillSounding = 0;
                for (const auto& channel : sounding)
                    for (const int n : channel)
                        stillSounding += n;

                const auto where = std::string (c.name) + ", " + std::to_string (samples) + " samples, " + std::to_string (ticksPerSample) + " ticks a sample";
                EXPECT_GT (noteOns, 200) << where;
                EXPECT_EQ (oversized, 0) << where;
                EXPECT_EQ (late, 0) << where;
                EXPECT_EQ (startedTwice, 0) << where;
                EXPECT_EQ (endedUnstarted, 0) << where;
                EXPECT_EQ (stillSounding, 0) << where;
            }
}

TEST (SongPlayer, AFlushAlwaysFitsTheSmallestBlock)
{
    // However many notes were started in large blocks, the owed note-offs a stop
    // or a jump sends at once fit the bound of any block.
    std::vector<SongNote> notes;
    for (int i = 0; i < 4096; ++i)
        notes.push_back ({ i % 1920, 1'000'000, i % 128, 100, i % 16 });

    auto player = playerWith (1920, notes);
    player.core.partCount = 16;
    // 8192 samples at one tick each cover the whole 1920-tick song, starting notes far beyond what
    // the list can owe, so it fills to exactly maxOwedNoteOffs.
    render (player, 0.0, 1.0, 8192);

    EXPECT_EQ (player.pendingOffs.size(), SongPlayer::maxOwedNoteOffs);
    // The jump to 50000 flushes the whole full list in a one-sample window, which must still fit
    // eventsPerBlock (1).
    EXPECT_LE ((int) render (player, 50'000.0, 0.02, 1).size(), SongPlayer::eventsPerBlock (1));
}
