// The baseline of the whole-run benchmark: the calendar service's own
// instance query over the export's window and nothing else. It connects to
// the source registry, opens every enabled calendar and asks libecal for the
// occurrences of the next 90 days, then prints how many there were. With
// --objects it asks only for the stored objects that touch the window,
// unexpanded: the round trips to the service and no more. With --hold it
// opens every calendar and keeps it open until it is killed, as a desktop
// session does, so that the service keeps the calendars loaded between runs.
// Exit status: 0 read, 1 no registry, 2 a calendar failed.
#include <libecal/libecal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

namespace {

constexpr std::time_t kWindow = 90 * 24 * 3600;

gboolean count(ICalComponent*, ICalTime*, ICalTime*, gpointer data, GCancellable*, GError**) {
  ++*static_cast<long*>(data);
  return TRUE;
}

std::string utc_stamp(std::time_t t) {
  std::tm parts{};
  gmtime_r(&t, &parts);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &parts);
  return stamp;
}

}  // namespace

int main(int argc, char** argv) {
  const bool objects_only = argc > 1 && std::strcmp(argv[1], "--objects") == 0;
  const bool hold = argc > 1 && std::strcmp(argv[1], "--hold") == 0;
  GError* error = nullptr;
  ESourceRegistry* registry = e_source_registry_new_sync(nullptr, &error);
  if (!registry) {
    std::fprintf(stderr, "bare_query: %s\n", error ? error->message : "no registry");
    return 1;
  }
  const std::time_t start = std::time(nullptr);
  long found = 0;
  int status = 0;
  GList* sources = e_source_registry_list_enabled(registry, E_SOURCE_EXTENSION_CALENDAR);
  for (GList* link = sources; link; link = link->next) {
    // Asking for no wait on the remote store, as the tool does.
    EClient* client =
        e_cal_client_connect_sync(E_SOURCE(link->data), E_CAL_CLIENT_SOURCE_TYPE_EVENTS,
                                  static_cast<guint32>(-1), nullptr, &error);
    if (!client) {
      std::fprintf(stderr, "bare_query: %s\n", error ? error->message : "no calendar");
      g_clear_error(&error);
      status = 2;
      continue;
    }
    if (hold) {
      continue;  // the client stays open
    } else if (objects_only) {
      const std::string query = "(occur-in-time-range? (make-time \"" + utc_stamp(start) +
                                "\") (make-time \"" + utc_stamp(start + kWindow) + "\"))";
      GSList* list = nullptr;
      if (e_cal_client_get_object_list_sync(E_CAL_CLIENT(client), query.c_str(), &list, nullptr,
                                            &error))
        found += g_slist_length(list);
      else
        status = 2;
      g_clear_error(&error);
      g_slist_free_full(list, g_object_unref);
    } else {
      e_cal_client_generate_instances_sync(E_CAL_CLIENT(client), start, start + kWindow, nullptr,
                                           count, &found);
    }
    g_object_unref(client);
  }
  g_list_free_full(sources, g_object_unref);
  if (hold) {
    std::printf("held\n");
    std::fflush(stdout);
    for (;;) ::pause();
  }
  g_object_unref(registry);
  std::printf("%ld\n", found);
  return status;
}
