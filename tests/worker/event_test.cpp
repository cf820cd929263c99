/*
 * Checks both modes of Event: an auto-reset one lets a single Poll or Wait through and clears, a
 * manual-reset one stays set until Reset.
 */
#include "event.h"

#include <gtest/gtest.h>
#include <thread>

using namespace sorvex;
using namespace std::chrono_literals;

TEST(Event, AutoResetLetsOneWaitThroughAndClears)
{
    Event event(Event::AUTO_RESET);
    EXPECT_FALSE(event.Poll());
    event.Set();
    event.Set(); // raised twice while nobody waits: still one wake
    EXPECT_TRUE(event.Poll());
    EXPECT_FALSE(event.Poll());
}

TEST(Event, ManualResetStaysUntilReset)
{
    Event event(Event::MANUAL_RESET, true);
    EXPECT_TRUE(event.Poll());
    EXPECT_TRUE(event.IsSet());
    event.Reset();
    EXPECT_FALSE(event.WaitFor(0ms));
}

TEST(Event, WaitWakesWhenAnotherThreadSets)
{
    Event event(Event::AUTO_RESET);
    Event done(Event::MANUAL_RESET);
    std::thread waiter([&] {
        event.Wait();
        done.Set();
    });
    event.Set();
    EXPECT_TRUE(done.WaitFor(10s));
    waiter.join();
    // The waiter's Wait took the set, so the auto-reset event is clear again.
    EXPECT_FALSE(event.IsSet());
}
