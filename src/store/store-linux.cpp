// Linux's store: the stores whose modules are installed and whose service the
// session runs, read as one. Each module is loaded only to be asked; one that
// is missing, cannot be loaded (its libraries are not installed) or was built
// for another shape of the store is not there.
#include "src/store/store.h"

#include <dlfcn.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "src/store/choice.h"
#include "src/store/module.h"
#include "src/store/store-merged.h"

namespace tamsa {
namespace {

// The modules the tool knows, by name and file, in the order they are read
// (where both give an item, the first one's stays). The file is looked for
// along the binary's own library path, which names the build's module folder
// in a build tree and the private folder once installed.
struct KnownModule {
  const char* name;
  const char* file;
};
constexpr KnownModule kModules[] = {
    {"akonadi", "store-akonadi.so"},
    {"eds", "store-eds.so"},
};

const StoreModule* load(const KnownModule& known) {
  // RTLD_LOCAL keeps each module's libraries (GLib, Qt) to itself.
  void* handle = ::dlopen(known.file, RTLD_NOW | RTLD_LOCAL);
  if (!handle) return nullptr;
  using Entry = const StoreModule* (*)();
  const auto entry = reinterpret_cast<Entry>(::dlsym(handle, "tamsa_store_module"));
  const StoreModule* module = entry ? entry() : nullptr;
  if (module && module->version == StoreModule::kVersion && module->name &&
      std::strcmp(module->name, known.name) == 0 && module->in_session && module->create)
    // Kept loaded to the end: what the store made (zones given to ICU
    // among them) may be used until the process exits.
    return module;
  ::dlclose(handle);
  return nullptr;
}

}  // namespace

std::unique_ptr<Store> Store::create() {
  std::vector<const StoreModule*> loaded;
  std::vector<StorePresence> presence;
  for (const KnownModule& known : kModules) {
    const StoreModule* module = load(known);
    if (module) loaded.push_back(module);
    presence.push_back({known.name, module != nullptr, module && module->in_session()});
  }
  std::vector<std::unique_ptr<Store>> stores;
  for (const std::string& name : stores_to_read(presence))
    for (const StoreModule* module : loaded)
      if (name == module->name) stores.push_back(module->create());
  // One store is read as it is, as though it were the only one there.
  if (stores.size() == 1) return std::move(stores.front());
  return merged_store(std::move(stores));
}

}  // namespace tamsa
