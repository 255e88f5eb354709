// Message targets: posts from any thread reach the handler on the thread that
// dispatches the queue, in order among the queue's other messages; a target
// taken away refuses posts and drops what waited for it.
#include "platform/message_target.h"

#include "platform/clock.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace
{
// Dispatches the queue as the main loop does; other messages are recorded by id.
std::vector<std::string> Drain(plat::MessageQueue& queue, std::vector<std::string>& log)
{
    plat::Message m;
    while (queue.Take(m))
        if (!plat::DispatchTargetMessage(m))
            log.push_back("queue " + std::to_string(m.id));
    return log;
}
}

TEST(MessageTarget, PostsReachTheHandlerInOrder)
{
    plat::MessageQueue queue;
    std::vector<std::string> log;
    plat::MessageTarget a, b;
    auto handler = [&](const char* name) {
        return [&log, name](const plat::TargetMessage& m) {
            log.push_back(std::string(name) + " " + std::to_string(m.message) + " " + std::to_string(m.detail) + " "
                          + std::to_string(m.value));
        };
    };
    ASSERT_TRUE(a.Register(queue, handler("a")));
    ASSERT_TRUE(b.Register(queue, handler("b")));
    EXPECT_FALSE(a.Register(queue, handler("a"))); // once
    EXPECT_NE(a.Id(), 0u);
    EXPECT_NE(a.Id(), b.Id());

    std::thread poster([&] {
        EXPECT_TRUE(plat::PostToTarget(a.Id(), 0x9001, 1, 875));
        queue.Post(plat::kMsgUser + 1);
        EXPECT_TRUE(plat::PostToTarget(b.Id(), 0x9010, 0, -3));
        EXPECT_TRUE(plat::PostToTarget(a.Id(), 0x9009, 0, 0));
    });
    poster.join();
    EXPECT_EQ(Drain(queue, log), (std::vector<std::string>{"a 36865 1 875", "queue 32769", "b 36880 0 -3",
                                                           "a 36873 0 0"}));

    // Taken away: posts are refused and what waited is dropped.
    log.clear();
    EXPECT_TRUE(plat::PostToTarget(b.Id(), 1, 0, 0));
    const uint32_t gone = b.Id();
    b.Unregister();
    EXPECT_FALSE(plat::PostToTarget(gone, 2, 0, 0));
    EXPECT_FALSE(plat::PostToTarget(0, 2, 0, 0));
    EXPECT_TRUE(Drain(queue, log).empty());

    // A handler may take its own target away.
    plat::MessageTarget self;
    int handled = 0;
    ASSERT_TRUE(self.Register(queue, [&](const plat::TargetMessage&) {
        handled++;
        self.Unregister();
    }));
    const uint32_t id = self.Id();
    plat::PostToTarget(id, 1, 0, 0);
    plat::PostToTarget(id, 2, 0, 0);
    Drain(queue, log);
    EXPECT_EQ(handled, 1);
}

TEST(MessageTarget, TakeWaitsForOneTargetAlone)
{
    plat::MessageQueue queue;
    plat::MessageTarget target;
    int handled = 0;
    ASSERT_TRUE(target.Register(queue, [&](const plat::TargetMessage&) { handled++; }));
    plat::TargetMessage m;
    std::thread later([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        plat::PostToTarget(target.Id(), 0x9009, 0, 7);
    });
    EXPECT_TRUE(target.Take(m, 5000));
    later.join();
    EXPECT_EQ(m.message, 0x9009u);
    EXPECT_EQ(m.value, 7);
    // The token left on the queue finds nothing to hand on.
    std::vector<std::string> log;
    Drain(queue, log);
    EXPECT_EQ(handled, 0);
    EXPECT_TRUE(log.empty());

    // Under a fake clock an empty wait moves the clock on instead.
    plat::ScopedFakeClock clock;
    const uint32_t start = plat::TickMs();
    EXPECT_FALSE(target.Take(m, 250));
    EXPECT_EQ(plat::TickMs() - start, 250u);
    plat::MessageTarget unregistered;
    EXPECT_FALSE(unregistered.Take(m, 10));
}
