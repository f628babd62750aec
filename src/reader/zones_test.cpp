#include "src/reader/zones.h"

#include <gtest/gtest.h>
#include <libical/ical.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "src/base/dates-testing.h"
#include "src/base/fast-dates.h"

namespace tamsa::reader {
namespace {

struct FreeZone {
  void operator()(icaltimezone* zone) const { icaltimezone_free(zone, 1); }
};
using OwnZone = std::unique_ptr<icaltimezone, FreeZone>;

// A zone made from a calendar's VTIMEZONE, its lines joined with CR LF.
OwnZone zone_of_text(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  OwnZone zone(icaltimezone_new());
  icalcomponent* rules = icalcomponent_new_from_string(text.c_str());
  if (!rules || !icaltimezone_set_component(zone.get(), rules)) return nullptr;
  return zone;
}

// A change of a zone's offset: the wall-clock time it comes at, and the
// yearly rule of its day.
struct Change {
  std::string at;
  std::string days;
};

// The European changes, at 01:00 UTC as a zone an hour east of it writes
// them, and Sydney's.
const Change kEuropeToWinter{"030000", "BYDAY=-1SU;BYMONTH=10"};
const Change kEuropeToSummer{"020000", "BYDAY=-1SU;BYMONTH=3"};
const Change kSydneyToWinter{"030000", "BYDAY=1SU;BYMONTH=4"};
const Change kSydneyToSummer{"020000", "BYDAY=1SU;BYMONTH=10"};

// A VTIMEZONE of two yearly changes from `since`, under a name that the
// database lacks, as mail programs write them.
std::vector<std::string> yearly(const std::string& name, const std::string& since,
                                const std::string& standard, const std::string& daylight,
                                const Change& to_standard, const Change& to_daylight) {
  std::vector<std::string> lines = {"BEGIN:VTIMEZONE", "TZID:" + name};
  for (const auto& [kind, from, to, change] :
       {std::tuple{"STANDARD", daylight, standard, to_standard},
        std::tuple{"DAYLIGHT", standard, daylight, to_daylight}})
    lines.insert(lines.end(), {std::string("BEGIN:") + kind, "DTSTART:" + since + "T" + change.at,
                               "TZOFFSETFROM:" + from, "TZOFFSETTO:" + to,
                               "RRULE:FREQ=YEARLY;" + change.days, std::string("END:") + kind});
  lines.push_back("END:VTIMEZONE");
  return lines;
}

// The zones of the cases, each with the database's zone whose rules it
// follows from the year given on.
struct Case {
  const char* name;
  std::vector<std::string> rules;
  const char* database;
  int follows_from;
};

std::vector<Case> cases() {
  std::vector<Case> all = {
      {"Paris under its Windows name, rules from 1601",
       yearly("W. Europe Standard Time", "16010101", "+0100", "+0200", kEuropeToWinter,
              kEuropeToSummer),
       "Europe/Paris", 1996},
      {"Kyiv under its Windows name",
       yearly("FLE Standard Time", "16010101", "+0200", "+0300", {"040000", kEuropeToWinter.days},
              {"030000", kEuropeToSummer.days}),
       "Europe/Kyiv", 1996},
      {"Sydney, whose summer spans the new year",
       yearly("AUS Eastern Standard Time", "16010101", "+1000", "+1100", kSydneyToWinter,
              kSydneyToSummer),
       "Australia/Sydney", 2008},
      {"Paris under a name of its own, rules from 1970",
       yearly("Office Time", "19700101", "+0100", "+0200", kEuropeToWinter, kEuropeToSummer),
       "Europe/Paris", 1996},
  };
  // Rules that change late: an American pair until 2039, then the European
  // one, as libical writes the database's zones out with their last changes.
  Case late{"a zone that changes its rules in 2040",
            {"BEGIN:VTIMEZONE",
             "TZID:Late Time",
             "BEGIN:STANDARD",
             "DTSTART:19701101T020000",
             "TZOFFSETFROM:+0200",
             "TZOFFSETTO:+0100",
             "RRULE:FREQ=YEARLY;UNTIL=20391106T010000Z;BYDAY=1SU;BYMONTH=11",
             "END:STANDARD",
             "BEGIN:DAYLIGHT",
             "DTSTART:19700308T020000",
             "TZOFFSETFROM:+0100",
             "TZOFFSETTO:+0200",
             "RRULE:FREQ=YEARLY;UNTIL=20390313T010000Z;BYDAY=2SU;BYMONTH=3",
             "END:DAYLIGHT",
             "BEGIN:STANDARD",
             "DTSTART:20401028T030000",
             "TZOFFSETFROM:+0200",
             "TZOFFSETTO:+0100",
             "RRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=10",
             "END:STANDARD",
             "BEGIN:DAYLIGHT",
             "DTSTART:20410331T020000",
             "TZOFFSETFROM:+0100",
             "TZOFFSETTO:+0200",
             "RRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=3",
             "END:DAYLIGHT",
             "END:VTIMEZONE"},
            "Europe/Paris",
            2041};
  all.push_back(std::move(late));
  return all;
}

std::int64_t seconds_of(UtcOffset offset) {
  return std::chrono::duration_cast<std::chrono::seconds>(offset).count();
}

std::int64_t libical_offset(icaltimezone* zone, Instant instant) {
  icaltimetype moment = icaltime_from_timet_with_zone(static_cast<time_t>(to_seconds(instant)), 0,
                                                      icaltimezone_get_utc_timezone());
  int daylight = 0;
  return icaltimezone_get_utc_offset_of_utc_time(zone, &moment, &daylight);
}

Instant at_second(std::int64_t seconds) { return Instant(std::chrono::seconds(seconds)); }

TEST(WallClock, ReadsACalendarsOwnZoneByItsYearlyRulesInEveryYear) {
  // Up to 2582 libical answers from the changes it keeps, quickly once it
  // expanded them: the same answers, whatever year comes first. Past it,
  // libical expanded the changes anew for every conversion and then had
  // summer time end for good; the database's zone that the rules follow
  // knows better. Ten thousand conversions there took three minutes.
  const Zones zones = zones_in(*TimeZone::named("UTC"));
  const std::int64_t kept = std::int64_t{days_from_civil(2583, 1, 1)} * kDay;
  const std::int64_t last = std::int64_t{days_from_civil(10000, 1, 1)} * kDay - 1;
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    const OwnZone zone = zone_of_text(c.rules);
    ASSERT_TRUE(zone);
    const WallClock clock(zone.get(), zones);
    ASSERT_FALSE(database_zone(zone.get(), zones).has_value());
    const TimeZone database = *TimeZone::named(c.database);
    std::mt19937_64 random(20261219);
    const std::int64_t first = std::int64_t{days_from_civil(c.follows_from, 1, 1)} * kDay;
    std::uniform_int_distribution<std::int64_t> up_to_kept(0, kept - 1), far(kept, last);
    for (int i = 0; i < 1000; ++i) {
      const Instant instant = at_second(up_to_kept(random));
      EXPECT_EQ(seconds_of(clock.offset_at(instant)), libical_offset(zone.get(), instant))
          << utc_text(instant);
      if (instant >= at_second(first)) {
        EXPECT_EQ(clock.offset_at(instant), database.offset_at(instant)) << utc_text(instant);
      }
    }
    const auto started = std::chrono::steady_clock::now();
    for (int i = 0; i < 2000; ++i) {
      const Instant instant = at_second(far(random));
      EXPECT_EQ(clock.offset_at(instant), database.offset_at(instant)) << utc_text(instant);
    }
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(), 5);
  }
}

// Paris and Sydney under their Windows names, on either side of the
// equator, and the zones they are read with.
struct FarZones {
  Zones zones = zones_in(*TimeZone::named("UTC"));
  OwnZone paris = zone_of_text(cases()[0].rules);
  OwnZone sydney = zone_of_text(cases()[2].rules);
};

TEST(WallClock, ChangesACalendarsOwnZoneOnTheDaysItsRulesNameInTheFarFuture) {
  const FarZones z;
  ASSERT_TRUE(z.paris && z.sydney);
  const struct {
    const char* name;
    icaltimezone* zone;
    Instant at;
    int hours;  // east of UTC
  } changes[] = {
      // The last Sundays of March and October 2999, at 01:00 UTC.
      {"Paris before summer", z.paris.get(), utc_instant(2999, 3, 31, 0, 59, 59), 1},
      {"Paris in summer", z.paris.get(), utc_instant(2999, 3, 31, 1), 2},
      {"Paris before winter", z.paris.get(), utc_instant(2999, 10, 27, 0, 59, 59), 2},
      {"Paris in winter", z.paris.get(), utc_instant(2999, 10, 27, 1), 1},
      // The first Sundays of April and October 2999, at 03:00 and 02:00 in
      // Sydney.
      {"Sydney in summer", z.sydney.get(), utc_instant(2999, 4, 6, 15, 59, 59), 11},
      {"Sydney in winter", z.sydney.get(), utc_instant(2999, 4, 6, 16), 10},
      {"Sydney before summer", z.sydney.get(), utc_instant(2999, 10, 5, 15, 59, 59), 10},
      {"Sydney in summer again", z.sydney.get(), utc_instant(2999, 10, 5, 16), 11},
      {"Paris in the last year", z.paris.get(), utc_instant(9999, 7, 1), 2},
  };
  for (const auto& c : changes)
    EXPECT_EQ(WallClock(c.zone, z.zones).offset_at(c.at), std::chrono::hours(c.hours)) << c.name;
  // A wall-clock time that the change to summer skips is read with the
  // offset before it.
  const WallClock clock(z.paris.get(), z.zones);
  EXPECT_EQ(utc_text(clock.instant_of(CivilTime{2999, 3, 31, 2, 30, 0})),
            utc_text(utc_instant(2999, 3, 31, 1, 30)));
  EXPECT_EQ(utc_text(clock.instant_of(CivilTime{2999, 7, 1, 12, 0, 0})),
            utc_text(utc_instant(2999, 7, 1, 10)));
}

TEST(WallClock, LeavesToLibicalAZoneWhoseRulesMayNotRepeat) {
  // A rule with a count, or rules that change so late that no 400 years of
  // them lie in the years libical keeps: whatever libical says, which it
  // took tens of milliseconds to say for each time.
  const Zones zones = zones_in(*TimeZone::named("UTC"));
  const std::vector<std::string> counted = {"BEGIN:VTIMEZONE",
                                            "TZID:Counted Time",
                                            "BEGIN:STANDARD",
                                            "DTSTART:19701025T030000",
                                            "TZOFFSETFROM:+0200",
                                            "TZOFFSETTO:+0100",
                                            "RRULE:FREQ=YEARLY;COUNT=2000;BYDAY=-1SU;BYMONTH=10",
                                            "END:STANDARD",
                                            "BEGIN:DAYLIGHT",
                                            "DTSTART:19700329T020000",
                                            "TZOFFSETFROM:+0100",
                                            "TZOFFSETTO:+0200",
                                            "RRULE:FREQ=YEARLY;COUNT=2000;BYDAY=-1SU;BYMONTH=3",
                                            "END:DAYLIGHT",
                                            "END:VTIMEZONE"};
  const std::vector<std::string> late =
      yearly("Late Rules Time", "22000101", "+0100", "+0200", kEuropeToWinter, kEuropeToSummer);
  for (const std::vector<std::string>& rules : {counted, late}) {
    SCOPED_TRACE(rules[1]);
    const OwnZone zone = zone_of_text(rules);
    ASSERT_TRUE(zone);
    const Instant summer = utc_instant(2999, 7, 1);
    EXPECT_EQ(seconds_of(WallClock(zone.get(), zones).offset_at(summer)),
              libical_offset(zone.get(), summer));
    const auto started = std::chrono::steady_clock::now();
    for (int day = 0; day < 1000; ++day)
      WallClock(zone.get(), zones).offset_at(summer + std::chrono::hours(24 * day));
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(), 5);
  }
}

TEST(PlacedSeconds, ReadsTimesAsLibicalDoesAndFarOnesByTheZonesRules) {
  const FarZones z;
  ASSERT_TRUE(z.paris && z.sydney);
  const auto placed = [](icaltimezone* zone, const CivilTime& time) {
    icaltimetype placed = icaltime_null_time();
    placed.year = time.year;
    placed.month = time.month;
    placed.day = time.day;
    placed.hour = time.hour;
    placed.minute = time.minute;
    icaltime_set_timezone(&placed, zone);
    return placed;
  };
  const struct {
    const char* name;
    icaltimezone* zone;
    CivilTime time;
    std::optional<Instant> far;  // none where libical's reading stands
  } cases[] = {
      {"Paris, a time that the change to summer skips", z.paris.get(), {2025, 3, 30, 2, 30, 0}, {}},
      {"Paris, a time that the change to winter repeats",
       z.paris.get(),
       {2025, 10, 26, 2, 30, 0},
       {}},
      {"Paris in summer 2582", z.paris.get(), {2582, 7, 1, 12, 0, 0}, {}},
      {"Paris in summer 2999", z.paris.get(), {2999, 7, 1, 12, 0, 0}, utc_instant(2999, 7, 1, 10)},
      {"Sydney in summer 2999", z.sydney.get(), {2999, 1, 1, 12, 0, 0}, utc_instant(2999, 1, 1, 1)},
      {"UTC in 2999",
       icaltimezone_get_utc_timezone(),
       {2999, 7, 1, 12, 0, 0},
       utc_instant(2999, 7, 1, 12)},
  };
  for (const auto& c : cases) {
    const icaltimetype time = placed(c.zone, c.time);
    EXPECT_EQ(placed_seconds(time, z.zones),
              c.far ? to_seconds(*c.far) : icaltime_as_timet_with_zone(time, c.zone))
        << c.name;
  }
  // Each far time made libical expand the zone's changes again.
  const auto started = std::chrono::steady_clock::now();
  for (int day = 0; day < 1000; ++day)
    placed_seconds(
        placed(z.paris.get(), civil_at(wall_seconds({2999, 1, 1, 12, 0, 0}) + day * kDay)),
        z.zones);
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(), 5);
}

}  // namespace
}  // namespace tamsa::reader
