#include "src/store/choice.h"

#include <cstddef>

namespace tamsa {

std::string service_name(const KnownStore& store, const char* instance) {
  std::string name = store.service;
  if (instance && *instance) {
    name += '.';
    name += instance;
  }
  return name;
}

std::vector<const KnownStore*> stores_to_read(std::span<const KnownStore> stores,
                                              const std::vector<OnBus>& on_bus) {
  std::vector<const KnownStore*> running, startable;
  for (std::size_t i = 0; i < stores.size() && i < on_bus.size(); ++i) {
    if (on_bus[i].running)
      running.push_back(&stores[i]);
    else if (on_bus[i].activatable && stores[i].started_on_demand)
      startable.push_back(&stores[i]);
  }
  return running.empty() ? startable : running;
}

}  // namespace tamsa
