#include "src/run/event-block.h"

namespace tamsa {

bool append_event_block(const Event&) { return true; }

}  // namespace tamsa
