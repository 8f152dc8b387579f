#pragma once

// The road every save command takes through the configuration store: read the
// document (the local file after its dated backup copy, or the remote host's
// file), let the command change it, and write the whole document back to
// where it came from.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "config/config_lock.hpp"
#include "core/record.hpp"
#include "core/result.hpp"
#include "exec/remote_connection.hpp"
#include "shell/app_handle.hpp"

namespace studio {

struct ConfigSave {
  json document;  // as read; a root of another kind than an object stays as it is
  std::optional<RemoteTarnwickConnectionRequest> remote;  // absent: the local machine
  std::filesystem::path local_path;                        // local only
  std::optional<std::string> local_backup_path;            // local only: the copy of the previous file
  // Held from the read until the save is dropped, so that saves of one file
  // take turns (see config_lock.hpp); shared, so that the save stays copyable.
  std::shared_ptr<ConfigChangeLock> lock;
};

// Takes the file's change lock first and keeps it in the save, so the
// change and write_config_for_save happen while no other save of the same
// file runs. Local: resolves the file, creates its folder (new folders 0700), reads it
// (missing or blank: an empty object; JSON5, then strict JSON) and copies an
// existing file to its dated backup. Remote: reads the host's file (missing:
// an empty object; strict JSON, then JSON5). Errors: the store's texts and
// "failed to create config directory: <cause>".
Result<ConfigSave> load_config_for_save(AppHandle& app, std::optional<RemoteTarnwickConnectionRequest> remote);

struct SavedConfigPaths {
  std::string config_path;
  std::optional<std::string> backup_path;
};

// Writes `save.document` in the written form over the file it was read from:
// locally through a new file renamed over the old one (its mode kept; a new
// file 0600), remotely after the host's own dated backup copy. The paths are
// the ones to report. Errors: "failed to serialize config: <cause>" and the
// store's write texts.
Result<SavedConfigPaths> write_config_for_save(const ConfigSave& save);

}  // namespace studio
