#include "src/run/formatters.h"

#include "src/run/state.h"

namespace tamsa {

void setup_formatters() {
  jour = DateFormatter();
  jour.set_date_format("yyyyMMdd");
  jour.set_time_zone(TimeZone::current());
  heure = DateFormatter();
  heure.set_date_format("yyyyMMdd'T'HHmmss");
  heure.set_time_zone(TimeZone::named("Europe/Paris"));
  utc = DateFormatter();
  utc.set_date_format("yyyyMMdd'T'HHmmss'Z'");
  utc.set_time_zone(TimeZone::named("UTC"));
}

}  // namespace tamsa
