// Runs a program while it owns a name on the session bus, as the service
// that owns that name does while it runs: `bus_name NAME PROGRAM
// [ARGUMENT...]`. Ends with the program's status, or 125 when the name could
// not be had; says nothing itself, so that the program's streams are its own.
#include <gio/gio.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

int main(int argc, char** argv) {
  if (argc < 3) return 125;
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) return 125;
  // Not queued behind another owner: the name is this process's, or the
  // run is not the one the test means.
  constexpr guint32 kDoNotQueue = 4, kPrimaryOwner = 1;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", argv[1], kDoNotQueue), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
      -1, nullptr, &error);
  if (!reply) return 125;
  guint32 answer = 0;
  g_variant_get(reply, "(u)", &answer);
  g_variant_unref(reply);
  if (answer != kPrimaryOwner) return 125;
  pid_t child = 0;
  if (posix_spawnp(&child, argv[2], nullptr, nullptr, argv + 2, environ) != 0) return 125;
  int status = 0;
  if (waitpid(child, &status, 0) != child) return 125;
  // The bus's connection is the process's to its end: no leak check, whose
  // report would stand for the program's status, is to run on it.
  _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
}
