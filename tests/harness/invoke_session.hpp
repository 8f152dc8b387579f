#pragma once

#include <sys/types.h>

#include <nlohmann/json.hpp>

#include <string>

namespace studio::test {

// `studio-invoke --session` running in the environment of this process: one
// call a line in, its answer line out (event lines are skipped).
class InvokeSession {
 public:
  InvokeSession();
  ~InvokeSession();
  InvokeSession(const InvokeSession&) = delete;
  InvokeSession& operator=(const InvokeSession&) = delete;

  // Sends {"cmd":NAME,"args":ARGS} and hands back the answer line, such as
  // {"ok":null} or {"error":"..."}; empty when the driver has gone.
  std::string call(const std::string& name, const std::string& args_json);

  // The call with the arguments {"request": REQUEST}; the answer parsed (a
  // discarded value when the driver has gone).
  nlohmann::json call_with_request(const std::string& name, const nlohmann::json& request);

  // The driver's process id.
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int calls_ = -1;
  int answers_ = -1;
  std::string pending_;
};

}  // namespace studio::test
