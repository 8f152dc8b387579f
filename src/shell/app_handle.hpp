#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "core/record.hpp"

namespace studio {

// What a command may ask of the application around it: send an event to the
// interface and find the application's folders. The window, the headless
// driver and the tests each supply their own.
class AppHandle {
 public:
  virtual ~AppHandle() = default;

  // Events of one emitter reach the interface in the order they were sent.
  virtual void emit(std::string_view event, const ordered_json& payload) = 0;

  virtual std::filesystem::path resource_dir() const = 0;
  virtual std::filesystem::path local_data_dir() const = 0;
  virtual std::filesystem::path home_dir() const = 0;
  virtual std::string version() const = 0;

  template <class Payload>
  void emit_record(std::string_view event, const Payload& payload) {
    emit(event, encode(payload));
  }
};

using AppHandlePtr = std::shared_ptr<AppHandle>;

}  // namespace studio
