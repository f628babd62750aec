#include "src/eds/readable.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "src/eds/glib.h"

namespace tamsa::eds {

bool readable(ESource* source) {
  auto* calendar =
      static_cast<ESourceBackend*>(e_source_get_extension(source, E_SOURCE_EXTENSION_CALENDAR));
  if (g_strcmp0(e_source_backend_get_backend_name(calendar), "local") != 0) return true;
  std::string path;
  // Asked for an extension that it lacks, a source would gain one.
  auto* local = e_source_has_extension(source, E_SOURCE_EXTENSION_LOCAL_BACKEND)
                    ? static_cast<ESourceLocal*>(
                          e_source_get_extension(source, E_SOURCE_EXTENSION_LOCAL_BACKEND))
                    : nullptr;
  if (const Ref<GFile> custom{local ? e_source_local_dup_custom_file(local) : nullptr}) {
    char* custom_path = g_file_get_path(custom.get());
    if (custom_path) path = custom_path;
    g_free(custom_path);
  }
  if (path.empty()) {
    // The built-in calendar's folder keeps the older name of its source.
    const char* uid = e_source_get_uid(source);
    if (g_strcmp0(uid, "system-calendar") == 0) uid = "system";
    char* own = g_build_filename(e_get_user_data_dir(), "calendar", uid, "calendar.ics", nullptr);
    path = own;
    g_free(own);
  }
  // Opening it is the one sure test, whatever modes, owners or ACLs say;
  // O_NONBLOCK keeps the open from waiting for a writer should a pipe stand
  // in the file's place.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) {
    ::close(fd);
    return true;
  }
  // No file yet is a new calendar, which the backend starts empty.
  return errno == ENOENT || errno == ENOTDIR;
}

}  // namespace tamsa::eds
