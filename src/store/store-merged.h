// Several stores read as one: the calendars of a session that runs both
// Akonadi and Evolution Data Server. The document is whole or not at all:
// access is granted only when every store grants it, and a store that cannot
// be read fails the query. One account set up in both stores gives its events
// once: an item of a later store is dropped where an earlier one gave the
// same occurrence, the same UID with the same original start (the
// RECURRENCE-ID of a moved occurrence, else the start).
#ifndef TAMSA_STORE_STORE_MERGED_H_
#define TAMSA_STORE_STORE_MERGED_H_

#include <memory>
#include <vector>

#include "src/store/store.h"

namespace tamsa {

// The stores as one, earlier ones first where an item repeats. No store at
// all refuses access at once: there is no calendar to read.
std::unique_ptr<Store> merged_store(std::vector<std::unique_ptr<Store>> stores);

}  // namespace tamsa

#endif  // TAMSA_STORE_STORE_MERGED_H_
