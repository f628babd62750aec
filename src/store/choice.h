// Which of the installed stores a run reads, decided from what the session
// runs: no setting, no file. Each store's module says whether the session
// runs its service (Akonadi's server already up, Evolution Data Server's
// registry on the bus or startable there); the run reads every store whose
// service is there, and none whose service would have to be brought up at a
// cost the desktop does not pay already.
#ifndef TAMSA_STORE_CHOICE_H_
#define TAMSA_STORE_CHOICE_H_

#include <string>
#include <vector>

namespace tamsa {

// One store the tool knows of, as this machine and this session have it.
struct StorePresence {
  std::string name;         // "akonadi", "eds"
  bool installed = false;   // its module was found and loaded
  bool in_session = false;  // its module says the session runs its service
};

// The names of the stores to read, in the order given: an empty list means
// that there is nothing to read and access is refused.
std::vector<std::string> stores_to_read(const std::vector<StorePresence>& stores);

}  // namespace tamsa

#endif  // TAMSA_STORE_CHOICE_H_
