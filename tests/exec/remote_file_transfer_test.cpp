// Single-file copies to and from the throwaway sshd's account, checked on the
// account's own files (bytes and mode).

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <random>

#include "exec/remote_command.hpp"
#include "exec/scp_transfer.hpp"
#include "harness/scratch_env.hpp"
#include "harness/sshd.hpp"

namespace studio {
namespace {

using namespace std::chrono_literals;
using test::test_sshd;

std::string random_bytes(std::size_t size) {
  std::mt19937 generator(42);
  std::string bytes(size, '\0');
  for (auto& b : bytes) b = static_cast<char>(generator() & 0xff);
  return bytes;
}

class RemoteFileTransferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto& sshd = test_sshd();
    auto opened = open_remote_ssh_session({sshd.host, sshd.port, sshd.user, "ssh", std::nullopt, sshd.key_text}, 20s);
    ASSERT_TRUE(opened.has_value()) << opened.error();
    session.emplace(std::move(*opened));
    folder = "transfer-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name());
    test::remove_account_path(folder);
  }
  void TearDown() override { test::remove_account_path(folder); }
  std::string remote(const std::string& name) const { return test_sshd().home + "/" + folder + "/" + name; }

  test::ScratchEnvironment env;
  std::optional<SshSession> session;
  std::string folder;
};

Result<std::string> receive_all(SshSession& session, const std::string& path, std::size_t chunk) {
  auto receiving = ssh_scp_receive(session, path);
  if (!receiving) return fail(receiving.error());
  std::string bytes;
  std::string buffer(chunk, '\0');
  for (;;) {
    auto n = receiving->read(buffer.data(), buffer.size());
    if (!n) return fail(n.error());
    if (*n == 0) break;
    bytes.append(buffer.data(), *n);
  }
  if (bytes.size() != receiving->size()) return fail("size differs from the announced one");
  return bytes;
}

TEST_F(RemoteFileTransferTest, ReceivesAFileByteForByte) {
  struct Case {
    const char* name;
    std::string bytes;
    std::size_t chunk;
  };
  const Case cases[] = {{"empty", "", 4096},
                        {"one byte", "x", 1},
                        {"binary.tar.gz", random_bytes(3 * 1024 * 1024 + 17), 32 * 1024},
                        {"name with 'quote' and blank", "quoted\n", 7}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::write_account_file(folder + "/" + c.name, c.bytes, 0600);
    EXPECT_EQ(receive_all(*session, remote(c.name), c.chunk), Result<std::string>(c.bytes));
  }
  // The session carries on with commands afterwards.
  auto after = ssh_exec_capture(*session, "printf done");
  ASSERT_TRUE(after.has_value()) << after.error();
  EXPECT_EQ(after->stdout_text, "done");
}

TEST_F(RemoteFileTransferTest, SendsAFileWithItsModeAndIsCompleteWhenFinished) {
  auto made = ssh_exec_capture(*session, "mkdir -p \"$HOME\"/" + folder);
  ASSERT_TRUE(made.has_value() && made->exit_status == 0);
  auto bytes = random_bytes(2 * 1024 * 1024 + 5);
  auto sending = ssh_scp_send(*session, remote("upload.tar.gz"), 0600, bytes.size());
  ASSERT_TRUE(sending.has_value()) << sending.error();
  for (std::size_t at = 0; at < bytes.size(); at += 100000) {
    auto wrote = sending->write(std::string_view(bytes).substr(at, 100000));
    ASSERT_TRUE(wrote.has_value()) << wrote.error();
  }
  auto finished = sending->finish();
  ASSERT_TRUE(finished.has_value()) << finished.error();
  // Complete on the host before the next command runs.
  auto listed = ssh_exec_capture(*session, "stat -c '%s %a %U' \"$HOME\"/" + folder + "/upload.tar.gz");
  ASSERT_TRUE(listed.has_value()) << listed.error();
  EXPECT_EQ(listed->stdout_text, std::to_string(bytes.size()) + " 600 " + test_sshd().user + "\n");
  EXPECT_EQ(test::read_file(remote("upload.tar.gz")), bytes);
}

TEST_F(RemoteFileTransferTest, ASendThatStopsShortOrOverrunsFails) {
  auto made = ssh_exec_capture(*session, "mkdir -p \"$HOME\"/" + folder);
  ASSERT_TRUE(made.has_value() && made->exit_status == 0);
  auto short_send = ssh_scp_send(*session, remote("short"), 0600, 10);
  ASSERT_TRUE(short_send.has_value()) << short_send.error();
  ASSERT_TRUE(short_send->write("12345").has_value());
  EXPECT_EQ(short_send->finish(), Result<void>(fail("the transfer ended after 5 of 10 bytes")));

  auto long_send = ssh_scp_send(*session, remote("long"), 0600, 3);
  ASSERT_TRUE(long_send.has_value()) << long_send.error();
  EXPECT_EQ(long_send->write("1234"), Result<void>(fail("more bytes than the announced size of 3")));
}

TEST_F(RemoteFileTransferTest, AFailedStartGivesTheLibrarysText) {
  auto receiving = ssh_scp_receive(*session, remote("missing.tar.gz"));
  ASSERT_FALSE(receiving.has_value());
  EXPECT_EQ(receiving.error(), "SCP: Warning: scp: " + remote("missing.tar.gz") + ": No such file or directory");
  auto sending = ssh_scp_send(*session, remote("no-such-folder/file"), 0600, 1);
  ASSERT_FALSE(sending.has_value());
  EXPECT_EQ(sending.error(), "SCP: Warning: status code 1 received: scp: " + remote("no-such-folder/file") +
                                ": No such file or directory");
}

}  // namespace
}  // namespace studio
