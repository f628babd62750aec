#include "src/reader/zones.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "src/base/civil.h"

namespace tamsa::reader {

std::int64_t to_seconds(Instant instant) {
  return static_cast<std::int64_t>(std::floor(instant.time_since_epoch().count() / 1000.0));
}

ICalTimezone* stand_in_zone() {
  static ICalTimezone* const zone = [] {
    ICalTimezone* made = i_cal_timezone_new();
    ICalComponent* rules = i_cal_component_new_from_string(
        "BEGIN:VTIMEZONE\r\nTZID:/tamsa/current\r\nBEGIN:STANDARD\r\n"
        "DTSTART:19700101T000000\r\nTZOFFSETFROM:+0000\r\nTZOFFSETTO:+0000\r\n"
        "END:STANDARD\r\nEND:VTIMEZONE\r\n");
    if (!rules || !i_cal_timezone_set_component(made, rules)) {
      g_object_unref(made);
      made = i_cal_timezone_get_utc_timezone();
    }
    if (rules) g_object_unref(rules);
    return made;
  }();
  return zone;
}

Zones current_zones() { return zones_in(TimeZone::current()); }

Zones zones_in(TimeZone local) {
  Zones zones{nullptr, nullptr, std::move(local), {}};
  zones.current = i_cal_timezone_get_builtin_timezone(zones.local.identifier().c_str());
  if (!zones.current) zones.current = stand_in_zone();
  zones.current_native = native<icaltimezone>(zones.current);
  return zones;
}

CivilTime civil_of(const icaltimetype& time) {
  return CivilTime{time.year, time.month, time.day, time.hour, time.minute, time.second};
}

const std::optional<TimeZone>& database_zone(icaltimezone* zone, const Zones& zones) {
  // Asked for its identifier, a zone of libical's own that is not loaded
  // yet loads, and replaces the location it gave before.
  const char* tzid = icaltimezone_get_tzid(zone);
  const char* location = icaltimezone_get_location(zone);
  const std::string_view key = location && *location ? location : tzid ? tzid : "";
  if (const auto found = zones.database.find(key); found != zones.database.end())
    return found->second;
  std::optional<TimeZone> named;
  for (std::string_view name = key; !named && !name.empty();) {
    named = TimeZone::named(name);
    if (name.front() != '/') break;
    const size_t next = name.find('/', 1);
    name = next == std::string_view::npos ? std::string_view() : name.substr(next);
    if (!name.empty()) name.remove_prefix(1);
  }
  return zones.database.emplace(std::string(key), std::move(named)).first->second;
}

bool same_zone(const icaltimezone* zone, const icaltimezone* other) {
  if (zone == other) return true;
  const char* tzid = icaltimezone_get_tzid(const_cast<icaltimezone*>(zone));
  const char* other_tzid = icaltimezone_get_tzid(const_cast<icaltimezone*>(other));
  return tzid && other_tzid && std::string_view(tzid) == other_tzid;
}

namespace {

// The last year whose offsets libical reads from the changes it keeps of a
// zone (ICALTIMEZONE_MAX_YEAR where time_t has 64 bits). Past it, libical
// expands the zone's changes again for every conversion, tens of
// milliseconds each, and then gives the offset of the last change it kept,
// as if the zone changed no more.
constexpr int kLastKeptYear = 2582;
static_assert(sizeof(time_t) > 4, "libical keeps a zone's changes to 2037 alone");

// The seconds in 400 years of the Gregorian calendar, after which its
// dates fall on the same weekdays again and its leap days recur: yearly
// rules, which name months, weekdays and days of the month, give the same
// changes.
constexpr std::int64_t kCycle = kDaysPerEra * kDay;

// The years from a zone's last change of its own, beyond its unbounded
// yearly rules, before those rules alone decide its offsets: room for a
// rule that skips years, such as one on 29 February.
constexpr int kSettling = 40;

// Whether a VTIMEZONE's offsets repeat those of 400 years before from a
// year that leaves 400 years of them within the years libical keeps: each
// of its observances either starts, recurs and ends early enough, or
// recurs every year without end. Not so for a rule that may recur
// otherwise (a count, another frequency or interval, an exclusion rule).
bool repeats_in_kept_years(icaltimezone* zone) {
  icalcomponent* rules = icaltimezone_get_component(zone);
  if (!rules) return false;
  int last = 1;  // the last year of a change that no unbounded yearly rule makes
  for (icalcomponent* part = icalcomponent_get_first_component(rules, ICAL_ANY_COMPONENT); part;
       part = icalcomponent_get_next_component(rules, ICAL_ANY_COMPONENT)) {
    const icalcomponent_kind kind = icalcomponent_isa(part);
    if (kind != ICAL_XSTANDARD_COMPONENT && kind != ICAL_XDAYLIGHT_COMPONENT) continue;
    for (icalproperty* property = icalcomponent_get_first_property(part, ICAL_ANY_PROPERTY);
         property; property = icalcomponent_get_next_property(part, ICAL_ANY_PROPERTY)) {
      switch (icalproperty_isa(property)) {
        case ICAL_DTSTART_PROPERTY:
          last = std::max(last, icalproperty_get_dtstart(property).year);
          break;
        case ICAL_RDATE_PROPERTY: {
          const icaldatetimeperiodtype date = icalproperty_get_rdate(property);
          last = std::max(last,
                          (icaltime_is_null_time(date.time) ? date.period.start : date.time).year);
          break;
        }
        case ICAL_EXDATE_PROPERTY:
          last = std::max(last, icalproperty_get_exdate(property).year);
          break;
        case ICAL_RRULE_PROPERTY: {
          const icalrecurrencetype rule = icalproperty_get_rrule(property);
          if (!icaltime_is_null_time(rule.until))
            last = std::max(last, rule.until.year);
          else if (rule.count != 0 || rule.freq != ICAL_YEARLY_RECURRENCE || rule.interval > 1)
            return false;
          break;
        }
        case ICAL_EXRULE_PROPERTY:
          return false;
        default:
          break;
      }
    }
  }
  return last + 1 + kSettling + 400 <= kLastKeptYear + 1;
}

}  // namespace

UtcOffset WallClock::own_offset_at(Instant instant) const {
  std::int64_t seconds = to_seconds(instant);
  // Past the years that libical keeps, the same instant of a year 400 years
  // earlier, as many times over as it takes to come back into them, where
  // the zone's rules repeat there.
  constexpr std::int64_t kFirstUnkept = days_from_civil(kLastKeptYear + 1, 1, 1) * kDay;
  if (seconds >= kFirstUnkept) {
    if (!repeats_) repeats_ = repeats_in_kept_years(zone_);
    if (*repeats_)
      seconds -= ((seconds - kFirstUnkept) / kCycle + 1) * kCycle;
    else
      // libical reads every such time with the offset of the last change it
      // keeps, expanding the zone's changes again each time, a calendar
      // with hundreds of such times for a minute: read where it keeps it.
      seconds = kFirstUnkept - 1;
  }
  icaltimetype moment = icaltime_from_timet_with_zone(static_cast<time_t>(seconds), 0,
                                                      icaltimezone_get_utc_timezone());
  int daylight = 0;
  return UtcOffset(
      std::chrono::seconds(icaltimezone_get_utc_offset_of_utc_time(zone_, &moment, &daylight)));
}

std::int64_t placed_seconds(const icaltimetype& time, const Zones& zones) {
  auto* zone = const_cast<icaltimezone*>(time.zone);
  // UTC and the stand-in never change, and libical reads them at once.
  if (time.year <= kLastKeptYear || !zone || zone == icaltimezone_get_utc_timezone() ||
      same_zone(zone, native<icaltimezone>(stand_in_zone())))
    return static_cast<std::int64_t>(icaltime_as_timet_with_zone(time, zone));
  return to_seconds(WallClock(zone, zones).instant_of(civil_of(time)));
}

icaltimezone* zone_of(const icaltimetype& time, icaltimezone* fallback) {
  if (icaltime_is_utc(time)) return icaltimezone_get_utc_timezone();
  auto* zone = const_cast<icaltimezone*>(time.zone);
  return zone ? zone : fallback;
}

// A date counts from its first instant in the current zone; a date-time is
// read in the zone that zone_of gives it.
Instant instant_of_ical(const icaltimetype& time, icaltimezone* fallback, const Zones& zones) {
  const CivilTime civil = civil_of(time);
  if (time.is_date) return zones.local.first_instant_of(civil);
  return WallClock(zone_of(time, fallback), zones).instant_of(civil);
}

Instant instant_of_ical(const ICalTime* time, ICalTimezone* fallback, const Zones& zones) {
  return instant_of_ical(*native<icaltimetype>(time),
                         fallback ? native<icaltimezone>(fallback) : nullptr, zones);
}

icaltimezone* CalendarZones::named(icalproperty* property, GCancellable* cancellable) {
  icalparameter* tzid = icalproperty_get_first_parameter(property, ICAL_TZID_PARAMETER);
  const char* id = tzid ? icalparameter_get_tzid(tzid) : nullptr;
  if (!id || !*id) return nullptr;
  auto known = zones_by_id_.find(std::string_view(id));
  if (known == zones_by_id_.end()) {
    GError* error = nullptr;
    ICalTimezone* zone = resolver_(id, cancellable, &error);
    check(error == nullptr, error);
    known = zones_by_id_.emplace(id, zone ? native<icaltimezone>(zone) : nullptr).first;
  }
  return known->second;
}

}  // namespace tamsa::reader
