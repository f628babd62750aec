// Linux's store: the stores whose modules are installed and whose service the
// session runs, read as one. Each module is loaded only to be asked; one that
// is missing, cannot be loaded (its libraries are not installed) or was built
// for another shape of the store is not there.
#include "src/store/store.h"

#include <dlfcn.h>

#include <cstddef>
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
// (where both give an item, the first one's stays).
struct KnownModule {
  const char* name;
  const char* file;
};
constexpr KnownModule kModules[] = {
    {"akonadi", "store-akonadi.so"},
    {"eds", "store-eds.so"},
};

// The folders the binary's own libraries are looked for in, its RUNPATH
// first: the build's module folder in a build tree, the private folder once
// installed. Asked of the loader rather than left to a bare file name, which
// dlopen would look for along its caller's path, and that caller is the
// sanitizers' runtime where it stands in for dlopen. A folder given as
// relative (an empty entry is the working folder) is no place for code.
std::vector<std::string> library_folders() {
  void* self = ::dlopen(nullptr, RTLD_LAZY);
  Dl_serinfo size{};
  if (!self || ::dlinfo(self, RTLD_DI_SERINFOSIZE, &size) != 0) return {};
  std::vector<std::max_align_t> buffer(size.dls_size / sizeof(std::max_align_t) + 1);
  auto* info = reinterpret_cast<Dl_serinfo*>(buffer.data());
  *info = size;
  if (::dlinfo(self, RTLD_DI_SERINFO, info) != 0) return {};
  std::vector<std::string> folders;
  for (unsigned i = 0; i < info->dls_cnt; ++i) {
    const char* folder = info->dls_serpath[i].dls_name;
    if (folder && folder[0] == '/') folders.emplace_back(folder);
  }
  return folders;
}

// The module in the first of `folders` that has one that loads.
const StoreModule* load(const KnownModule& known, const std::vector<std::string>& folders) {
  void* handle = nullptr;
  for (const std::string& folder : folders) {
    // RTLD_LOCAL keeps each module's libraries (GLib, Qt) to itself.
    handle = ::dlopen((folder + "/" + known.file).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle) break;
  }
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
  const std::vector<std::string> folders = library_folders();
  std::vector<const StoreModule*> loaded;
  std::vector<StorePresence> presence;
  for (const KnownModule& known : kModules) {
    const StoreModule* module = load(known, folders);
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
