// The parts of tables at once that need no database: which table may start,
// and in which order the copies' events fire.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "pump/parallel/EventTurns.h"
#include "pump/parallel/TableGraph.h"

namespace pump {
namespace {

using K = TTableEvent::TKind;

TEST(TableGraph, ATableStartsOnlyOnceEveryParentIsCopiedAndNeverAfterAFailedOne) {
    // 0 <- 1, 0 <- 2, 1 <- 3 (3 refers to 1 and to itself); 4 alone.
    TTableGraph graph({{}, {0}, {0}, {1, 3}, {}}, {3, 2, 1, 0, 4});
    EXPECT_EQ(graph.StartNext(), 0);  // 3, 2 and 1 wait for their parents
    EXPECT_EQ(graph.StartNext(), 4);
    EXPECT_EQ(graph.StartNext(), -1);
    graph.Ended(0, true);
    EXPECT_EQ(graph.StartNext(), 2);  // the priority's order among the ready
    EXPECT_EQ(graph.StartNext(), 1);
    EXPECT_EQ(graph.StartNext(), -1);
    graph.Ended(1, false);  // its child never starts
    graph.Ended(2, true);
    graph.Ended(4, true);
    EXPECT_EQ(graph.StartNext(), -1);
    EXPECT_EQ(graph.Running(), 0);
    EXPECT_TRUE(graph.Exhausted());
}

TTableEvent Event(int table, K kind, int percent = 0) {
    TTableEvent e;
    e.Table = table;
    e.Kind = kind;
    e.Percent = percent;
    return e;
}

std::string Name(const TTableEvent& e) {
    static const char* const kNames[] = {"begin", "progress", "commit",  "sql",
                                         "error", "end",      "finished"};
    std::string name = std::to_string(e.Table) + " " + kNames[static_cast<int>(e.Kind)];
    if (e.Kind == K::Progress) name += " " + std::to_string(e.Percent);
    return name;
}

TEST(EventTurns, OneTablesEventsFireTogetherAndAWaitingTableParksOnlyItsLatestProgressAndCommit) {
    std::vector<std::string> fired;
    TEventTurns turns([&](TTableEvent& e) { fired.push_back(Name(e)); });
    turns.Deliver(Event(0, K::Begin));
    turns.Deliver(Event(1, K::Begin));
    for (int percent = 1; percent <= 1000; ++percent) {
        turns.Deliver(Event(1, K::Progress, percent));
        turns.Deliver(Event(1, K::Commit));
    }
    turns.Deliver(Event(0, K::Progress, 50));
    EXPECT_EQ(turns.Parked(), 3u);  // table 1: its begin, one progress, one commit
    turns.Deliver(Event(1, K::End));
    turns.CopyEnded(1);
    turns.Deliver(Event(0, K::End));
    turns.CopyEnded(0);
    EXPECT_EQ(fired, (std::vector<std::string>{"0 begin", "0 progress 50", "0 end", "1 begin",
                                               "1 progress 1000", "1 commit", "1 end"}));
    EXPECT_EQ(turns.Parked(), 0u);
}

TEST(EventTurns, ACopyThatEndsWithoutItsEndGivesTheTurnBack) {
    std::vector<std::string> fired;
    TEventTurns turns([&](TTableEvent& e) { fired.push_back(Name(e)); });
    turns.Deliver(Event(0, K::Begin));
    turns.Deliver(Event(1, K::Begin));
    turns.CopyEnded(0);  // no End: its copy failed before it
    turns.Deliver(Event(1, K::End));
    EXPECT_EQ(fired, (std::vector<std::string>{"0 begin", "1 begin", "1 end"}));
}

TEST(TableEventQueue, AWaitingTableThatParkedItsShareWaitsForItsTurnButStillMergesProgress) {
    using namespace std::chrono_literals;
    TTableEventQueue queue(8, 2);
    queue.SetParked({{1, 2}});
    queue.Post(Event(0, K::LogSQL));        // the turn's table never waits for its parking
    queue.Post(Event(1, K::Progress, 10));  // merged when parked: never waits either
    auto logged = std::async(std::launch::async, [&] { queue.Post(Event(1, K::LogSQL)); });
    EXPECT_EQ(logged.wait_for(100ms), std::future_status::timeout);
    queue.SetParked({});  // table 1's turn came
    EXPECT_EQ(logged.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(queue.Take(0ms).size(), 3u);
}

}  // namespace
}  // namespace pump
