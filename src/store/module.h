// What a loadable store gives the tool. On Linux each calendar service the
// tool can read (Evolution Data Server, Akonadi) is a module of its own,
// installed by a package of its own, so that a desktop's install pulls in
// nothing of the other desktop's libraries. The tool asks the session bus
// which services are there first (src/store/choice.h), and opens the
// modules of those alone, so that a run maps no other desktop's libraries.
#ifndef TAMSA_STORE_MODULE_H_
#define TAMSA_STORE_MODULE_H_

#include <memory>

#include "src/store/store.h"

namespace tamsa {

struct StoreModule {
  // Raised whenever this struct or the Store class changes shape: a module
  // built against another shape is left unloaded.
  static constexpr int kVersion = 2;
  int version = kVersion;
  // A short name, as the manual gives it: "eds", "akonadi".
  const char* name = "";
  // The store itself, made once the module is picked.
  std::unique_ptr<Store> (*create)() = nullptr;
};

}  // namespace tamsa

// The one symbol a module exports.
extern "C" const tamsa::StoreModule* tamsa_store_module();

#endif  // TAMSA_STORE_MODULE_H_
