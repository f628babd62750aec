// The store of GNOME's calendar service, Evolution Data Server, read through
// libecal: the module "eds". Access is granted when the session's source registry
// answers; the query reads every enabled calendar, expands the recurring
// series itself and gives one item per occurrence in the window. The
// reading itself is in eds/, reading.h first.
#include "src/store/module.h"

#include <libedataserver/libedataserver.h>

#include <chrono>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "src/eds/glib.h"
#include "src/eds/reading.h"
#include "src/store/bound.h"
#include "src/store/glib-session.h"
#include "src/store/linux-store.h"

namespace tamsa {
namespace {

using eds::owned;
using eds::read_calendars;
using eds::Reading;
using eds::Ref;
using eds::share;
using eds::StoreError;

// What connecting to the registry gave.
struct Connection {
  Ref<ESourceRegistry> registry;
  std::string error;
};

Connection connect_registry(GCancellable* cancellable) {
  try {
    GError* error = nullptr;
    Ref<ESourceRegistry> registry = owned(e_source_registry_new_sync(cancellable, &error), error);
    // Without its service the registry still comes up, empty: the session
    // bus has nobody to start. A working one always lists its own sources.
    GList* sources = e_source_registry_list_sources(registry.get(), nullptr);
    const bool answered = sources != nullptr;
    g_list_free_full(sources, g_object_unref);
    if (!answered) throw StoreError("the calendar service is not there");
    return Connection{std::move(registry), {}};
  } catch (const std::exception& failure) {
    return Connection{nullptr, failure.what()};
  }
}

class EdsStore final : public LinuxStore {
 public:
  EdsStore() = default;
  ~EdsStore() override { finish_answering(); }

  Matches events_matching(const EventQuery& query) override {
    if (!registry_) return Matches{std::nullopt, "no access to the calendars was granted"};
    try {
      return read(query);
    } catch (const std::exception& failure) {
      // Out of memory on the way: the calendars could not be read.
      return Matches{std::nullopt, failure.what()};
    }
  }

 private:
  Matches read(const EventQuery& query) {
    const Ref<GCancellable> cancellable(g_cancellable_new());

    GList* enabled = e_source_registry_list_enabled(registry_.get(), E_SOURCE_EXTENSION_CALENDAR);
    std::vector<Ref<ESource>> sources;
    for (GList* link = enabled; link; link = link->next)
      sources.emplace_back(static_cast<ESource*>(link->data));
    g_list_free(enabled);

    Detached<Reading> reading(
        [sources = std::move(sources), cancellable = share(cancellable.get()), query] {
          return read_calendars(sources, query, cancellable.get(), Bound(kReadBound));
        });
    Bound bound(kReadBound);
    std::optional<Reading> read = reading.wait(bound);
    if (!read || read->error) {
      // Whatever is still waiting for the service may give up now.
      g_cancellable_cancel(cancellable.get());
      return Matches{std::nullopt, read ? *read->error : "the calendars were not read in time",
                     read && read->refused};
    }
    std::vector<Event> events = std::move(read->events);
    // The calendars come one after the other: the document merges them.
    sort_in_export_order(events);
    return Matches{std::move(events), std::nullopt};
  }

  bool connect(std::optional<std::string>& error) override {
    const Ref<GCancellable> cancellable(g_cancellable_new());
    Detached<Connection> connecting(
        [cancellable = share(cancellable.get())] { return connect_registry(cancellable.get()); });
    Bound bound(kAccessBound);
    std::optional<Connection> connection = connecting.wait(bound);
    if (!connection) g_cancellable_cancel(cancellable.get());
    if (connection && connection->registry) {
      registry_ = std::move(connection->registry);
      return true;
    }
    error = connection ? connection->error : "the calendar service did not answer in time";
    return false;
  }

  Ref<ESourceRegistry> registry_;  // set before the handler says granted
};

std::unique_ptr<Store> create_store() {
  quiet_glib();
  return std::make_unique<EdsStore>();
}

}  // namespace
}  // namespace tamsa

extern "C" const tamsa::StoreModule* tamsa_store_module() {
  static const tamsa::StoreModule module{.name = "eds", .create = tamsa::create_store};
  return &module;
}
