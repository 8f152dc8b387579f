/*
 * Commands are looked up by name, their argument is decoded through the table entry's bind
 * function, and the resulting work runs in one of three places. An in-call command binds, runs and
 * replies before dispatch returns; the others bind on a pool worker, which then runs the work
 * itself or hands it to a named thread. Exceptions thrown by the work become failed answers. Table
 * entries are held by pointer and reference throughout, so the table has to outlive the dispatcher
 * and its queued jobs.
 */
#include "shell/dispatcher.hpp"

#include <exception>
#include <memory>

#include "core/json_nesting.hpp"
#include "core/named_thread.hpp"
#include "core/text.hpp"
#include "shell/command_table.hpp"

namespace studio {

namespace {

// Replaces the first "{}" only: "a: {}" with "b" gives "a: b". A template without the marker comes
// back unchanged, and braces inside the value are not expanded.
std::string fill(std::string_view templ, std::string_view value) {
  std::string out(templ);
  if (auto at = out.find("{}"); at != std::string::npos) out.replace(at, 2, value);
  return out;
}

// Rethrowing is how the type behind an exception_ptr is recovered; a thrown value outside
// std::exception has no message to quote.
std::string fault_description(std::exception_ptr fault) {
  try {
    std::rethrow_exception(fault);
  } catch (const std::exception& e) {
    return std::string("task panicked with message \"") + e.what() + "\"";
  } catch (...) {
    return "task panicked";
  }
}

// Reads the one argument the table names for the command, then binds the work.
Result<CommandWork> bind_call(const CommandDef& def, const AppHandlePtr& app, CommandArgs& args) {
  std::string_view key = def.request == RequestKind::name ? "name" : "request";
  auto refuse = [&](std::string reason) {
    return fail("invalid args `" + std::string(key) + "` for command `" + std::string(def.name) + "`: " + reason);
  };
  std::optional<json> argument;
  if (def.request != RequestKind::none) {
    if (args.bytes_payload)
      return refuse("command " + std::string(def.name) + " expected a value for key " + std::string(key) +
                    " but the IPC call used a bytes payload");
    // Checked before the argument is decoded or copied, which recurse once a level.
    if (!json_nests_within(args.object)) return refuse(json_nesting_limit_text());
    // An absent key leaves the argument empty for an optional request, while a key that is present
    // with a null value still reaches bind as a JSON null.
    auto found = args.object.find(std::string(key));
    if (found != args.object.end()) {
      argument = std::move(*found);
    } else if (def.request != RequestKind::optional) {
      return refuse("command " + std::string(def.name) + " missing required key " + std::string(key));
    }
  }
  if (!def.bind) {
    // Arguments checked as far as the table tells; the work itself is not there.
    std::string text = "command " + std::string(def.name) + " is not available yet";
    // Handed back as work rather than as a refusal, so it is answered by the same route as a
    // command that runs.
    return CommandWork([text] { return CommandAnswer(fail(text)); });
  }
  auto work = def.bind(app, argument, args.repeated.member(key));
  if (!work) return refuse(std::move(work.error()));
  return work;
}

void run_on_named_thread(const CommandDef& def, CommandWork work, CommandReply reply) {
  // The thread answers through a one-shot reply; if its work breaks down
  // before answering, the reply reports the thread as gone.
  struct OneShot {
    CommandReply reply;
    std::string disconnected;
    bool sent = false;
    void send(CommandAnswer answer) {
      // Set before replying, so that a reply that throws is not followed by a second answer from
      // the destructor.
      sent = true;
      reply(std::move(answer));
    }
    ~OneShot() {
      if (!sent) reply(fail(disconnected));
    }
  };
  auto shot = std::make_shared<OneShot>();
  shot->reply = reply;
  shot->disconnected = std::string(def.name) + " thread disconnected";
  auto started = NamedThread::start(std::string(def.thread_name), [shot, work = std::move(work)]() mutable {
    // Takes the reference out of the closure, so the thread's hold on the reply ends with this
    // body and not with the closure.
    auto sender = std::move(shot);
    try {
      sender->send(work());
    } catch (...) {
    }
  });
  if (!started) {
    // Silences the destructor, because the spawn error is sent here through the caller's own copy
    // of the reply.
    shot->sent = true;
    reply(fail("failed to spawn " + std::string(def.name) + " thread: " + started.error()));
    return;
  }
  started->detach();
}

}  // namespace

std::string command_not_found_text(std::string_view name) { return "Command " + bounded_text(name) + " not found"; }

Dispatcher::Dispatcher(std::span<const CommandDef> table, BlockingPool& pool) : pool_(pool) {
  // emplace keeps the first entry when two share a name.
  for (const auto& def : table) by_name_.emplace(def.name, &def);
}

bool Dispatcher::dispatch(const AppHandlePtr& app, std::string_view name, CommandArgs args,
                          CommandReply reply) const {
  auto found = by_name_.find(name);
  if (found == by_name_.end()) return false;
  const CommandDef& def = *found->second;

  if (def.runs == Runs::in_call) {
    auto work = bind_call(def, app, args);
    if (!work) {
      reply(fail(std::move(work.error())));
      return true;
    }
    CommandAnswer answer;
    try {
      answer = (*work)();
    } catch (...) {
      answer = fail("command " + std::string(def.name) + " failed: " + fault_description(std::current_exception()));
    }
    reply(std::move(answer));
    return true;
  }

  // The job owns its copies of app, arguments and reply because the caller may have returned
  // before it runs; def refers to the table entry, not to the map lookup.
  pool_.submit([&def, app, args = std::move(args), reply = std::move(reply)]() mutable {
    auto work = bind_call(def, app, args);
    if (!work) {
      reply(fail(std::move(work.error())));
      return;
    }
    if (def.runs == Runs::named_thread) {
      run_on_named_thread(def, std::move(*work), std::move(reply));
      return;
    }
    CommandAnswer answer;
    try {
      answer = (*work)();
    } catch (...) {
      answer = fail(fill(def.task_failure, fault_description(std::current_exception())));
    }
    reply(std::move(answer));
  });
  return true;
}

void Dispatcher::invoke(const AppHandlePtr& app, std::string_view name, CommandArgs args, CommandReply reply) const {
  // dispatch consumes the reply even when it returns false, so a copy is needed to answer the
  // unknown name.
  CommandReply kept = reply;
  if (!dispatch(app, name, std::move(args), std::move(reply))) kept(fail(command_not_found_text(name)));
}

const Dispatcher& application_dispatcher() {
  static const Dispatcher dispatcher(command_table(), BlockingPool::shared());
  return dispatcher;
}

bool dispatch_command(const AppHandlePtr& app, std::string_view name, CommandArgs args, CommandReply reply) {
  return application_dispatcher().dispatch(app, name, std::move(args), std::move(reply));
}

}  // namespace studio
