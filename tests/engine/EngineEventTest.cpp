// Multicast events: call order, and subscribers joining or leaving while the event is being raised.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/Event.h"

namespace bh {
namespace {

// "A1" for subscriber A in raise 1 (built by appending: GCC 12 at -O3 warns on "A" + string).
std::string Tag(char letter, int raise) {
    std::string tag(1, letter);
    tag += std::to_string(raise);
    return tag;
}

// Three subscribers A, B, C (owners &owners[0..2]) that log their letter; one of them may act
// during its first call.
struct Script {
    const char* name;
    int actor;                                   // which subscriber acts, in its first call
    std::function<void(Event<int>&, const int* owners, std::vector<std::string>& log)> action;
    std::vector<std::string> firstRaise, secondRaise;
};
void PrintTo(const Script& s, std::ostream* os) { *os << s.name; }

class EventScriptTest : public ::testing::TestWithParam<Script> {};

TEST_P(EventScriptTest, RaisesInSubscriptionOrderWhileSubscribersComeAndGo) {
    const Script& script = GetParam();
    Event<int> event;
    const int owners[4] = {};
    std::vector<std::string> log;
    bool acted = false;
    for (int i = 0; i < 3; ++i) {
        const char letter = static_cast<char>('A' + i);
        event.Subscribe(&owners[i], [&, i, letter](int value) {
            log.push_back(Tag(letter, value));
            if (i == script.actor && !acted) {
                acted = true;
                script.action(event, owners, log);
            }
        });
    }
    event.Raise(1);
    EXPECT_EQ(log, script.firstRaise);
    log.clear();
    event.Raise(2);
    EXPECT_EQ(log, script.secondRaise);
}

const Script SCRIPTS[] = {
    {"Nothing", -1, {}, {"A1", "B1", "C1"}, {"A2", "B2", "C2"}},
    {"UnsubscribeSelf", 1, [](Event<int>& e, const int* o, auto&) { e.Unsubscribe(&o[1]); },
     {"A1", "B1", "C1"}, {"A2", "C2"}},
    {"UnsubscribeLater", 0, [](Event<int>& e, const int* o, auto&) { e.Unsubscribe(&o[2]); },
     {"A1", "B1"}, {"A2", "B2"}},
    {"UnsubscribeEarlier", 2, [](Event<int>& e, const int* o, auto&) { e.Unsubscribe(&o[0]); },
     {"A1", "B1", "C1"}, {"B2", "C2"}},
    {"UnsubscribeEveryoneViaClear", 0, [](Event<int>& e, const int*, auto&) { e.Clear(); }, {"A1"}, {}},
    {"SubscribeDuringRaise", 0,
     [](Event<int>& e, const int* o, std::vector<std::string>& log) {
         e.Subscribe(&o[3], [&log](int v) { log.push_back(Tag('D', v)); });
     },
     {"A1", "B1", "C1"}, {"A2", "B2", "C2", "D2"}},
    {"LeaveAndRejoinDuringRaise", 1,
     [](Event<int>& e, const int* o, std::vector<std::string>& log) {
         e.Unsubscribe(&o[1]);
         e.Subscribe(&o[1], [&log](int v) { log.push_back(Tag('b', v)); });
     },
     {"A1", "B1", "C1"}, {"A2", "C2", "b2"}},
    {"NestedRaise", 0, [](Event<int>& e, const int*, auto&) { e.Raise(9); },
     {"A1", "A9", "B9", "C9", "B1", "C1"}, {"A2", "B2", "C2"}},
    {"UnsubscribeLaterInsideNestedRaise", 0,
     [](Event<int>& e, const int* o, std::vector<std::string>& log) {
         e.Subscribe(&o[3], [&e, o, &log](int v) {
             log.push_back(Tag('D', v));
             e.Unsubscribe(&o[3]);
         });
         e.Unsubscribe(&o[1]);
         e.Raise(9);
     },
     {"A1", "A9", "C9", "D9", "C1"}, {"A2", "C2"}},
};

INSTANTIATE_TEST_SUITE_P(Scripts, EventScriptTest, ::testing::ValuesIn(SCRIPTS),
                         [](const ::testing::TestParamInfo<Script>& param) { return std::string(param.param.name); });

TEST(EventTest, UnsubscribeByOwnerRemovesEverySubscriptionOfThatOwnerOnly) {
    Event<> event;
    int a = 0, b = 0;
    std::vector<std::string> log;
    event.Subscribe(&a, [&] { log.push_back("a1"); });
    event.Subscribe(&b, [&] { log.push_back("b"); });
    event.Subscribe(&a, [&] { log.push_back("a2"); });
    EXPECT_EQ(event.Count(), 3u);
    event.Unsubscribe(&a);
    EXPECT_FALSE(event.IsSubscribed(&a));
    EXPECT_TRUE(event.IsSubscribed(&b));
    EXPECT_EQ(event.Count(), 1u);
    event.Unsubscribe(&a);  // again: harmless
    event.Raise();
    EXPECT_EQ(log, std::vector<std::string>{"b"});
}

TEST(EventTest, ArgumentsReachEverySubscriberUnchanged) {
    Event<const std::string&, int> event;
    std::vector<std::string> log;
    int owner = 0;
    for (int i = 0; i < 2; ++i)
        event.Subscribe(&owner, [&log](const std::string& s, int n) { log.push_back(s + std::to_string(n)); });
    event.Raise("gold", 5);
    EXPECT_EQ(log, (std::vector<std::string>{"gold5", "gold5"}));
}

TEST(EventTest, ManySubscribersJoiningDuringARaiseKeepTheRunningHandlerIntact) {
    // A subscriber that adds many others during its own call must still finish its call safely.
    Event<> event;
    int owner = 0, later = 0;
    std::vector<int> others(200);
    std::string tail;
    event.Subscribe(&owner, [&, text = std::string(64, 'x')] {
        for (int& o : others) event.Subscribe(&o, [&later] { ++later; });
        tail = text;  // the handler's own state is read after the subscriptions
    });
    event.Raise();
    EXPECT_EQ(tail, std::string(64, 'x'));
    EXPECT_EQ(later, 0);
    event.Raise();
    EXPECT_EQ(later, 200);
}

}  // namespace
}  // namespace bh
