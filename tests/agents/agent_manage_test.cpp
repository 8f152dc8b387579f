// Creating and deleting agents on the local machine: the identifier and input
// checks (which run nothing), the exact argument list the runtime's tool
// receives, and how its replies become answers.

#include "agents/agent_manage.hpp"

#include <gtest/gtest.h>

#include "config/config_test_support.hpp"
#include "harness/fake_tarnwick.hpp"
#include "harness/scratch_env.hpp"

namespace studio {
namespace {

using test::FakeAnswer;
using test::invoke;
using Args = std::vector<std::string>;

// Shared by the tables below, so that creating and deleting are held to the same texts.
constexpr const char* kBadId = "agent id may only contain letters, numbers, '-' and '_'";
constexpr const char* kOptionLikeId = "agent id must not begin with '-'";

// Each row gives an id and either its trimmed form or the error that refuses it, checked without
// any tool.
TEST(AgentId, OnlyAsciiLettersDigitsDashAndUnderscore) {
  struct Case {
    const char* given;
    const char* id;     // null: refused
    const char* error;
  };
  const Case cases[] = {
      {" ops-1 ", "ops-1", nullptr},
      {"\tA_b-9\n", "A_b-9", nullptr},
      {"", nullptr, "agent id is required"},
      {" \t ", nullptr, "agent id is required"},
      {"ops 1", nullptr, kBadId},
      {"ops.1", nullptr, kBadId},
      {"ops/1", nullptr, kBadId},
      {"caf\u00e9", nullptr, kBadId},
      {"ops\u00a01", nullptr, kBadId},
      {"a-b-", "a-b-", nullptr},
      {" -x", nullptr, kOptionLikeId},
      {"--help", nullptr, kOptionLikeId},
      {"-.", nullptr, kBadId},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    auto id = validate_tarnwick_agent_id(c.given);
    if (c.id) {
      // An ASSERT leaves the whole test, so the rows after a failing one are not run; the trace
      // names the row.
      ASSERT_TRUE(id) << id.error();
      EXPECT_EQ(*id, c.id);
    } else {
      ASSERT_FALSE(id);
      EXPECT_EQ(id.error(), c.error);
    }
  }
}

// Checks the argument list itself, without the program's name and without running anything.
TEST(CreateAgentArgs, EveryValueTrimmedInTheToolsOrder) {
  struct Case {
    const char* label;
    CreateTarnwickAgentRequest request;
    Args args;
  };
  // The request's values are, in order, the agent id, workspace, agentDir, model, bindings and
  // remote connection. A blank model adds no --model, and blank bindings add no --bind: " tg:1 ",
  // "" and " " leave one pair. Repeated bindings are passed on as often as given. "/w s" stays one
  // argument with its inner blank and no quotes.
  const Case cases[] = {
      {"blank model, padded and empty bindings",
       {" ops-1 ", " /w ", "/d", "  ", Args{" tg:1 ", "", " "}, std::nullopt},
       {"agents", "add", "ops-1", "--workspace", "/w", "--agent-dir", "/d", "--non-interactive", "--json", "--bind",
        "tg:1"}},
      {"every option, duplicates kept",
       {"a", "/w s", " /d s ", " p/m ", Args{"tg:1", "wa:2", "tg:1"}, std::nullopt},
       {"agents", "add", "a", "--workspace", "/w s", "--agent-dir", "/d s", "--non-interactive", "--json", "--model",
        "p/m", "--bind", "tg:1", "--bind", "wa:2", "--bind", "tg:1"}},
      {"no model, no bindings", {"a", "/w", "/d", std::nullopt, std::nullopt, std::nullopt},
       {"agents", "add", "a", "--workspace", "/w", "--agent-dir", "/d", "--non-interactive", "--json"}},
      {"an empty bindings list", {"a", "/w", "/d", std::nullopt, Args{}, std::nullopt},
       {"agents", "add", "a", "--workspace", "/w", "--agent-dir", "/d", "--non-interactive", "--json"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto args = build_create_tarnwick_agent_args(c.request);
    ASSERT_TRUE(args) << args.error();
    EXPECT_EQ(*args, c.args);
  }
}

// Runs the commands against a fake tool on this machine. A test that loops over replies calls tool
// for each row, so no row sees the answer of the one before.
class LocalAgents : public test::FakeTarnwickTest {
 protected:
  // A fresh tool that answers every call the same way.
  void tool(const FakeAnswer& answer) { fresh_fake().answer_default(answer); }
};

// Follows one create from the command's JSON to its printed answer, with padding in the request
// and noise in the reply.
TEST_F(LocalAgents, CreateRunsTheToolAndAnswersFromItsReply) {
  // Tied to this exact argument line, in which the blank model and the blank bindings no longer
  // appear. The reply has a line of text before its JSON, and its added list holds a padded string
  // and a number: the string is trimmed, the number dropped.
  fake_->answer(
      "agents add ops-1 --workspace /w --agent-dir /d --non-interactive --json --bind tg:1",
      {.out = "ok\n" R"({"agentId":"ops-1","workspace":"/w","agentDir":"/d","bindings":{"added":[" tg:1 ",5]}})" "\n"});
  // No remote is given, so the local tool is used.
  auto answer = invoke("create_tarnwick_agent",
                       R"({"request":{"agentId":" ops-1 ","workspace":" /w ","agentDir":"/d","model":"  ",)"
                       R"("bindings":[" tg:1 ",""," "]}})");
  EXPECT_EQ(answer.out,
            R"({"ok":{"agentId":"ops-1","name":"ops-1","workspace":"/w","agentDir":"/d","bindingsAdded":["tg:1"]}})"
            "\n");
  EXPECT_EQ(answer.status, 0);
  EXPECT_EQ(fake_->calls(), (std::vector<Args>{{"agents", "add", "ops-1", "--workspace", "/w", "--agent-dir", "/d",
                                                 "--non-interactive", "--json", "--bind", "tg:1"}}));
}

// Each row must fail with its own text. Rows with several faults fix the order: a bad id is
// reported before anything else, and a blank workspace before a blank agentDir.
TEST_F(LocalAgents, InputErrorsComeFirstAndRunNothing) {
  struct Case {
    const char* label;
    CreateTarnwickAgentRequest request;
    std::string error;
  };
  // Bindings are trimmed before the check, so " tg\t1 " is quoted in the error as "tg\t1". A
  // no-break space counts as whitespace too, and a good binding earlier in the list does not
  // rescue a bad one.
  const Case cases[] = {
      {"blank id before everything", {" ", " ", " ", std::nullopt, Args{"a b"}, std::nullopt}, "agent id is required"},
      {"id with a dot", {"ops.1", "/w", "/d", std::nullopt, std::nullopt, std::nullopt}, kBadId},
      {"id read as an option", {"--json", "/w", "/d", std::nullopt, std::nullopt, std::nullopt}, kOptionLikeId},
      {"blank workspace and agentDir", {"ops", "  ", "", std::nullopt, std::nullopt, std::nullopt},
       "workspace is required"},
      {"blank agentDir", {"ops", "/w", " \t", std::nullopt, std::nullopt, std::nullopt}, "agentDir is required"},
      {"a binding with a blank after a good one", {"ops", "/w", "/d", std::nullopt, Args{"ok", "a b"}, std::nullopt},
       "invalid binding 'a b': whitespace is not allowed"},
      {"a padded binding with a tab", {"ops", "/w", "/d", std::nullopt, Args{" tg\t1 "}, std::nullopt},
       "invalid binding 'tg\t1': whitespace is not allowed"},
      {"a binding with a no-break space", {"ops", "/w", "/d", std::nullopt, Args{"tg\u00a01"}, std::nullopt},
       "invalid binding 'tg\u00a01': whitespace is not allowed"},
  };
  // The tool would answer with a complete reply, so a check that let a row through would end in
  // success and trip the assertion below.
  tool({.out = R"({"agentId":"x","workspace":"/w","agentDir":"/d"})"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto created = create_tarnwick_agent_impl(c.request);
    ASSERT_FALSE(created);
    EXPECT_EQ(created.error(), c.error);
  }
  // Deleting applies the same id rules, again after trimming: " -x " is refused for its dash.
  const std::pair<const char*, const char*> deletes[] = {
      {"ops.1", kBadId}, {"", "agent id is required"}, {"--help", kOptionLikeId}, {" -x ", kOptionLikeId}};
  for (const auto& [id, error] : deletes) {
    SCOPED_TRACE(id);
    auto deleted = delete_tarnwick_agent_impl({id, std::nullopt});
    ASSERT_FALSE(deleted);
    EXPECT_EQ(deleted.error(), error);
  }
  // Covers both loops, as the fake is not replaced in between.
  EXPECT_TRUE(fake_->calls().empty());
}

// A successful exit is not enough for create: the reply has to be an object with agentId,
// workspace and agentDir as texts that are not blank.
TEST_F(LocalAgents, TheCreateReplyMustNameTheAgentAndItsFolders) {
  struct Case {
    const char* label;
    FakeAnswer tool;
    // ok tells which of the two this is.
    std::string answer;  // the record, or the error text
    bool ok;
  };
  // The "[ops]" in a log line must not be taken for the start of a JSON list, and text after the
  // object is ignored. Only name has a fallback, the agent id; a blank agentId is an error even
  // though the request named one. A workspace of 7 counts as missing because it is no string.
  // Bindings that are a list, or whose added is a single string, give an empty bindingsAdded and
  // no error.
  const Case cases[] = {
      {"a reply after log lines, without name",
       {.out = "creating [ops]...\n{\"agentId\":\" ops \",\"workspace\":\" /srv/w \",\"agentDir\":\"/d\"}\ndone\n"},
       R"({"agentId":"ops","name":"ops","workspace":"/srv/w","agentDir":"/d","bindingsAdded":[]})", true},
      {"a name of its own, bindings as a list",
       {.out = R"({"agentId":"ops","name":" Ops Bot ","workspace":"/w","agentDir":"/d","bindings":["tg:1"]})"},
       R"({"agentId":"ops","name":"Ops Bot","workspace":"/w","agentDir":"/d","bindingsAdded":[]})", true},
      {"a blank name", {.out = R"({"agentId":"ops","name":" ","workspace":"/w","agentDir":"/d","bindings":{"added":"tg:1"}})"},
       R"({"agentId":"ops","name":"ops","workspace":"/w","agentDir":"/d","bindingsAdded":[]})", true},
      {"a blank agentId", {.out = R"({"agentId":"  ","workspace":"/w","agentDir":"/d"})"},
       "create agent response missing agentId", false},
      {"no workspace", {.out = R"({"agentId":"ops","workspace":7,"agentDir":"/d"})"},
       "create agent response missing workspace", false},
      {"no agentDir", {.out = R"({"agentId":"ops","workspace":"/w"})"}, "create agent response missing agentDir", false},
      {"a list", {.out = R"([{"agentId":"ops","workspace":"/w","agentDir":"/d"}])"},
       "invalid create agent response payload", false},
      {"nothing printed", {}, "Tarnwick command returned empty output", false},
      {"no JSON", {.out = "created ops\n"}, "failed to parse JSON from Tarnwick output", false},
      {"the tool fails", {.err = "Error: agent ops exists\n", .exit = 1},
       "tarnwick agents add ops --workspace /w --agent-dir /d --non-interactive --json failed (exit code: 1). "
       "Error: agent ops exists",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    tool(c.tool);
    auto created = create_tarnwick_agent_impl({"ops", "/w", "/d", std::nullopt, std::nullopt, std::nullopt});
    ASSERT_EQ(static_cast<bool>(created), c.ok);
    // One comparison serves both outcomes: the encoded record on success, the error text
    // otherwise. A failed run's text holds the full command line, the exit code and what the tool
    // printed.
    EXPECT_EQ(created ? encode(*created).dump() : created.error(), c.answer);
  }
}

// Unlike create, delete needs nothing from the reply: the exit status decides, and fields that
// cannot be used fall back to defaults.
TEST_F(LocalAgents, DeleteTrustsASuccessfulRunWhateverItPrints) {
  fake_->answer("agents delete ops-1 --force --json", {});
  // A null remote means the same as none, so the local tool runs.
  auto answer = invoke("delete_tarnwick_agent", R"({"request":{"agentId":" ops-1 ","remote":null}})");
  EXPECT_EQ(answer.out, R"({"ok":{"agentId":"ops-1","deleted":true,"message":"Agent deleted successfully."}})" "\n");
  EXPECT_EQ(answer.status, 0);
  // Checked before the loop, because tool puts a fresh fake in place of this one.
  EXPECT_EQ(fake_->calls(), (std::vector<Args>{{"agents", "delete", "ops-1", "--force", "--json"}}));

  struct Case {
    const char* label;
    std::string out;
    std::string answer;
  };
  // Only a JSON false clears the deleted flag; the string "no" leaves it true. A usable agentId or
  // message replaces the default after trimming. A list is ignored as a whole, so the false inside
  // it has no effect.
  const Case cases[] = {
      {"no JSON", "removed ops-1\n", R"({"agentId":"ops-1","deleted":true,"message":"Agent deleted successfully."})"},
      {"not deleted, blank message", R"({"deleted":false,"message":"  "})",
       R"({"agentId":"ops-1","deleted":false,"message":"Agent deleted successfully."})"},
      {"the reply's own texts", "bye\n" R"({"agentId":" ops-one ","deleted":"no","message":" Removed. "})",
       R"({"agentId":"ops-one","deleted":true,"message":"Removed."})"},
      {"a list", R"([{"agentId":"x","deleted":false}])",
       R"({"agentId":"ops-1","deleted":true,"message":"Agent deleted successfully."})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    tool({.out = c.out});
    auto deleted = delete_tarnwick_agent_impl({"ops-1", std::nullopt});
    ASSERT_TRUE(deleted) << deleted.error();
    EXPECT_EQ(encode(*deleted).dump(), c.answer);
  }
}

// The other side of trusting the exit status: a reply that claims success does not count when the
// tool exits with 2.
TEST_F(LocalAgents, AFailingDeleteSaysWhy) {
  tool({.out = R"({"deleted":true})", .err = "unknown agent\n", .exit = 2});
  auto deleted = delete_tarnwick_agent_impl({"ops", std::nullopt});
  ASSERT_FALSE(deleted);
  // Standard output comes first, then standard error on a new line, and the final newline is cut.
  EXPECT_EQ(deleted.error(), "tarnwick agents delete ops --force --json failed (exit code: 2). {\"deleted\":true}\nunknown agent");
}

}  // namespace
}  // namespace studio
