// The dispatcher: which names it takes, how it reads arguments and the texts
// it answers with, and how it runs commands inside the call, on the pool and
// on named threads.

#include "shell/dispatcher.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <future>
#include <latch>
#include <set>

#include "core/named_thread.hpp"
#include "shell/command_table.hpp"

namespace studio {

// Runs a small table of probe commands through a real dispatcher and pool, then checks the
// application's own table with the same helpers. `call` turns the callback into a blocking wait
// and `text_of` flattens success and failure into one string, so most checks compare the exact
// text a caller would get. The probe commands share two globals, a flag that makes one of them
// throw and a gate that holds another back; the tests that use them set them before calling. For
// the application's table the calls are chosen so that no command's real work starts, `greet`
// excepted.
struct Probe {
  std::string host;
  // Stays 22 when the request has no port, since the field is declared as `defaulted` below; a
  // missing host is an error instead.
  std::uint16_t port = 22;
  // Absent and null both read as empty, and empty is written back as null rather than left out.
  std::optional<std::string> note;
};

// The order of this tuple is part of the behaviour: it sets the order of the keys in the answer
// and the meaning of each position in the array form. The name shows up in type errors as
// "expected struct Probe".
template <>
struct RecordTraits<Probe> {
  static constexpr std::string_view name = "Probe";
  static constexpr auto fields =
      std::tuple{field("host", &Probe::host), defaulted("port", &Probe::port), field("note", &Probe::note)};
};

namespace {

// Has fixed answers and drops events, so results depend on nothing outside the test. The version
// is what the `app_version` case expects to get back, which proves that the handle reached the
// command.
class MemoryApp final : public AppHandle {
 public:
  void emit(std::string_view, const ordered_json&) override {}
  std::filesystem::path resource_dir() const override { return "/resources"; }
  std::filesystem::path local_data_dir() const override { return "/data"; }
  std::filesystem::path home_dir() const override { return "/home/probe"; }
  std::string version() const override { return "9.9.9"; }
};

// Answers the call and hands back what it answered, waiting for background work.
CommandAnswer call(const Dispatcher& dispatcher, std::string_view name, CommandArgs args) {
  std::promise<CommandAnswer> answered;
  auto future = answered.get_future();
  dispatcher.invoke(std::make_shared<MemoryApp>(), name, std::move(args),
                    [&answered](CommandAnswer a) { answered.set_value(std::move(a)); });
  // Blocks until the callback has run, whether that was inside `invoke` or later on another
  // thread. A command that never answers therefore hangs the test instead of failing it.
  return future.get();
}

// A key given twice is already settled by this parse, which keeps the last value, so the
// dispatcher sees just one.
CommandArgs args_from(const char* text) { return {.object = json::parse(text)}; }

// A successful answer is dumped as JSON, so a string keeps its quotes: `fine` reads as `"fine"`
// with the quotes included, and cannot be confused with an error text.
std::string text_of(const CommandAnswer& answer) { return answer ? answer->dump() : "error: " + answer.error(); }

// ---- commands of a small table that exercises every way of running ----

Result<Probe> echo(Probe probe) { return probe; }
Result<Probe> echo_optional(std::optional<Probe> probe) { return probe.value_or(Probe{.host = "none"}); }
Result<std::string> app_version(AppHandle& app) { return app.version(); }
Result<std::nullptr_t> nothing() { return nullptr; }

// Atomic because the test sets it on its own thread while the command reads it on a pool thread.
// The exchange clears it as it is read, so one setting breaks one call and the next succeeds.
std::atomic<bool> break_down{false};
Result<std::string> fragile() {
  if (break_down.exchange(false)) throw std::runtime_error("disk on fire");
  return std::string("fine");
}

// This command and the next fail in the two possible ways: a returned error reaches the caller
// unchanged, while an exception is caught by the dispatcher and wrapped in a text naming the
// command.
Result<std::string> refuse_in_call() { return fail(std::string("the command's own text")); }
Result<std::string> throw_in_call() { throw std::logic_error("bug"); }

// A plain function in the table cannot capture a test's local latch, so the latch is passed
// through this pointer. It must be set before `slow` is called, which dereferences it without a
// check.
std::latch* slow_gate = nullptr;
Result<std::string> slow() {
  slow_gate->wait();
  return std::string("slow");
}
Result<std::string> fast() { return std::string("fast"); }

Result<std::string> thread_names() {
  // Linux needs room for at least 16 bytes here, 15 of the name and the ending zero; a smaller
  // buffer makes the call fail.
  char system[32] = {};
  pthread_getname_np(pthread_self(), system, sizeof system);
  return std::string(current_thread_name()) + "|" + system;
}
Result<std::string> thread_breaks() { throw std::runtime_error("gone"); }

// The fields of an entry depend on each other. `request` and `app_handle` match the parameters of
// the bound function, pool commands carry a `task_failure` text whose `{}` takes the cause, and
// named-thread commands carry a `thread_name`. Those that run in the call need neither text, as
// their failure message is built from the command's name.
constexpr CommandDef probe_table[] = {
    {.name = "echo", .runs = Runs::in_call, .app_handle = false, .request = RequestKind::required,
     .bind = &bind_command<&echo>},
    {.name = "echo_optional", .runs = Runs::blocking_pool, .app_handle = false, .request = RequestKind::optional,
     .task_failure = "failed to echo: {}", .bind = &bind_command<&echo_optional>},
    {.name = "app_version", .runs = Runs::in_call, .app_handle = true, .request = RequestKind::none,
     .bind = &bind_command<&app_version>},
    {.name = "nothing", .runs = Runs::blocking_pool, .app_handle = false, .request = RequestKind::none,
     .task_failure = "failed to do nothing: {}", .bind = &bind_command<&nothing>},
    {.name = "fragile", .runs = Runs::blocking_pool, .app_handle = false, .request = RequestKind::none,
     .task_failure = "failed to load the fragile thing: {}", .bind = &bind_command<&fragile>},
    {.name = "refuse_in_call", .runs = Runs::in_call, .app_handle = false, .request = RequestKind::none,
     .bind = &bind_command<&refuse_in_call>},
    {.name = "throw_in_call", .runs = Runs::in_call, .app_handle = false, .request = RequestKind::none,
     .bind = &bind_command<&throw_in_call>},
    {.name = "slow", .runs = Runs::blocking_pool, .app_handle = false, .request = RequestKind::none,
     .task_failure = "failed: {}", .bind = &bind_command<&slow>},
    {.name = "fast", .runs = Runs::blocking_pool, .app_handle = false, .request = RequestKind::none,
     .task_failure = "failed: {}", .bind = &bind_command<&fast>},
    {.name = "prepare_tarnwick_runtime", .runs = Runs::named_thread, .app_handle = false,
     .request = RequestKind::none, .thread_name = "prepare-tarnwick-runtime", .bind = &bind_command<&thread_names>},
    {.name = "prepare_tarnwick_provider", .runs = Runs::named_thread, .app_handle = false,
     .request = RequestKind::none, .thread_name = "prepare-tarnwick-provider",
     .bind = &bind_command<&thread_breaks>},
};

class ProbeDispatcher : public ::testing::Test {
 protected:
  // Declared before the dispatcher that refers to it, so it is built first and destroyed last. It
  // needs at least two threads, because `slow` occupies one until `fast` has answered on another.
  BlockingPool pool{8, std::chrono::milliseconds(200)};
  Dispatcher dispatcher{probe_table, pool};
};

TEST_F(ProbeDispatcher, DecodesRequestsAndAnswersWithEveryFieldInOrder) {
  struct Case {
    const char* label;
    const char* command;
    const char* args;
    const char* answer;
  };
  // Errors come in two layers: a prefix naming the argument and the command, then the cause. Null
  // shows the difference between the kinds: a required request refuses it as a wrong type, while
  // an optional one treats it like an absent key. In the array form `["h",7,null]` fills host,
  // port and note by position.
  const Case cases[] = {
      {"required request", "echo", R"({"request":{"host":"h","port":2200,"note":"n"}})",
       R"({"host":"h","port":2200,"note":"n"})"},
      {"absent optional field is null, unknown keys ignored", "echo", R"({"request":{"host":"h","other":1}})",
       R"({"host":"h","port":22,"note":null})"},
      {"array form", "echo", R"({"request":["h",7,null]})", R"({"host":"h","port":7,"note":null})"},
      {"a key given twice keeps its last value", "echo", R"({"request":{"host":"a","host":"b"}})",
       R"({"host":"b","port":22,"note":null})"},
      {"missing required key", "echo", R"({})",
       "error: invalid args `request` for command `echo`: command echo missing required key request"},
      {"null for a required request", "echo", R"({"request":null})",
       "error: invalid args `request` for command `echo`: invalid type: null, expected struct Probe"},
      {"missing field", "echo", R"({"request":{"port":1}})",
       "error: invalid args `request` for command `echo`: missing field `host`"},
      {"wrong field type", "echo", R"({"request":{"host":1}})",
       "error: invalid args `request` for command `echo`: invalid type: integer `1`, expected a string"},
      {"optional request absent", "echo_optional", R"({})", R"({"host":"none","port":22,"note":null})"},
      {"optional request null", "echo_optional", R"({"request":null})", R"({"host":"none","port":22,"note":null})"},
      {"optional request given", "echo_optional", R"({"request":{"host":"x"}})", R"({"host":"x","port":22,"note":null})"},
      {"optional request of the wrong type", "echo_optional", R"({"request":5})",
       "error: invalid args `request` for command `echo_optional`: invalid type: integer `5`, expected struct Probe"},
      {"no request: arguments ignored, handle supplied", "app_version", R"({"request":{"junk":true}})",
       R"("9.9.9")"},
      {"answers null", "nothing", R"({})", "null"},
      {"the command's own error passes unchanged", "refuse_in_call", R"({})", "error: the command's own text"},
      {"a fault inside the call is an error, not a crash", "throw_in_call", R"({})",
       "error: command throw_in_call failed: task panicked with message \"bug\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(text_of(call(dispatcher, c.command, args_from(c.args))), c.answer);
  }
}

TEST_F(ProbeDispatcher, ArgumentsNestedDeeperThanTheLimitAreRefusedBeforeTheyAreRead) {
  // The whole argument object counts: {"request":{"note":[[...]]}} is the
  // list's levels and two more.
  auto args_of_levels = [](std::size_t levels) {
    // For 256 levels this gives 254 nested lists, plus the argument object and the request object.
    // The subtraction is unsigned, so fewer than two levels would wrap around; the smallest case
    // here is 255.
    const std::size_t lists = levels - 2;
    return R"({"request":{"host":"h","note":)" + std::string(lists, '[') + std::string(lists, ']') + "}}";
  };
  struct Case {
    std::size_t levels;
    const char* command;
    std::string answer;
  };
  const std::string wrong_type = "invalid type: sequence, expected a string";
  const std::string too_deep = "nested deeper than 256 levels";
  // The error text shows how far the reading got. Up to 256 levels the request is decoded and
  // fails because `note` expects a string, and from 257 the depth check answers first. The case of
  // 100000 levels would show a check that itself recursed through the value.
  const Case cases[] = {
      {255, "echo", "error: invalid args `request` for command `echo`: " + wrong_type},
      {256, "echo", "error: invalid args `request` for command `echo`: " + wrong_type},
      {257, "echo", "error: invalid args `request` for command `echo`: " + too_deep},
      {100000, "echo", "error: invalid args `request` for command `echo`: " + too_deep},
      {100000, "echo_optional", "error: invalid args `request` for command `echo_optional`: " + too_deep},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.levels) + " levels, " + c.command);
    EXPECT_EQ(text_of(call(dispatcher, c.command, {.object = json::parse(args_of_levels(c.levels))})), c.answer);
  }
  // A refusal must leave the dispatcher usable, so an ordinary request follows.
  EXPECT_EQ(text_of(call(dispatcher, "echo", args_from(R"({"request":{"host":"after"}})"))),
            R"({"host":"after","port":22,"note":null})");
}

TEST_F(ProbeDispatcher, BytesPayloadIsRefusedWhereAnArgumentIsRead) {
  EXPECT_EQ(text_of(call(dispatcher, "echo", {.bytes_payload = true})),
            "error: invalid args `request` for command `echo`: command echo expected a value for key request but "
            "the IPC call used a bytes payload");
  // A command without a request never looks at its arguments, so the kind of payload makes no
  // difference to it.
  EXPECT_EQ(text_of(call(dispatcher, "app_version", {.bytes_payload = true})), R"("9.9.9")");
}

TEST_F(ProbeDispatcher, BrokenPoolTaskAnswersItsTaskFailureTextAndTheNextCallWorks) {
  // Set before the call, and used up by it, which is why the second call below succeeds without a
  // reset.
  break_down = true;
  EXPECT_EQ(text_of(call(dispatcher, "fragile", {})),
            "error: failed to load the fragile thing: task panicked with message \"disk on fire\"");
  EXPECT_EQ(text_of(call(dispatcher, "fragile", {})), R"("fine")");
}

TEST_F(ProbeDispatcher, PoolCallsAnswerInTheOrderTheyFinish) {
  std::latch gate(1);
  // Must be in place before `slow` is dispatched, since a pool thread may start it at once.
  slow_gate = &gate;
  std::mutex order_mutex;
  std::vector<std::string> order;
  std::promise<void> both;
  // The callbacks may run on different threads, so the count is atomic. It goes from 2 to 1 to 0,
  // and only the callback that reaches 0 fulfils the promise, which may be set just once.
  std::atomic<int> left{2};
  auto record = [&](CommandAnswer a) {
    {
      std::lock_guard lock(order_mutex);
      order.push_back(text_of(a));
    }
    if (--left == 0) both.set_value();
  };
  auto app = std::make_shared<MemoryApp>();
  // True means that the name was found, not that the command has finished; `slow` is still waiting
  // at its gate here.
  EXPECT_TRUE(dispatcher.dispatch(app, "slow", {}, record));  // handled at once, answered later
  EXPECT_TRUE(dispatcher.dispatch(app, "fast", {}, [&](CommandAnswer a) {
    // Recording comes before opening the gate. The other way round, `slow` could finish and enter
    // its text first, and the expected order would depend on timing.
    record(std::move(a));
    gate.count_down();  // only now may the slow one finish
  }));
  both.get_future().wait();
  EXPECT_EQ(order, (std::vector<std::string>{R"("fast")", R"("slow")"}));
}

TEST_F(ProbeDispatcher, NamedThreadsKeepTheirFullNameAndReportWhenTheyBreak) {
  // The system keeps 15 bytes of a thread name; the code still sees the whole name.
  EXPECT_EQ(text_of(call(dispatcher, "prepare_tarnwick_runtime", {})),
            R"("prepare-tarnwick-runtime|prepare-tarnwic")");
  // The exception's own text, "gone", does not reach the caller: unlike a broken pool task, a
  // broken named thread is reported only as disconnected.
  EXPECT_EQ(text_of(call(dispatcher, "prepare_tarnwick_provider", {})),
            "error: prepare_tarnwick_provider thread disconnected");
}

TEST(CommandTable, TakesExactlyItsNamesByteForByte) {
  const auto& dispatcher = application_dispatcher();
  std::set<std::string_view> names;
  for (const auto& def : command_table()) names.insert(def.name);
  EXPECT_EQ(names.size(), command_table().size());  // no name twice

  // Near misses of a real name in case, spaces, punctuation and length, to show that names are
  // neither trimmed nor folded nor matched by prefix.
  for (const char* unknown : {"Start_install", "start_install ", "start-install", " start_install", "start_instal",
                              "", "plugin:app|version"}) {
    SCOPED_TRACE(unknown);
    // `dispatch` turns an unknown name down by returning false without calling back, which leaves
    // the caller free to try elsewhere. `invoke`, used by `call` below, answers with an error
    // instead.
    EXPECT_FALSE(dispatcher.dispatch(nullptr, unknown, {}, [](CommandAnswer) { FAIL() << "answered"; }));
    EXPECT_EQ(text_of(call(dispatcher, unknown, {})), "error: Command " + std::string(unknown) + " not found");
  }
}

// Every command reads its argument by its kind before anything else, even while
// its own work is not part of the program.
TEST(CommandTable, EveryCommandReadsItsArgumentByItsKind) {
  const auto& dispatcher = application_dispatcher();
  for (const auto& def : command_table()) {
    std::string name(def.name);
    SCOPED_TRACE(name);
    switch (def.request) {
      case RequestKind::required:
        // Leaving the request out stops the command at its argument, so even commands with real
        // effects can be called here.
        EXPECT_EQ(text_of(call(dispatcher, name, {})), "error: invalid args `request` for command `" + name +
                                                           "`: command " + name + " missing required key request");
        EXPECT_EQ(text_of(call(dispatcher, name, {.bytes_payload = true})),
                  "error: invalid args `request` for command `" + name + "`: command " + name +
                      " expected a value for key request but the IPC call used a bytes payload");
        break;
      case RequestKind::name:
        // The expected text names `greet` outright, so a second command of this kind would fail
        // here until the text is built from its name.
        EXPECT_EQ(text_of(call(dispatcher, name, {})),
                  "error: invalid args `name` for command `greet`: command greet missing required key name");
        break;
      case RequestKind::optional:
      case RequestKind::none:
        // Commands of these two kinds accept a call without arguments, so calling a bound one
        // would start its real work. Only those with no function bound are called, and they must
        // say so.
        if (!def.bind) {
          EXPECT_EQ(text_of(call(dispatcher, name, {})), "error: command " + name + " is not available yet");
        }
        break;
    }
  }
}

TEST(CommandTable, GreetAnswersAGreetingText) {
  const auto& dispatcher = application_dispatcher();
  auto answer = call(dispatcher, "greet", args_from(R"({"name":"Ada"})"));
  ASSERT_TRUE(answer) << answer.error();
  // Checked before `get`, which throws on a value that is not a string.
  ASSERT_TRUE(answer->is_string());
  // Only the beginning of the greeting is fixed, so the rest may change freely.
  EXPECT_TRUE(answer->get<std::string>().starts_with("Hello, Ada!")) << *answer;
  EXPECT_EQ(text_of(call(dispatcher, "greet", args_from(R"({"name":5})"))),
            "error: invalid args `name` for command `greet`: invalid type: integer `5`, expected a string");
}

}  // namespace
}  // namespace studio
