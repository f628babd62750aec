#include "src/run/formatters.h"

#include "src/run/state.h"
#include "src/store/dates.h"

namespace tamsa {

// iCalendar wants Gregorian dates in ASCII digits, whatever the user's locale.
void setup_formatters() {
  jour = stamp_formatter("yyyyMMdd", TimeZone::current());
  // An identifier the database lacks leaves the formatter on the current zone.
  heure = stamp_formatter("yyyyMMdd'T'HHmmss", TimeZone::named("Europe/Paris"));
  utc = stamp_formatter("yyyyMMdd'T'HHmmss'Z'", TimeZone::named("UTC"));
}

}  // namespace tamsa
