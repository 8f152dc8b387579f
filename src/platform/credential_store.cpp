/*
 * Reads, stores and deletes secrets through libsecret's blocking calls. Each public method refuses
 * an empty account and then calls connect(), which opens the service on first use and keeps it in
 * connection_ for later calls. The schema and an attribute table built for the call select the
 * item. When the libsecret call fails, the method drops connection_, so the next call opens a new
 * one. connection_ is changed without a lock, so calls on one object must not overlap.
 */
#include "platform/credential_store.hpp"

#include <libsecret/secret.h>

#include "core/text.hpp"

namespace studio {

// Keeps the service handle together with the schema and the string that the schema's name points
// into. Copying is deleted because a copy would release the service a second time and its schema
// would still point at the first object's string.
struct CredentialStore::Connection {
  std::string schema_name;
  SecretSchema schema{};
  SecretService* service = nullptr;

  explicit Connection(std::string name) : schema_name(std::move(name)) {
    // Matched by attributes alone, so any Secret Service client finds the
    // items by service and account.
    schema.name = schema_name.c_str();
    schema.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
    schema.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    schema.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    // The null name ends the attribute list.
    schema.attributes[2] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
  }
  ~Connection() {
    if (service) g_object_unref(service);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
};

namespace {

// Takes over `error` and frees it once the message is copied, so the caller must not use it
// afterwards. `fallback` stands in when there is no error or it has no message.
std::string take_error(GError* error, const char* fallback) {
  if (!error) return fallback;
  std::string text = error->message ? error->message : fallback;
  g_error_free(error);
  return text;
}

// The attribute table of one item; freed with the object.
class Attributes {
 public:
  Attributes(const SecretSchema* schema, const std::string& service, const std::string& account)
      : table_(secret_attributes_build(schema, "service", service.c_str(), "account", account.c_str(), nullptr)) {}
  ~Attributes() {
    if (table_) g_hash_table_unref(table_);
  }
  Attributes(const Attributes&) = delete;
  Attributes& operator=(const Attributes&) = delete;
  GHashTable* get() const { return table_; }

 private:
  GHashTable* table_;
};

}  // namespace

CredentialStore::CredentialStore(std::string service) : service_(std::move(service)) {}

CredentialStore::~CredentialStore() = default;

Result<CredentialStore::Connection*> CredentialStore::connect() {
  if (connection_) return connection_.get();
  // Built in a local first: connection_ is set only once the service is open, so a failed attempt
  // leaves it null and the next call tries again.
  auto connection = std::make_unique<Connection>(service_ + ".Secret");
  GError* error = nullptr;
  connection->service = secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
  if (!connection->service)
    return fail("the system credential store is unavailable: " + take_error(error, "no Secret Service"));
  if (error) g_error_free(error);
  connection_ = std::move(connection);
  return connection_.get();
}

Result<std::optional<std::string>> CredentialStore::get(std::string_view account) {
  if (account.empty()) return fail("account is required");
  auto connection = connect();
  if (!connection) return fail(connection.error());
  std::string name(account);
  Attributes attributes(&(*connection)->schema, service_, name);
  GError* error = nullptr;
  SecretValue* value =
      secret_service_lookup_sync((*connection)->service, &(*connection)->schema, attributes.get(), nullptr, &error);
  if (error) {
    connection_.reset();  // a service that went away is opened afresh next time
    return fail("failed to read the secret of " + bounded_text(name) + " from the credential store: " +
                take_error(error, "unknown failure"));
  }
  // A null value without an error means that no item matched, which is an answer and not a
  // failure.
  if (!value) return std::optional<std::string>();
  gsize length = 0;
  const gchar* bytes = secret_value_get(value, &length);
  // Built from pointer and length, so a secret with zero bytes inside comes back whole. An item
  // with an empty secret gives an empty string, not nullopt.
  std::optional<std::string> secret(std::in_place, bytes ? bytes : "", bytes ? length : 0);
  secret_value_unref(value);
  return secret;
}

Result<void> CredentialStore::put(std::string_view account, std::string_view secret) {
  if (account.empty()) return fail("account is required");
  auto connection = connect();
  if (!connection) return fail(connection.error());
  std::string name(account);
  Attributes attributes(&(*connection)->schema, service_, name);
  // The length is passed along because a string_view need not end in a null byte.
  SecretValue* value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
  std::string label = service_ + " " + name;
  GError* error = nullptr;
  gboolean stored = secret_service_store_sync((*connection)->service, &(*connection)->schema, attributes.get(),
                                              SECRET_COLLECTION_DEFAULT, label.c_str(), value, nullptr, &error);
  // Released before the result is looked at, so the success and failure paths both free it.
  secret_value_unref(value);
  if (!stored) {
    connection_.reset();
    return fail("failed to save the secret of " + bounded_text(name) + " in the credential store: " +
                take_error(error, "the item was not stored"));
  }
  return {};
}

Result<void> CredentialStore::remove(std::string_view account) {
  if (account.empty()) return fail("account is required");
  auto connection = connect();
  if (!connection) return fail(connection.error());
  std::string name(account);
  Attributes attributes(&(*connection)->schema, service_, name);
  GError* error = nullptr;
  // FALSE without an error: there was no item to remove.
  secret_service_clear_sync((*connection)->service, &(*connection)->schema, attributes.get(), nullptr, &error);
  if (error) {
    connection_.reset();
    return fail("failed to remove the secret of " + bounded_text(name) + " from the credential store: " +
                take_error(error, "unknown failure"));
  }
  return {};
}

}  // namespace studio
