// Stand-in until the Evolution Data Server backend lands: an empty calendar.
#include "src/store/store-memory.h"

namespace tamsa {

std::unique_ptr<Store> Store::create() { return std::make_unique<MemoryStore>(MemoryStore::Script{}); }

}  // namespace tamsa
