// Reading TZ the way the C library does, into an ICU zone: the date
// services then place floating times and days where `date` does. A zone
// of the system's database is ICU's; any other is the C library's reading
// (a TZif file's table and rule, a POSIX rule's changes per UTC year).
#ifndef TAMSA_STORE_ZONE_FROM_TZ_H_
#define TAMSA_STORE_ZONE_FROM_TZ_H_

#include <unicode/timezone.h>

#include <memory>
#include <string_view>

namespace tamsa {

// The zone for this value of TZ (null: unset, which leaves the system's
// zone to ICU, which reads /etc/localtime as the C library does).
std::unique_ptr<icu::TimeZone> zone_from_tz(const char* tz);

// The zone of a POSIX TZ rule ("CET-1CEST,M3.5.0,M10.5.0/3") as the C
// library reads a TZ value that names no file: as far as it reads it, and
// UTC where it reads nothing.
std::unique_ptr<icu::TimeZone> zone_of_rule(std::string_view rule);

}  // namespace tamsa

#endif  // TAMSA_STORE_ZONE_FROM_TZ_H_
