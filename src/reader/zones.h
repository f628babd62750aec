// The zones an item's times are read in, and the placing of wall-clock
// times in them.
#ifndef TAMSA_READER_ZONES_H_
#define TAMSA_READER_ZONES_H_

#include <libical-glib/libical-glib.h>
#include <libical/ical.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "src/base/civil.h"
#include "src/base/dates.h"
#include "src/reader/glib.h"

namespace tamsa::reader {

std::int64_t to_seconds(Instant instant);

// The zones an item's times are read in.
struct Zones {
  // The process's current zone in libical (a stand-in where libical does
  // not know it), for the service's own reading of floating times as it
  // selects and expands items; never freed.
  ICalTimezone* current;
  icaltimezone* current_native;  // the same, beneath its wrapper
  // The current zone itself, in which floating times and dates are placed.
  TimeZone local;
  // The database's zone for each zone identifier met, none for a zone that
  // only its calendar defines.
  mutable std::map<std::string, std::optional<TimeZone>, std::less<>> database;
};

// A zone for libical where it has no copy of the current zone (a rule from
// TZ, a zoneinfo file of the user's own): UTC's offsets under a name of its
// own. libecal hands floating times back in it, unchanged, and they are then
// placed in the current zone. Made once and kept, as libical keeps its own.
ICalTimezone* stand_in_zone();

// The zones of a reading in the process's current zone.
Zones current_zones();
// The same with `local` as the current zone.
Zones zones_in(TimeZone local);

CivilTime civil_of(const icaltimetype& time);

// The database's zone that a libical zone stands for: the location libical
// gives its own copies of the database's zones, else the identifier, bare of
// any prefix such as libical's "/freeassociation.sourceforge.net/". The
// database knows the history of a zone better than the few rules a calendar
// usually carries; a name it lacks ("W. Europe Standard Time") is the
// calendar's alone.
const std::optional<TimeZone>& database_zone(icaltimezone* zone, const Zones& zones);

bool same_zone(const icaltimezone* zone, const icaltimezone* other);

// The wall-clock times of one zone that libical resolved, made instants:
// in UTC, in the current zone, in the database's zone that it stands for,
// or by the calendar's own rules for it. The choice is made once, for the
// thousands of times a series may have there.
class WallClock {
 public:
  // None stands for the current zone.
  WallClock(icaltimezone* zone, const Zones& zones) : zone_(zone), zones_(zones) {
    if (zone == icaltimezone_get_utc_timezone()) {
      kind_ = Kind::utc;
    } else if (!zone || same_zone(zone, zones.current_native)) {
      // libecal hands floating times back in a copy of the zone it was
      // given for them, which may be the stand-in: the current zone places
      // those.
      kind_ = Kind::local;
    } else if (const std::optional<TimeZone>& known = database_zone(zone, zones)) {
      kind_ = Kind::database;
      database_ = &*known;
    }
  }

  UtcOffset offset_at(Instant instant) const {
    switch (kind_) {
      case Kind::utc:
        return UtcOffset(0);
      case Kind::local:
        return zones_.local.offset_at(instant);
      case Kind::database:
        return database_->offset_at(instant);
      case Kind::own:
        break;
    }
    return own_offset_at(instant);
  }

  Instant instant_of(const CivilTime& time) const {
    return tamsa::instant_of_wall(time, [this](Instant at) { return offset_at(at); });
  }

 private:
  enum class Kind { utc, local, database, own };

  // A zone of the calendar's own: its VTIMEZONE's offsets, which libical
  // gives for instants.
  UtcOffset own_offset_at(Instant instant) const;

  Kind kind_ = Kind::own;
  icaltimezone* zone_;
  const Zones& zones_;
  const TimeZone* database_ = nullptr;
  // Whether the zone's offsets repeat those of 400 years before within the
  // years libical keeps, once it was needed.
  mutable std::optional<bool> repeats_;
};

// The seconds from 1970 to a time placed in its zone, as libical reads it,
// with its own rules for a time that a clock change skips or repeats. Past
// the years libical keeps a zone's changes for, a WallClock's reading:
// libical would expand the zone's changes again for each such time, and
// then read summer time there as winter time.
std::int64_t placed_seconds(const icaltimetype& time, const Zones& zones);

// The zone a date-time is read in: UTC for a "Z" time, its own when libical
// resolved one, and otherwise (floating, or a zone identifier that the
// calendar does not define) `fallback`.
icaltimezone* zone_of(const icaltimetype& time, icaltimezone* fallback);

// A date counts from its first instant in the current zone; a date-time is
// read in the zone that zone_of gives it.
Instant instant_of_ical(const icaltimetype& time, icaltimezone* fallback, const Zones& zones);
Instant instant_of_ical(const ICalTime* time, ICalTimezone* fallback, const Zones& zones);

// Looks up a TZID for one calendar: its own VTIMEZONE, else the zone
// database. An identifier that neither knows is no failure: none comes
// back, and no error, and such times are then read as floating ones.
using Resolver =
    std::function<ICalTimezone*(const char* tzid, GCancellable* cancellable, GError** error)>;

// The zones that one calendar's TZIDs name, looked up once each through its
// resolver. A calendar names few zones, each for thousands of times.
class CalendarZones {
 public:
  explicit CalendarZones(Resolver resolver) : resolver_(std::move(resolver)) {}

  // The zone that a property's TZID names in this calendar, or none for no
  // parameter and for a zone that neither the calendar nor the database
  // knows.
  icaltimezone* named(icalproperty* property, GCancellable* cancellable);

 private:
  Resolver resolver_;
  // The zones that TZIDs resolved to, none for an unknown one.
  std::map<std::string, icaltimezone*, std::less<>> zones_by_id_;
};

}  // namespace tamsa::reader

#endif  // TAMSA_READER_ZONES_H_
