// studio-invoke: calls the application's commands without a window.
//
//   studio-invoke NAME [ARGS_JSON]        {"ok":ANSWER} (exit 0) or {"error":"TEXT"} (exit 1)
//   studio-invoke --events [--until EVENT] NAME [ARGS_JSON]
//                                          events first, one line each; with --until, stays
//                                          until that event has been printed
//   studio-invoke --list                   the command names, one a line
//   studio-invoke --session                one call a line on stdin: {"cmd":NAME,"args":ARGS}

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "core/build_settings.hpp"
#include "core/json_nesting.hpp"
#include "platform/app_folders.hpp"
#include "shell/application_context.hpp"
#include "shell/command_table.hpp"
#include "shell/dispatcher.hpp"
#include "shell/startup.hpp"

namespace {

using studio::CommandAnswer;
using studio::json;
using studio::ordered_json;

// Turns command-line arguments or session lines into calls on the application's dispatcher and
// prints each answer as one JSON line. `main` applies the environment overrides, builds the
// context, then either lists names, runs a session or makes a single call. Both call forms parse
// with noted repeats and pass through `call`, which blocks until the dispatcher answers. Events
// reach `DriverHandle` while commands run and share the output lock with answers, so lines never
// mix. Every path out of `main` ends in `leave`.
constexpr std::string_view kArgsNotAnObject = "args must be a JSON object";

// Held for a whole line including its newline and flush, since events may be printed from other
// threads than the answers.
std::mutex output_mutex;

void print_line(const ordered_json& line) {
  std::lock_guard lock(output_mutex);
  // With `replace`, invalid UTF-8 in an answer becomes the replacement character; the default
  // handler would throw instead.
  std::string text = line.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// A success gives `{"ok":...}` and a failure `{"error":...}`, never both keys.
ordered_json answer_line(const CommandAnswer& answer) {
  ordered_json line = ordered_json::object();
  if (answer) line["ok"] = *answer;
  else line["error"] = answer.error();
  return line;
}

// `_Exit` runs no destructors or exit handlers and need not flush streams, so both are flushed by
// hand first.
[[noreturn]] void leave(int status) {
  studio::end_background_work();
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(status);  // sign-ins and runs on threads of their own may still hold shared state
}

[[noreturn]] void usage(const std::string& problem) {
  std::fprintf(stderr,
               "studio-invoke: %s\n"
               "usage: studio-invoke [--events] [--until EVENT] NAME [ARGS_JSON]\n"
               "       studio-invoke --list\n"
               "       studio-invoke --session\n",
               problem.c_str());
  leave(2);
}

class DriverHandle final : public studio::AppHandle {
 public:
  DriverHandle(std::string version, std::string identifier)
      : version_(std::move(version)), identifier_(std::move(identifier)) {}

  void print_events(bool on) { print_events_ = on; }

  // Prints first and records afterwards, so a thread released by `wait_for` knows that the event's
  // line is already out. Events are recorded even when printing is off.
  void emit(std::string_view event, const ordered_json& payload) override {
    if (print_events_) {
      ordered_json line = ordered_json::object();
      line["event"] = std::string(event);
      line["payload"] = payload;
      print_line(line);
    }
    std::lock_guard lock(seen_mutex_);
    seen_.emplace_back(event);
    seen_changed_.notify_all();
  }

  void wait_for(const std::string& event) {
    std::unique_lock lock(seen_mutex_);
    // Looks through all events seen so far, so one that came before the wait began still counts.
    // There is no time limit: an event that never comes keeps the program waiting.
    seen_changed_.wait(lock, [&] { return std::find(seen_.begin(), seen_.end(), event) != seen_.end(); });
  }

  std::filesystem::path resource_dir() const override { return studio::resource_folder(); }
  std::filesystem::path local_data_dir() const override { return studio::local_data_folder(identifier_); }
  std::filesystem::path home_dir() const override { return studio::home_folder(); }
  std::string version() const override { return version_; }

 private:
  std::string version_;
  std::string identifier_;
  std::atomic<bool> print_events_ = false;
  std::mutex seen_mutex_;
  std::condition_variable seen_changed_;
  std::vector<std::string> seen_;
};

// Makes the dispatcher's callback look synchronous. The callback shares ownership of the promise,
// which therefore stays alive while `set_value` is still finishing, even if this function has
// returned. The callback must run exactly once: a second call would throw, and none would block
// here for good.
CommandAnswer call(const std::shared_ptr<DriverHandle>& app, const std::string& name, studio::CommandArgs call_args) {
  auto answer = std::make_shared<std::promise<CommandAnswer>>();
  auto future = answer->get_future();
  studio::application_dispatcher().invoke(app, name, std::move(call_args),
                                          [answer](CommandAnswer a) { answer->set_value(std::move(a)); });
  return future.get();
}

// The calls arrive on standard input; programs that commands start inherit
// standard input, and must not read the calls. Keep a private copy of the
// reading end and give standard input /dev/null.
FILE* take_session_input() {
  // Takes the lowest free descriptor from 3 up, clear of the standard streams, and closes it on
  // exec so that started programs do not inherit the calls. The copy has to exist before
  // descriptor 0 is replaced.
  int calls = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
  if (calls < 0) return nullptr;
  int null_input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  // The descriptor made by dup2 does not carry the close-on-exec flag, so started programs do get
  // /dev/null as their input.
  if (null_input >= 0) {
    ::dup2(null_input, STDIN_FILENO);
    ::close(null_input);
  }
  return ::fdopen(calls, "r");
}

bool read_session_line(FILE* input, std::string& line) {
  char* buffer = nullptr;
  std::size_t capacity = 0;
  ssize_t length = ::getline(&buffer, &capacity, input);
  // Assigned by length, so a NUL byte inside the line is kept and left to the parser.
  if (length >= 0) line.assign(buffer, static_cast<std::size_t>(length));
  std::free(buffer);
  if (length < 0) return false;
  // A last line without a newline is still read as a call; getline reports the end only when
  // nothing is left.
  if (!line.empty() && line.back() == '\n') line.pop_back();
  return true;
}

int run_session(const std::shared_ptr<DriverHandle>& app) {
  app->print_events(true);
  FILE* input = take_session_input();
  if (input == nullptr) {
    std::fprintf(stderr, "studio-invoke: cannot read the session's standard input\n");
    return 1;
  }
  std::string line;
  while (read_session_line(input, line)) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    auto parsed = studio::parse_json_noting_repeats(line);
    // Tested left to right: `value` is touched only after a successful parse, and `cmd` is looked
    // up only in an object.
    if (!parsed || !parsed->value.is_object() || !parsed->value.contains("cmd") || !parsed->value["cmd"].is_string()) {
      print_line(answer_line(studio::fail(std::string("a session line is one JSON object {\"cmd\":NAME,\"args\":ARGS}"))));
      continue;
    }
    json& request = parsed->value;
    // Moved, never copied: the copy recurses once a level, and the dispatcher
    // judges the depth of what it is given.
    studio::CommandArgs args;
    // Without `args` the default object stays and the command reports what it misses; a given
    // `args` of another kind, even null, is refused below.
    if (auto found = request.find("args"); found != request.end()) {
      args.object = std::move(*found);
      // Keeps only the repeats noted beneath `args`, so their paths fit the object handed on.
      if (const auto* repeated = parsed->repeated.member("args")) args.repeated = *repeated;
    }
    if (!args.object.is_object()) {
      print_line(answer_line(studio::fail(std::string(kArgsNotAnObject))));
      continue;
    }
    // Only `args` was moved out of the request, so `cmd` is still intact here.
    print_line(answer_line(call(app, request["cmd"].get<std::string>(), std::move(args))));
  }
  // Failed calls do not show in the status; a caller has to read the answer lines.
  return 0;
}

// Build-time settings that tests and reviewers point elsewhere.
void apply_setting_overrides() {
  // Works on a copy and installs it once at the end. A variable that is unset or empty leaves its
  // setting as it was.
  studio::BuildSettings settings = studio::build_settings();
  if (const char* dir = std::getenv("STUDIO_SCRIPTS_DIR"); dir && *dir) settings.development_scripts_dir = dir;
  if (const char* base = std::getenv("STUDIO_HUB_BASE"); base && *base) settings.hub_base = base;
  if (const char* base = std::getenv("STUDIO_RELEASE_FEED_BASE"); base && *base) settings.release_feed_base = base;
  if (const char* file = std::getenv("STUDIO_EXTRA_CA_FILE"); file && *file) settings.extra_ca_file = file;
  // "22,2222,22022": a test's own second sshd stands in for the usual ports.
  if (const char* ports = std::getenv("STUDIO_SSH_FALLBACK_PORTS"); ports && *ports) {
    // The given ports replace the built-in list instead of adding to it.
    settings.ssh_fallback_ports.clear();
    for (std::string_view rest = ports; !rest.empty();) {
      auto comma = rest.find(',');
      std::string_view item = rest.substr(0, comma);
      // An empty item or one beyond 65535 fails to convert and is skipped: "22,,70000,2222" gives
      // 22 and 2222.
      std::uint16_t port = 0;
      if (std::from_chars(item.data(), item.data() + item.size(), port).ec == std::errc())
        settings.ssh_fallback_ports.push_back(port);
      // After the last item there is no comma, and the empty rest ends the loop.
      rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    }
  }
  studio::override_build_settings(std::move(settings));
}

}  // namespace

int main(int argc, char** argv) {
  // Runs before the context is built, so whatever reads the settings during that step sees the
  // overrides.
  apply_setting_overrides();
  auto context = studio::build_application_context();
  if (!context) {
    std::fprintf(stderr, "studio-invoke: %s\n", context.error().c_str());
    leave(101);
  }
  auto app = std::make_shared<DriverHandle>(context->version, context->identifier);

  bool events = false;
  std::string until;
  std::vector<std::string> rest;
  // Options act in the order given: `--list` and `--session` leave at once, so anything after them
  // is not looked at.
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--list") {
      for (const auto& def : studio::command_table()) std::printf("%.*s\n", int(def.name.size()), def.name.data());
      leave(0);
    } else if (arg == "--session") {
      leave(run_session(app));
    } else if (arg == "--events") {
      events = true;
    } else if (arg == "--until") {
      if (++i >= argc) usage("--until needs an event name");
      until = argv[i];
      // Waiting for an event implies printing events, even without `--events`.
      events = true;
    } else if (rest.empty() && arg.starts_with("--")) {
      // Only an argument before the command name is refused this way; once a name is held, other
      // text starting with `--` counts as positional.
      usage("unknown option " + arg);
    } else {
      rest.push_back(arg);
    }
  }
  if (rest.empty() || rest.size() > 2) usage("expected a command name and at most one argument object");

  studio::CommandArgs args;
  if (rest.size() == 2) {
    // Arguments that do not read as an object are the call's failure, answered as a session answers them.
    auto parsed = studio::parse_json_noting_repeats(rest[1]);
    if (!parsed || !parsed->value.is_object()) {
      print_line(answer_line(studio::fail(std::string(kArgsNotAnObject))));
      leave(1);
    }
    // Without a second argument `args` keeps its defaults, and the command itself reports missing
    // keys.
    args.object = std::move(parsed->value);
    args.repeated = std::move(parsed->repeated);
  }
  // Set before the call, since events may arrive while the command is still running.
  app->print_events(events);
  CommandAnswer answer = call(app, rest[0], std::move(args));
  print_line(answer_line(answer));
  // A failed call leaves before the wait, because the awaited event might never come.
  if (!answer) leave(1);
  if (!until.empty()) app->wait_for(until);
  leave(0);
}
