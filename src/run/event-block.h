// One event item rendered into its VEVENT block.
#ifndef TAMSA_RUN_EVENT_BLOCK_H_
#define TAMSA_RUN_EVENT_BLOCK_H_

#include <cstddef>

#include "src/store/store.h"

namespace tamsa {

// Appends the item's block to `lignes`, or nothing for a cancelled item.
// False when the calendar gives no end day for an all-day item.
bool append_event_block(const Event& item);

// Bytes enough for the item's block and its line breaks, so that the whole
// document can be laid out at once.
size_t event_block_bound(const Event& item);

}  // namespace tamsa

#endif  // TAMSA_RUN_EVENT_BLOCK_H_
