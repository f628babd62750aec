#include "src/ical/lendemain.h"

#include <chrono>

namespace tamsa {

std::optional<Instant> lendemain(Instant start, Instant end) {
  // Gregorian whatever calendar the user has chosen, in the zone current at
  // the call. One serves while that zone stays current, since building it
  // costs more than all the rest of a block.
  thread_local std::optional<Calendar> calendar;
  if (!calendar || !(calendar->time_zone() == TimeZone::current()))
    calendar = Calendar::gregorian();
  // An end at midnight closes the day before it; an end at or before the
  // start still leaves the start's own day.
  const Instant shifted = end - std::chrono::seconds(1);
  const Instant reference = shifted >= start ? shifted : start;
  // Calendar days, not 86,400 seconds: a day may last 23 or 25 hours.
  return calendar->adding_days(calendar->start_of_day(reference), 1);
}

}  // namespace tamsa
