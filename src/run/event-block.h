// One event item rendered into its VEVENT block.
#ifndef TAMSA_RUN_EVENT_BLOCK_H_
#define TAMSA_RUN_EVENT_BLOCK_H_

#include "src/store/store.h"

namespace tamsa {

// Appends the item's block to `lignes`, or nothing for a cancelled item.
// False when the calendar gives no end day for an all-day item, or a date
// in the year 10000, which no stamp can hold.
bool append_event_block(const Event& item);

}  // namespace tamsa

#endif  // TAMSA_RUN_EVENT_BLOCK_H_
