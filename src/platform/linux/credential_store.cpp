// Credentials in the Secret Service. One item per target name, found by our schema and the
// "target" attribute alone (as Windows finds a generic credential by its target name); the
// blob is stored as raw bytes so the stored form is exactly what the caller wrote.
#include "platform/credential_store.h"

#include <libsecret/secret.h>

#include <optional>
#include <string>

namespace nuvra::platform {
namespace {

const SecretSchema* credential_schema() {
  static const SecretSchema schema = {
      "one.nuvratv.desktop.Credential",
      SECRET_SCHEMA_NONE,
      {
          {"target", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
  };
  return &schema;
}

// Failures to reach the service (no session bus, no Secret Service, a locked keyring)
// are "unreachable"; everything the service itself refuses is a plain failure.
Error to_error(GError* error) {
  const bool unreachable = error->domain == G_DBUS_ERROR || error->domain == G_IO_ERROR ||
                           (error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED);
  const std::string detail = error->message != nullptr ? error->message : "unknown error";
  g_error_free(error);
  return unreachable ? credential_unreachable(detail) : credential_failure(detail);
}

class SecretServiceStore final : public CredentialStore {
 public:
  Result<std::optional<SecretBytes>> read(std::string_view target) override {
    const std::string target_text(target);
    GError* error = nullptr;
    SecretValue* value = secret_password_lookup_binary_sync(credential_schema(), nullptr, &error,
                                                            "target", target_text.c_str(), nullptr);
    if (error != nullptr) return to_error(error);
    if (value == nullptr) return std::nullopt;
    gsize length = 0;
    const gchar* data = secret_value_get(value, &length);
    SecretBytes bytes(std::span(reinterpret_cast<const std::uint8_t*>(data), length));
    // libsecret keeps the value in its own secure memory, which it wipes on release.
    secret_value_unref(value);
    return bytes;
  }

  Status write(const CredentialRecord& record) override {
    const std::string target(record.target);
    const std::string user(record.user);
    const std::string label(record.comment);
    // secret_value_new copies into libsecret's secure memory; an empty value needs a
    // non-null pointer.
    static const char empty = 0;
    const gchar* data =
        record.blob.empty() ? &empty : reinterpret_cast<const gchar*>(record.blob.data());
    SecretValue* value =
        secret_value_new(data, static_cast<gssize>(record.blob.size()), "application/octet-stream");
    GError* error = nullptr;
    secret_password_store_binary_sync(credential_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                      value, nullptr, &error, "target", target.c_str(), "user",
                                      user.c_str(), nullptr);
    secret_value_unref(value);
    if (error != nullptr) return to_error(error);
    return Ok{};
  }

  Result<bool> remove(std::string_view target) override {
    const std::string target_text(target);
    GError* error = nullptr;
    const gboolean removed = secret_password_clear_sync(credential_schema(), nullptr, &error,
                                                        "target", target_text.c_str(), nullptr);
    if (error != nullptr) return to_error(error);
    return removed != FALSE;
  }
};

}  // namespace

std::unique_ptr<CredentialStore> make_system_credential_store() {
  return std::make_unique<SecretServiceStore>();
}

}  // namespace nuvra::platform
