// Reading TZ the way the C library does, into an ICU zone: the date
// services then place floating times and days where `date` does: a TZif
// file's table and rule (named as the database names it, where it is one of
// the database's), a POSIX rule's changes for each UTC year. The readings
// themselves are in tzif.h and tz-rule.h; this is the zone ICU is given.
#ifndef TAMSA_BASE_ZONE_FROM_TZ_H_
#define TAMSA_BASE_ZONE_FROM_TZ_H_

#include <unicode/timezone.h>

#include <memory>
#include <string_view>

namespace tamsa {

// The zone for this value of TZ; for null (unset), the system's zone, that
// of /etc/localtime.
std::unique_ptr<icu::TimeZone> zone_from_tz(const char* tz);

// The zone of a POSIX TZ rule ("CET-1CEST,M3.5.0,M10.5.0/3") as the C
// library reads a TZ value that names no file: as far as it reads it, and
// UTC where it reads nothing.
std::unique_ptr<icu::TimeZone> zone_of_rule(std::string_view rule);

}  // namespace tamsa

#endif  // TAMSA_BASE_ZONE_FROM_TZ_H_
