#pragma once

// One entry of the command table, and the glue that turns a typed command
// function into work the dispatcher can run.

#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>
#include <type_traits>

#include "core/record.hpp"
#include "shell/app_handle.hpp"

namespace studio {

enum class Runs { in_call, blocking_pool, named_thread };

// What the dispatcher reads from the call: the record under "request" (which
// must be there, may be absent or null, or is not read at all), or the text
// under "name" (greet).
enum class RequestKind { required, optional, none, name };

// The arguments of one call as the bridge delivers them: one JSON object (a key
// given twice keeps its last value; `repeated` notes where its text did so,
// for the records that refuse it), or raw bytes.
struct CommandArgs {
  json object = json::object();
  RepeatedKeys repeated;
  bool bytes_payload = false;
};

using CommandAnswer = Result<ordered_json>;
using CommandReply = std::function<void(CommandAnswer)>;
using CommandWork = std::function<CommandAnswer()>;

struct CommandDef;

// Decodes the argument the table names for the command (with the keys its text
// repeated) and binds the command's function to it; the error is the decoder's
// reason alone.
using CommandBinder = Result<CommandWork> (*)(const AppHandlePtr& app, const std::optional<json>& argument,
                                              const RepeatedKeys* repeated);

struct CommandDef {
  std::string_view name;
  Runs runs;
  bool app_handle;
  RequestKind request;
  // Blocking pool: the answer when the work itself breaks down; "{}" receives the description.
  std::string_view task_failure = {};
  // Named thread: the thread's name.
  std::string_view thread_name = {};
  // Empty while the command's own work is not part of the program.
  CommandBinder bind = nullptr;
};

namespace command_glue {

template <class T>
ordered_json answer_value(const T& value) {
  if constexpr (std::is_same_v<T, std::nullptr_t>) return nullptr;
  else return encode(value);
}

template <class T>
CommandAnswer to_answer(Result<T>&& result) {
  if (!result) return fail(std::move(result.error()));
  return answer_value(*result);
}

template <class F>
struct signature;
template <class R, class... A>
struct signature<R (*)(A...)> {
  using result = R;
  using args = std::tuple<std::remove_cvref_t<A>...>;
  static constexpr std::size_t arity = sizeof...(A);
};

template <class T>
Result<T> take(const std::optional<json>& argument, const RepeatedKeys* repeated) {
  if constexpr (is_optional<T>::value) {
    if (!argument || argument->is_null()) return T{};
    auto value = decode<typename T::value_type>(*argument, repeated);
    if (!value) return fail(std::move(value.error()));
    return T{std::move(*value)};
  } else {
    return decode<T>(argument ? *argument : json(nullptr), repeated);
  }
}

}  // namespace command_glue

// The binder of a command function of one of the shapes
//   Result<R> f(), f(AppHandle&), f(Request), f(AppHandle&, Request),
//   f(const AppHandlePtr&, Request) (for work that outlives the call and keeps the handle),
// where Request may be std::optional<...> for commands whose request may be absent.
template <auto Fn>
Result<CommandWork> bind_command(const AppHandlePtr& app, const std::optional<json>& argument,
                                 const RepeatedKeys* repeated) {
  using namespace command_glue;
  using Sig = signature<decltype(Fn)>;
  using Args = typename Sig::args;
  if constexpr (Sig::arity == 0) {
    return CommandWork([] { return to_answer(Fn()); });
  } else if constexpr (Sig::arity == 1 && std::is_same_v<std::tuple_element_t<0, Args>, AppHandle>) {
    return CommandWork([app] { return to_answer(Fn(*app)); });
  } else if constexpr (Sig::arity == 1) {
    using Req = std::tuple_element_t<0, Args>;
    auto request = take<Req>(argument, repeated);
    if (!request) return fail(std::move(request.error()));
    return CommandWork([req = std::move(*request)]() mutable { return to_answer(Fn(std::move(req))); });
  } else if constexpr (std::is_same_v<std::tuple_element_t<0, Args>, AppHandlePtr>) {
    using Req = std::tuple_element_t<1, Args>;
    auto request = take<Req>(argument, repeated);
    if (!request) return fail(std::move(request.error()));
    return CommandWork([app, req = std::move(*request)]() mutable { return to_answer(Fn(app, std::move(req))); });
  } else {
    static_assert(std::is_same_v<std::tuple_element_t<0, Args>, AppHandle>);
    using Req = std::tuple_element_t<1, Args>;
    auto request = take<Req>(argument, repeated);
    if (!request) return fail(std::move(request.error()));
    return CommandWork(
        [app, req = std::move(*request)]() mutable { return to_answer(Fn(*app, std::move(req))); });
  }
}

}  // namespace studio
