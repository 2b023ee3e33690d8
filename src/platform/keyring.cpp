/*
 * Keeps one sync credential per device id in the Secret Service, using libsecret's blocking calls
 * under a fixed schema with two string attributes: the service and the account, which is the
 * device id. store, lookup and remove each build the same attribute pair and make one synchronous
 * call. Each takes ownership of any GError and maps it to an ErrorKind through error_of, and none
 * depends on another having run first.
 */
#include "platform/keyring.h"

#include <libsecret/secret.h>

#include <memory>

namespace mivora::platform::keyring {

namespace {

constexpr const char* kLabel = "Mivora sync credential";
constexpr const char* kTextType = "text/plain";

// Built once on first use and shared by all three calls. With no schema flags, lookups and clears
// also match the schema name, and the entry with a null name ends the attribute list.
const SecretSchema* credential_schema() {
  static const SecretSchema schema = {
      "com.pelwick.mivora.sync.Credential",
      SECRET_SCHEMA_NONE,
      {
          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &schema;
}

// Deleters for unique_ptr, which never calls them on null, so a call that set no error frees
// nothing.
struct ErrorDeleter {
  void operator()(GError* error) const { g_error_free(error); }
};
struct ValueDeleter {
  void operator()(SecretValue* value) const { secret_value_unref(value); }
};
using ErrorPointer = std::unique_ptr<GError, ErrorDeleter>;
using ValuePointer = std::unique_ptr<SecretValue, ValueDeleter>;

// A missing or unreachable bus, a service nobody provides and a locked
// keyring all mean the same to the user: no keyring to keep the credential.
Error error_of(const GError& error) {
  bool no_service = error.domain == G_DBUS_ERROR || error.domain == G_IO_ERROR ||
                    (error.domain == SECRET_ERROR && error.code == SECRET_ERROR_IS_LOCKED);
  // A GError without a message gives an empty text rather than a null string.
  return Error{no_service ? ErrorKind::NoService : ErrorKind::Failed, error.message ? error.message : ""};
}

}  // namespace

Result<void, Error> store(std::string_view device_id, std::string_view credential) {
  // The length is passed explicitly, so the credential need not end in a null byte.
  ValuePointer value(secret_value_new(credential.data(), static_cast<gssize>(credential.size()), kTextType));
  // A std::string supplies the nul-terminated text that the varargs attribute list needs; a
  // string_view need not end in one.
  std::string account = std::string(device_id);
  GError* raw_error = nullptr;
  gboolean stored = secret_password_store_binary_sync(credential_schema(), SECRET_COLLECTION_DEFAULT, kLabel,
                                                      value.get(), nullptr, &raw_error, "service",
                                                      std::string(kService).c_str(), "account", account.c_str(),
                                                      nullptr);
  // Owned only after the call, so the error is freed on every return below.
  ErrorPointer error(raw_error);
  if (error) return err(error_of(*error));
  // A false result that set no error still counts as a failure.
  if (!stored) return err(Error{ErrorKind::Failed, "the keyring did not store the credential"});
  return ok();
}

Result<std::string, Error> lookup(std::string_view device_id) {
  std::string account = std::string(device_id);
  GError* raw_error = nullptr;
  ValuePointer value(secret_password_lookup_binary_sync(credential_schema(), nullptr, &raw_error, "service",
                                                        std::string(kService).c_str(), "account",
                                                        account.c_str(), nullptr));
  ErrorPointer error(raw_error);
  if (error) return err(error_of(*error));
  // No error and no value means that no item matches both attributes.
  if (!value) return err(Error{ErrorKind::NotFound, "no credential is stored for this device"});
  gsize length = 0;
  // These bytes belong to `value`, so they are copied into the returned string before `value` is
  // released.
  const gchar* bytes = secret_value_get(value.get(), &length);
  // Checked over the exact length rather than up to a terminator.
  if (!g_utf8_validate(bytes, static_cast<gssize>(length), nullptr)) {
    return err(Error{ErrorKind::Invalid, "the stored credential is not text"});
  }
  return ok(std::string(bytes, length));
}

void remove(std::string_view device_id) {
  std::string account = std::string(device_id);
  GError* raw_error = nullptr;
  secret_password_clear_sync(credential_schema(), nullptr, &raw_error, "service", std::string(kService).c_str(),
                             "account", account.c_str(), nullptr);
  // Held only so it is freed: remove reports nothing, so a failed clear and a missing item look
  // the same to the caller.
  ErrorPointer error(raw_error);
}

}  // namespace mivora::platform::keyring
