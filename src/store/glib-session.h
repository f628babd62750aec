// What the tool on Linux and every store module do with GLib before they ask
// the session bus anything: GLib silenced and kept from writing, and the bus
// looked for where GLib would look, without GLib's launching one of its own.
// Each module holds its own copy of this code; GLib, its handlers and the
// environment are the process's.
#ifndef TAMSA_STORE_GLIB_SESSION_H_
#define TAMSA_STORE_GLIB_SESSION_H_

#include <glib.h>

#include <mutex>

namespace tamsa {

namespace glib_session {

// The tool writes nothing but the document: GLib's messages would go to
// standard error, its prints to standard output, inside the document.
inline GLogWriterOutput discard(GLogLevelFlags, const GLogField*, gsize, gpointer) {
  return G_LOG_WRITER_HANDLED;
}
inline void discard_message(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}
inline void discard_print(const gchar*) {}

}  // namespace glib_session

// Once per process, before GLib says or reads anything. GLib takes one
// log writer per process, and every module is given the same GLib: the
// first module here sets it and leaves a mark that GLib keeps, a quark,
// which the others find.
inline void quiet_glib() {
  static std::once_flag silenced;
  std::call_once(silenced, [] {
    static constexpr char kMark[] = "tamsa-glib-quiet";
    if (g_quark_try_string(kMark)) return;
    g_quark_from_string(kMark);
    g_log_set_writer_func(glib_session::discard, nullptr, nullptr);
    g_log_set_default_handler(glib_session::discard_message, nullptr);
    g_set_print_handler(glib_session::discard_print);
    g_set_printerr_handler(glib_session::discard_print);
    // The tool writes no file: GLib's settings, which the libraries read
    // for proxies and the like, would open the desktop's database, whose
    // client writes a file of its own beside the user's cache. Set before
    // any thread starts and any setting is read.
    g_setenv("GSETTINGS_BACKEND", "memory", TRUE);
    // Where the session names no runtime folder, GLib makes the one it
    // falls back on, the user's cache folder, as it looks for a bus there:
    // named, the same folder is looked in and not made.
    const char* runtime = g_getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) g_setenv("XDG_RUNTIME_DIR", g_get_user_cache_dir(), TRUE);
  });
}

// Whether the session names a bus: an address, or a bus in the runtime
// folder. Without either, GLib would try to launch a bus of its own
// (dbus-launch, on an X display).
inline bool session_bus_named() {
  const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address && *address) return true;
  gchar* socket = g_build_filename(g_getenv("XDG_RUNTIME_DIR"), "bus", nullptr);
  const bool there = g_file_test(socket, G_FILE_TEST_EXISTS);
  g_free(socket);
  return there;
}

}  // namespace tamsa

#endif  // TAMSA_STORE_GLIB_SESSION_H_
