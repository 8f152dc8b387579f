#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace studio {

// The secrets of the interface's instance records, kept in the desktop's
// Secret Service: one item per secret, found by the attributes `service` (the
// application identifier) and `account` ("<record id>/<member path>").
// Calls block on D-Bus (and on an unlock prompt when the keyring is locked):
// make them from a worker thread, never from the GTK thread. Error texts name
// the account, never the secret.
class CredentialStore {
 public:
  explicit CredentialStore(std::string service);
  ~CredentialStore();
  CredentialStore(const CredentialStore&) = delete;
  CredentialStore& operator=(const CredentialStore&) = delete;

  // The account's secret; nullopt when no item holds one.
  Result<std::optional<std::string>> get(std::string_view account);
  // Creates the account's item or replaces its secret.
  Result<void> put(std::string_view account, std::string_view secret);
  // Removes the account's item; an account without one is not an error.
  Result<void> remove(std::string_view account);

 private:
  struct Connection;
  Result<Connection*> connect();

  std::string service_;
  std::unique_ptr<Connection> connection_;
};

}  // namespace studio
