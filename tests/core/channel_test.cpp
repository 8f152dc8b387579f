// The queue between threads: order, waiting, and what a sender learns once
// the receiving end is gone.

#include "core/channel.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace studio {
namespace {

using namespace std::chrono_literals;

TEST(Channel, DeliversInOrderFromEverySender) {
  auto [sender, receiver] = make_channel<std::string>();
  Sender<std::string> copy = sender;
  EXPECT_TRUE(sender.send("one"));
  EXPECT_TRUE(copy.send("two"));
  EXPECT_EQ(receiver.try_receive(), "one");
  EXPECT_EQ(receiver.try_receive(), "two");
  EXPECT_EQ(receiver.try_receive(), std::nullopt);
}

TEST(Channel, ReceiveForWaitsForAValueFromAnotherThread) {
  auto [sender, receiver] = make_channel<std::string>();
  // The 50 ms pause lets receive_for start waiting on an empty queue first; 10s is only an upper
  // bound on that wait.
  std::thread later([sender] {
    std::this_thread::sleep_for(50ms);
    sender.send("late");
  });
  EXPECT_EQ(receiver.receive_for(10s), "late");
  later.join();
  EXPECT_EQ(receiver.receive_for(1ms), std::nullopt);
}

TEST(Channel, SendingFailsOnceTheReceiverIsGone) {
  auto [sender, receiver] = make_channel<std::string>();
  {
    // Moving the receiver into this block ends its life at the closing brace. The send inside
    // succeeds although nobody reads it; the one after finds no receiver.
    auto gone = std::move(receiver);
    EXPECT_TRUE(sender.send("kept"));
  }
  EXPECT_FALSE(sender.send("lost"));
  // A default-constructed sender belongs to no channel, so sending reports failure.
  EXPECT_FALSE(Sender<std::string>().send("unconnected"));
}

}  // namespace
}  // namespace studio
