// Which stores a run reads, decided from what the session bus says of their
// services before any store module is opened: no setting, no file. A store
// whose service runs is read, and its module must be there; where none
// runs, a store whose service the bus starts on demand at little cost is
// read, as a run from cron or on a private bus has it. The calendars a
// desktop already keeps are never left out for another's, and no desktop's
// services are started beside another's.
#ifndef TAMSA_STORE_CHOICE_H_
#define TAMSA_STORE_CHOICE_H_

#include <span>
#include <string>
#include <vector>

namespace tamsa {

// A calendar store the tool knows, and how the session bus shows its
// service.
struct KnownStore {
  const char* name;     // as the manual gives it: "akonadi", "eds"
  const char* module;   // its module's file, found along the tool's library path
  const char* service;  // the bus name its service owns while it runs
  // The variable whose value, where set, names the instance of the service
  // that the session's programs use, added to `service` after a dot.
  const char* instance_variable;
  // Whether a run may have the bus start the service: Akonadi's start brings
  // up a database server, and is left to the desktop.
  bool started_on_demand;
};

// The stores the tool knows, in the order they are read: where two give
// the same occurrence, the first one's copy is kept.
inline constexpr KnownStore kKnownStores[] = {
    {"akonadi", "store-akonadi.so", "org.freedesktop.Akonadi", "AKONADI_INSTANCE", false},
    {"eds", "store-eds.so", "org.gnome.evolution.dataserver.Sources5", nullptr, true},
};

// The bus name of the store's service, for the instance given (none, or
// empty, for the plain one).
std::string service_name(const KnownStore& store, const char* instance);

// What the bus says of one store's service.
struct OnBus {
  bool running = false;      // its name has an owner
  bool activatable = false;  // the bus would start it on demand
};

// The stores to read, of `stores` in their order, with `on_bus` giving the
// service of each: empty when there is nothing to read.
std::vector<const KnownStore*> stores_to_read(std::span<const KnownStore> stores,
                                              const std::vector<OnBus>& on_bus);

}  // namespace tamsa

#endif  // TAMSA_STORE_CHOICE_H_
