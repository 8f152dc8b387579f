#pragma once

#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "shell/blocking_pool.hpp"
#include "shell/command.hpp"

namespace studio {

// Matches a call's name against a command table, decodes its argument and runs
// it inside the call, on the blocking pool or on a named thread; every call of
// a known name is answered exactly once.
class Dispatcher {
 public:
  Dispatcher(std::span<const CommandDef> table, BlockingPool& pool);

  // false, without answering, when the name is not in the table (whole name, byte for byte).
  bool dispatch(const AppHandlePtr& app, std::string_view name, CommandArgs args, CommandReply reply) const;

  // dispatch(), answering an unknown name with "Command {name} not found" as the bridge does.
  void invoke(const AppHandlePtr& app, std::string_view name, CommandArgs args, CommandReply reply) const;

 private:
  std::unordered_map<std::string_view, const CommandDef*> by_name_;
  BlockingPool& pool_;
};

std::string command_not_found_text(std::string_view name);

// The application's dispatcher over the 61 commands and the shared pool.
const Dispatcher& application_dispatcher();

bool dispatch_command(const AppHandlePtr& app, std::string_view name, CommandArgs args, CommandReply reply);

}  // namespace studio
