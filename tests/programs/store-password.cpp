// Keeps a calendar source's password in the session's keyring, as the
// desktop's account settings do: the source named by TAMSA_SOURCE gets the
// password in TAMSA_PASSWORD. Status 0 when it is kept; otherwise 1, and
// the reason on standard error.
#include <libedataserver/libedataserver.h>

#include <cstdio>
#include <cstdlib>

int main() {
  const char* uid = std::getenv("TAMSA_SOURCE");
  const char* password = std::getenv("TAMSA_PASSWORD");
  if (!uid || !password) {
    std::fprintf(stderr, "TAMSA_SOURCE and TAMSA_PASSWORD name the source and its password\n");
    return 1;
  }
  GError* error = nullptr;
  ESourceRegistry* registry = e_source_registry_new_sync(nullptr, &error);
  ESource* source = registry ? e_source_registry_ref_source(registry, uid) : nullptr;
  const bool kept = source && e_source_store_password_sync(source, password, TRUE, nullptr, &error);
  if (!kept) std::fprintf(stderr, "%s\n", error ? error->message : "no such source");
  g_clear_error(&error);
  if (source) g_object_unref(source);
  if (registry) g_object_unref(registry);
  return kept ? 0 : 1;
}
