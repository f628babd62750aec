#include "src/run/formatters.h"

#include <optional>

#include "src/base/dates.h"
#include "src/run/state.h"

namespace tamsa {

// iCalendar wants Gregorian dates in ASCII digits, whatever the user's locale.
void setup_formatters() {
  // Made once, and given the zone current at each later run of the process:
  // making them is most of a small run, and the fuzzer runs thousands a
  // second. A formatter whose zone the database lacks follows the current
  // zone, as `jour` does.
  static bool made = false, paris_known = false, utc_known = false;
  if (made) {
    const TimeZone current = TimeZone::current();
    jour.set_time_zone(current);
    if (!paris_known) heure.set_time_zone(current);
    if (!utc_known) utc.set_time_zone(current);
    return;
  }
  const std::optional<TimeZone> paris = TimeZone::named("Europe/Paris");
  const std::optional<TimeZone> universal = TimeZone::named("UTC");
  jour = stamp_formatter("yyyyMMdd", TimeZone::current());
  heure = stamp_formatter("yyyyMMdd'T'HHmmss", paris);
  utc = stamp_formatter("yyyyMMdd'T'HHmmss'Z'", universal);
  made = true;
  paris_known = paris.has_value();
  utc_known = universal.has_value();
}

}  // namespace tamsa
