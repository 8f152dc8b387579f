/*
 * Carries a configuration from its source to the caller and back. Loading takes the change lock,
 * reads the document and records where it came from; writing serialises the document and sends it
 * to that same place. The lock lives in the returned save, so the save must be kept until the
 * write has returned.
 */
#include "config/config_save.hpp"

#include <sys/stat.h>

#include "config/config_store.hpp"
#include "config/remote_config.hpp"

namespace studio {

Result<ConfigSave> load_config_for_save(AppHandle& app, std::optional<RemoteTarnwickConnectionRequest> remote) {
  ConfigSave save;
  if (remote) {
    // Taken before the read: a document read earlier could miss another save's change and then
    // overwrite it.
    save.lock = std::make_shared<ConfigChangeLock>(lock_remote_config_change(*remote));
    auto text = load_remote_tarnwick_config_json_from_connection(*remote);
    if (!text) return fail(std::move(text.error()));
    if (!*text) {
      save.document = json::object();
    } else {
      auto parsed = parse_remote_tarnwick_config_text(**text);
      if (!parsed) return fail(std::move(parsed.error()));
      save.document = std::move(*parsed);
    }
    // Moved only now, as the lock and the read above still use the connection. Its presence is
    // what makes the later write go to the host.
    save.remote = std::move(remote);
    return save;
  }

  auto path = resolve_tarnwick_config_path(app);
  if (!path) return fail(std::move(path.error()));
  // Must precede the lock, whose file lies in this folder; without the folder the change would run
  // unlocked.
  if (auto made = create_config_dir_all(*path); !made) return fail("failed to create config directory: " + made.error());
  save.lock = std::make_shared<ConfigChangeLock>(lock_local_config_change(*path));
  auto loaded = load_existing_tarnwick_config(*path);
  if (!loaded) return fail(std::move(loaded.error()));
  save.document = std::move(*loaded);
  // Also a file of blanks is copied: it is what the user had.
  if (struct stat info; ::stat(path->c_str(), &info) == 0) {
    // Made only after the document has parsed, so an unreadable configuration ends with an error
    // and no new copy.
    auto backup = create_config_backup(*path);
    if (!backup) return fail(std::move(backup.error()));
    save.local_backup_path = config_path_text(*backup);
  }
  save.local_path = std::move(*path);
  return save;
}

Result<SavedConfigPaths> write_config_for_save(const ConfigSave& save) {
  // Serialised before either write starts, so a document that cannot be written out leaves the
  // existing file untouched.
  auto text = config_document_text(save.document);
  if (!text) return fail("failed to serialize config: " + text.error());
  if (save.remote) {
    auto written = write_remote_tarnwick_config_json(*save.remote, *text);
    if (!written) return fail(std::move(written.error()));
    // The remote backup is made during the write and reported by it, whereas the local one was
    // made while loading.
    return SavedConfigPaths{std::move(written->config_path), std::move(written->backup_path)};
  }
  if (auto written = write_tarnwick_config_file(save.local_path, *text); !written)
    return fail(std::move(written.error()));
  return SavedConfigPaths{config_path_text(save.local_path), save.local_backup_path};
}

}  // namespace studio
