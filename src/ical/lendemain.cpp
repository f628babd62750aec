#include "src/ical/lendemain.h"

#include <chrono>

namespace tamsa {

std::optional<Instant> lendemain(Instant debut, Instant fin) {
  // Gregorian whatever calendar the user has chosen, in the zone current at
  // the call. One serves while that zone stays current, since building it
  // costs more than all the rest of a block.
  thread_local std::optional<Calendar> calendrier;
  if (!calendrier || !(calendrier->time_zone() == TimeZone::current()))
    calendrier = Calendar::gregorian();
  // An end at midnight closes the day before it; an end at or before the
  // start still leaves the start's own day.
  const Instant decale = fin - std::chrono::seconds(1);
  const Instant reference = decale >= debut ? decale : debut;
  // Calendar days, not 86,400 seconds: a day may last 23 or 25 hours.
  return calendrier->adding_days(calendrier->start_of_day(reference), 1);
}

}  // namespace tamsa
