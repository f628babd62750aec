#include "src/run/formatters.h"

#include <optional>
#include <string_view>

#include "src/run/state.h"

namespace tamsa {
namespace {

// A new formatter with its pattern and zone. The user's locale could bring
// another calendar (a Buddhist-era year) or other digits, and iCalendar wants
// Gregorian dates in ASCII digits: this locale gives both in every setting.
DateFormatter stamp_formatter(std::string_view pattern, const std::optional<TimeZone>& zone) {
  DateFormatter formatter;
  formatter.set_date_format(pattern);
  formatter.set_time_zone(zone);
  formatter.set_locale("en_US_POSIX");
  return formatter;
}

}  // namespace

void setup_formatters() {
  jour = stamp_formatter("yyyyMMdd", TimeZone::current());
  // An identifier the database lacks leaves the formatter on the current zone.
  heure = stamp_formatter("yyyyMMdd'T'HHmmss", TimeZone::named("Europe/Paris"));
  utc = stamp_formatter("yyyyMMdd'T'HHmmss'Z'", TimeZone::named("UTC"));
}

}  // namespace tamsa
