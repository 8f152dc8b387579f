// The registry of sign-in sessions: the ids it hands out and which sessions
// it lets go once many have piled up.

#include "models/auth_login_registry.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace studio {
namespace {

// The expected id for this process: in process 42, millisecond 5000 gives "model-auth-42-5000".
std::string id_at(std::uint64_t millis) { return "model-auth-" + std::to_string(getpid()) + "-" + std::to_string(millis); }

// Finished before it is registered, so the registry may drop it from the very start.
SharedModelAuthLoginSession finished_session() {
  auto session = make_model_auth_login_session("p", "provider");
  finalize_model_auth_login_session(*session, true, "done");
  return session;
}

SharedModelAuthLoginSession running_session() { return make_model_auth_login_session("p", "provider"); }

TEST(ModelAuthLoginSessionRegistry, IdsCarryTheProcessAndTheMillisecond) {
  ModelAuthLoginSessionRegistry registry;
  auto session = running_session();
  EXPECT_EQ(registry.register_session(session, 1700000000123), id_at(1700000000123));
  EXPECT_EQ(registry.find(id_at(1700000000123)), session);
  // An unknown id gives a null pointer; process number 0 can't be the one running the test.
  EXPECT_EQ(registry.find("model-auth-0-0"), nullptr);
}

TEST(ModelAuthLoginSessionRegistry, SessionsStartedInTheSameMillisecondGetTheNextFreeOne) {
  ModelAuthLoginSessionRegistry registry;
  auto first = running_session();
  auto second = running_session();
  auto third = running_session();
  // Each id takes the given millisecond or one more than the last used, whichever is greater. 5000
  // stays 5000, a second 5000 becomes 5001, and 4000 becomes 5002 although 4000 was never taken.
  // Once the clock is ahead again, 9000 is used as it is.
  EXPECT_EQ(registry.register_session(first, 5000), id_at(5000));
  EXPECT_EQ(registry.register_session(second, 5000), id_at(5001));
  // A clock that stepped back still gives a new id.
  EXPECT_EQ(registry.register_session(third, 4000), id_at(5002));
  EXPECT_EQ(registry.find(id_at(5000)), first);
  EXPECT_EQ(registry.find(id_at(5001)), second);
  EXPECT_EQ(registry.find(id_at(5002)), third);
  EXPECT_EQ(registry.register_session(running_session(), 9000), id_at(9000));
}

TEST(ModelAuthLoginSessionRegistry, ConcurrentStartsNeverShareAnId) {
  ModelAuthLoginSessionRegistry registry;
  std::vector<std::thread> threads;
  // Guards the set alone. Ids are requested before it is locked, so the registry has to cope with
  // overlapping calls by itself.
  std::mutex lock;
  std::set<std::string> ids;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i) {
        auto id = registry.register_session(running_session(), 777);
        std::lock_guard guard(lock);
        ids.insert(id);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // A set drops duplicates, so 8 threads times 50 ids make 400 entries only if no id was given out
  // twice.
  EXPECT_EQ(ids.size(), 400u);
  EXPECT_EQ(registry.ids().size(), 400u);  // all unfinished: none pruned
}

TEST(ModelAuthLoginSessionRegistry, The26thSessionPrunesFinishedOnesOldestFirstDownTo20) {
  ModelAuthLoginSessionRegistry registry;
  for (std::uint64_t i = 1; i <= 25; ++i) registry.register_session(finished_session(), i);
  // 25 sessions are still allowed, even though all of them are finished.
  EXPECT_EQ(registry.ids().size(), 25u);

  auto newest = running_session();
  registry.register_session(newest, 26);
  std::vector<std::string> expected;
  // Of 26 sessions the oldest six go, which leaves 7 to 26; ids() must list them in the order they
  // started.
  for (std::uint64_t i = 7; i <= 26; ++i) expected.push_back(id_at(i));
  EXPECT_EQ(registry.ids(), expected);
  EXPECT_EQ(registry.find(id_at(26)), newest);
}

TEST(ModelAuthLoginSessionRegistry, UnfinishedSessionsAreNeverPruned) {
  ModelAuthLoginSessionRegistry registry;
  for (std::uint64_t i = 1; i <= 30; ++i) registry.register_session(running_session(), i);
  EXPECT_EQ(registry.ids().size(), 30u);

  // A mix: only the finished ones go, oldest first, and only while more than 20 remain.
  ModelAuthLoginSessionRegistry mixed;
  // Every fifth session is finished: 5, 10, 15, 20 and 25.
  for (std::uint64_t i = 1; i <= 25; ++i)
    mixed.register_session(i % 5 == 0 ? finished_session() : running_session(), i);
  EXPECT_EQ(mixed.ids().size(), 25u);
  mixed.register_session(running_session(), 26);
  std::vector<std::string> expected;
  for (std::uint64_t i = 1; i <= 26; ++i)
    if (i % 5 != 0) expected.push_back(id_at(i));
  // Dropping all five gives 26 - 5 = 21, still above 20, and there it stops because the rest are
  // running.
  EXPECT_EQ(mixed.ids(), expected);  // 5 finished removed; 21 unfinished stay
}

TEST(ModelAuthLoginInputSenders, KeepsOneSenderPerSession) {
  ModelAuthLoginInputSenders senders;
  auto [first, first_inbox] = make_channel<std::string>();
  auto [second, second_inbox] = make_channel<std::string>();
  EXPECT_FALSE(senders.find("s"));
  senders.put("s", first);
  // A second put under the same id replaces the first sender, so the text sent below arrives only
  // in the second inbox.
  senders.put("s", second);
  auto found = senders.find("s");
  ASSERT_TRUE(found);
  EXPECT_TRUE(found->send("typed"));
  EXPECT_EQ(second_inbox.try_receive(), "typed");
  EXPECT_EQ(first_inbox.try_receive(), std::nullopt);
  senders.remove("s");
  EXPECT_FALSE(senders.find("s"));
}

}  // namespace
}  // namespace studio
