#include "src/store/choice.h"

namespace tamsa {

std::vector<std::string> stores_to_read(const std::vector<StorePresence>& stores) {
  std::vector<std::string> names;
  // A module that is not installed cannot say anything of the session.
  for (const StorePresence& store : stores)
    if (store.installed && store.in_session) names.push_back(store.name);
  return names;
}

}  // namespace tamsa
