// Linux's store: the stores whose service the session bus has, each read
// through its module, as one. The bus is asked first, and only the chosen
// stores' modules are opened: a GNOME run maps nothing of Qt or KDE, a KDE
// run nothing of Evolution Data Server. A chosen store whose module is
// missing, does not load (its libraries are not installed) or was built for
// another shape of the store refuses the run: the calendars its service
// holds would be left out of a document that passes for whole.
#include "src/store/store.h"

#include <dlfcn.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "src/store/bound.h"
#include "src/store/choice.h"
#include "src/store/linux-store.h"
#include "src/store/module.h"
#include "src/store/session-bus.h"
#include "src/store/store-merged.h"

namespace tamsa {
namespace {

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
const StoreModule* load(const KnownStore& known, const std::vector<std::string>& folders) {
  void* handle = nullptr;
  for (const std::string& folder : folders) {
    // RTLD_LOCAL keeps each module's libraries (GLib, Qt) to itself.
    handle = ::dlopen((folder + "/" + known.module).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle) break;
  }
  if (!handle) return nullptr;
  using Entry = const StoreModule* (*)();
  const auto entry = reinterpret_cast<Entry>(::dlsym(handle, "tamsa_store_module"));
  const StoreModule* module = entry ? entry() : nullptr;
  if (module && module->version == StoreModule::kVersion && module->name &&
      std::strcmp(module->name, known.name) == 0 && module->create)
    // Kept loaded to the end: what the store made (zones given to ICU
    // among them) may be used until the process exits.
    return module;
  ::dlclose(handle);
  return nullptr;
}

// A run refused at once, for `reason`.
class Refused final : public LinuxStore {
 public:
  explicit Refused(std::string reason) : reason_(std::move(reason)) {}
  ~Refused() override { finish_answering(); }

  Matches events_matching(const EventQuery&) override { return Matches{std::nullopt, reason_}; }

 private:
  bool connect(std::optional<std::string>& error) override {
    error = reason_;
    return false;
  }

  std::string reason_;
};

}  // namespace

std::unique_ptr<Store> Store::create() {
  std::vector<std::string> names;
  for (const KnownStore& known : kKnownStores)
    names.push_back(service_name(
        known, known.instance_variable ? std::getenv(known.instance_variable) : nullptr));
  // No bus, or one that does not answer: no service is there.
  const std::vector<OnBus> on_bus =
      ask_session_bus(names, kPresenceBound).value_or(std::vector<OnBus>(names.size()));
  const std::vector<std::string> folders = library_folders();
  std::vector<const StoreModule*> modules;
  for (const KnownStore* known : stores_to_read(kKnownStores, on_bus)) {
    modules.push_back(load(*known, folders));
    if (!modules.back())
      return std::make_unique<Refused>(std::string("the session has the service of the ") +
                                       known->name + " store, whose module " + known->module +
                                       " is not installed or does not load");
  }
  std::vector<std::unique_ptr<Store>> stores;
  for (const StoreModule* module : modules) stores.push_back(module->create());
  // One store is read as it is, as though it were the only one there; none
  // refuses at once.
  if (stores.size() == 1) return std::move(stores.front());
  return merged_store(std::move(stores));
}

}  // namespace tamsa
