/*
 * Tests Handover, which passes one record at a time from a publisher to a taker. Tracked logs its
 * id when destroyed, so each test sees exactly when a record is freed. publish replaces the held
 * record, freeing one that was never taken or one taken earlier. tryTake gives the newest record
 * to its callback once.
 */
#include "processor/Handover.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
/** A record that notes its own freeing. */
struct Tracked
{
    int id;
    std::vector<int>* freed;
    ~Tracked() { freed->push_back (id); }
};

struct Fixture
{
    std::vector<int> freed;
    Handover<Tracked> handover;

    // The Handover takes ownership; freed is the list Tracked appends its id to when deleted.
    void publish (int id) { handover.publish (std::unique_ptr<Tracked> (new Tracked { id, &freed })); }

    int take()
    {
        // -1 remains when tryTake does not call back, as when nothing new was published.
        int taken = -1;
        handover.tryTake ([&] (Tracked& record) { taken = record.id; });
        return taken;
    }
};
} // namespace

TEST (Handover, AnUntakenRecordIsFreedByTheNextPublishAndNeverTaken)
{
    Fixture f;
    f.publish (1);
    f.publish (2);
    EXPECT_EQ (f.freed, std::vector<int> ({ 1 }));
    EXPECT_EQ (f.take(), 2);
    EXPECT_EQ (f.take(), -1);
}

TEST (Handover, TheTakenRecordWaitsRetiredUntilTheNextPublishFreesIt)
{
    Fixture f;
    f.publish (1);
    EXPECT_EQ (f.take(), 1);
    // Taking a record does not free it; the next publish does.
    EXPECT_TRUE (f.freed.empty());

    f.publish (2);
    EXPECT_EQ (f.freed, std::vector<int> ({ 1 }));
    EXPECT_EQ (f.take(), 2);
}

TEST (Handover, TakesNothingWhileTheLockIsHeld)
{
    Fixture f;
    f.publish (1);
    bool tookInside = true;
    f.handover.tryTake ([&] (Tracked&) {
        // A tryTake made from inside another tryTake's callback returns false.
        tookInside = f.handover.tryTake ([] (Tracked&) {});
    });
    EXPECT_FALSE (tookInside);
}

TEST (Handover, FreesWhatItStillHoldsWhenDestroyed)
{
    std::vector<int> freed;
    {
        Handover<Tracked> handover;
        handover.publish (std::unique_ptr<Tracked> (new Tracked { 1, &freed }));
        handover.tryTake ([] (Tracked&) {});
        handover.publish (std::unique_ptr<Tracked> (new Tracked { 2, &freed }));
        handover.tryTake ([] (Tracked&) {});
        handover.publish (std::unique_ptr<Tracked> (new Tracked { 3, &freed }));
    }
    // Records 1 and 2 are freed by the later publishes and 3 by the destructor, in that order.
    EXPECT_EQ (freed, std::vector<int> ({ 1, 2, 3 }));
}
