// The exclusive end day of an all-day event.
#ifndef TAMSA_ICAL_LENDEMAIN_H_
#define TAMSA_ICAL_LENDEMAIN_H_

#include <optional>

#include "src/base/dates.h"

namespace tamsa {

// The first instant of the day after the event's last day, in the current
// zone; none when the calendar cannot add the day.
std::optional<Instant> lendemain(Instant start, Instant end);

}  // namespace tamsa

#endif  // TAMSA_ICAL_LENDEMAIN_H_
