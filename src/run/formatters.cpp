#include "src/run/formatters.h"

#include <optional>

#include "src/run/state.h"
#include "src/store/dates.h"

namespace tamsa {

// iCalendar wants Gregorian dates in ASCII digits, whatever the user's locale.
void setup_formatters() {
  jour = stamp_formatter("yyyyMMdd", TimeZone::current());
  // The formatters of the two fixed zones are made once and serve every
  // later run of the process: making them is most of a small run, and the
  // fuzzer runs thousands a second. One whose zone the database lacks
  // follows the current zone instead, and is made anew each run.
  static bool fixed = false;
  if (fixed) return;
  const std::optional<TimeZone> paris = TimeZone::named("Europe/Paris");
  const std::optional<TimeZone> universal = TimeZone::named("UTC");
  heure = stamp_formatter("yyyyMMdd'T'HHmmss", paris);
  utc = stamp_formatter("yyyyMMdd'T'HHmmss'Z'", universal);
  fixed = paris && universal;
}

}  // namespace tamsa
