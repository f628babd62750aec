#include "src/recurrence/recurrence.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "src/base/dates-testing.h"
#include "src/recurrence/recurrence-testing.h"

namespace tamsa::recurrence {
namespace {

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  while (!text.empty()) {
    const size_t at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) break;
    text.remove_prefix(at + 1);
  }
  return parts;
}

int number(std::string_view text) { return std::atoi(std::string(text).c_str()); }

// "19970902T090000" as written: a date, a local time, or with Z a UTC one.
CivilTime civil(std::string_view text) {
  CivilTime time{number(text.substr(0, 4)), number(text.substr(4, 2)), number(text.substr(6, 2))};
  if (text.size() >= 15) {
    time.hour = number(text.substr(9, 2));
    time.minute = number(text.substr(11, 2));
    time.second = number(text.substr(13, 2));
  }
  return time;
}

int weekday(std::string_view code) {
  static constexpr std::string_view kCodes[] = {"MO", "TU", "WE", "TH", "FR", "SA", "SU"};
  for (int day = monday; day <= sunday; ++day)
    if (code == kCodes[day]) return day;
  ADD_FAILURE() << "no weekday " << code;
  return monday;
}

std::vector<int> numbers(std::string_view text) {
  std::vector<int> values;
  for (std::string_view value : split(text, ',')) values.push_back(number(value));
  return values;
}

// An RRULE's value, the few ways the tests write one.
Rule rule_of(std::string_view text) {
  Rule rule;
  for (std::string_view part : split(text, ';')) {
    const size_t equals = part.find('=');
    const std::string_view key = part.substr(0, equals), value = part.substr(equals + 1);
    if (key == "FREQ") {
      static constexpr std::string_view kFrequencies[] = {"SECONDLY", "MINUTELY", "HOURLY", "DAILY",
                                                          "WEEKLY",   "MONTHLY",  "YEARLY"};
      for (int f = 0; f < 7; ++f)
        if (value == kFrequencies[f]) rule.frequency = static_cast<Frequency>(f);
    } else if (key == "INTERVAL") {
      rule.interval = number(value);
    } else if (key == "COUNT") {
      rule.count = std::atoll(std::string(value).c_str());
    } else if (key == "UNTIL") {
      rule.until = Until{civil(value), value.size() == 8     ? Until::Form::date
                                       : value.back() == 'Z' ? Until::Form::utc
                                                             : Until::Form::local};
    } else if (key == "WKST") {
      rule.week_start = weekday(value);
    } else if (key == "BYDAY") {
      for (std::string_view day : split(value, ','))
        rule.by_day.push_back({day.size() > 2 ? number(day.substr(0, day.size() - 2)) : 0,
                               weekday(day.substr(day.size() - 2))});
    } else {
      std::vector<int>* list = key == "BYSECOND"     ? &rule.by_second
                               : key == "BYMINUTE"   ? &rule.by_minute
                               : key == "BYHOUR"     ? &rule.by_hour
                               : key == "BYMONTHDAY" ? &rule.by_month_day
                               : key == "BYYEARDAY"  ? &rule.by_year_day
                               : key == "BYWEEKNO"   ? &rule.by_week_no
                               : key == "BYMONTH"    ? &rule.by_month
                               : key == "BYSETPOS"   ? &rule.by_set_pos
                                                     : nullptr;
      if (!list) ADD_FAILURE() << "no part " << key;
      if (list) *list = numbers(value);
    }
  }
  return rule;
}

std::function<UtcOffset(Instant)> offsets(const char* zone_name) {
  const std::optional<TimeZone> zone = TimeZone::named(zone_name);
  EXPECT_TRUE(zone) << zone_name;
  return [zone](Instant at) { return zone ? zone->offset_at(at) : UtcOffset(0); };
}

// An instant as the wall clock of a zone reads it, with the offset when
// asked: 20150329T0330+02.
std::string wall_text(Instant instant, const std::function<UtcOffset(Instant)>& offset_at,
                      bool with_offset) {
  const auto offset = std::chrono::duration_cast<std::chrono::minutes>(offset_at(instant));
  const std::string utc = utc_text(instant + offset);  // 2015-03-29T03:30:00.000Z
  std::string text = utc.substr(0, 4) + utc.substr(5, 2) + utc.substr(8, 2) + "T" +
                     utc.substr(11, 2) + utc.substr(14, 2);
  if (with_offset) {
    char sign[8];
    std::snprintf(sign, sizeof sign, "%+03d", static_cast<int>(offset.count() / 60));
    text += sign;
    if (offset.count() % 60) text += std::to_string(std::abs(offset.count() % 60));
  }
  return text;
}

// The starts a table row lists: days at 09:00, or times as written. Built by
// appending, which g++ 12's optimiser does not take for an overlapping copy.
std::string at_nine(std::string_view row) {
  std::string text;
  for (std::string_view each : split(row, ' ')) {
    if (!text.empty()) text += ' ';
    text += each;
    if (each.size() == 8) text += "T0900";
  }
  return text;
}

std::string listed(const std::vector<Occurrence>& found,
                   const std::function<UtcOffset(Instant)>& offset_at, bool with_ends) {
  std::string text;
  for (const Occurrence& each : found) {
    if (!text.empty()) text += ' ';
    text += wall_text(each.start, offset_at, with_ends);
    if (with_ends) {
      text += '/';
      text += wall_text(each.end, offset_at, true);
    }
  }
  return text;
}

// The examples of RFC 5545 §3.8.5.3, all in New York, whose clocks went
// back on 26 October 1997 and forward on 5 April 1998: each occurrence keeps
// its 09:00 on the wall clock. A bare date in `expected` is at 09:00; the
// window runs from the start to `before` (a date, midnight in New York),
// `total` counts what it holds, of which `expected` lists the first.
TEST(Occurrences, GiveTheExamplesOfTheRfc) {
  struct {
    const char* start;
    const char* rule;
    const char* before;
    size_t total;
    const char* expected;
  } const cases[] = {
      {"19970902T090000", "FREQ=DAILY;COUNT=10", "20000101", 10,
       "19970902 19970903 19970904 19970905 19970906 19970907 19970908 19970909 19970910 "
       "19970911"},
      {"19970902T090000", "FREQ=DAILY;UNTIL=19971224T000000Z", "20000101", 113,
       "19970902 19970903"},
      {"19970902T090000", "FREQ=DAILY;INTERVAL=2", "19971104", 32, "19970902 19970904 19970906"},
      {"19970902T090000", "FREQ=DAILY;INTERVAL=10;COUNT=5", "20000101", 5,
       "19970902 19970912 19970922 19971002 19971012"},
      {"19980101T090000", "FREQ=YEARLY;UNTIL=20000131T140000Z;BYMONTH=1;BYDAY=SU,MO,TU,WE,TH,FR,SA",
       "20010101", 93, "19980101 19980102"},
      {"19980101T090000", "FREQ=DAILY;UNTIL=20000131T140000Z;BYMONTH=1", "20010101", 93,
       "19980101 19980102"},
      {"19970902T090000", "FREQ=WEEKLY;COUNT=10", "20000101", 10,
       "19970902 19970909 19970916 19970923 19970930 19971007 19971014 19971021 19971028 "
       "19971104"},
      {"19970902T090000", "FREQ=WEEKLY;UNTIL=19971224T000000Z", "20000101", 17,
       "19970902 19970909 19970916"},
      {"19970902T090000", "FREQ=WEEKLY;INTERVAL=2;WKST=SU", "19980204", 12,
       "19970902 19970916 19970930 19971014 19971028 19971111 19971125 19971209 19971223 "
       "19980106 19980120 19980203"},
      {"19970902T090000", "FREQ=WEEKLY;UNTIL=19971007T000000Z;WKST=SU;BYDAY=TU,TH", "20000101", 10,
       "19970902 19970904 19970909 19970911 19970916 19970918 19970923 19970925 19970930 "
       "19971002"},
      {"19970902T090000", "FREQ=WEEKLY;COUNT=10;WKST=SU;BYDAY=TU,TH", "20000101", 10,
       "19970902 19970904 19970909 19970911 19970916 19970918 19970923 19970925 19970930 "
       "19971002"},
      {"19970901T090000", "FREQ=WEEKLY;INTERVAL=2;UNTIL=19971224T000000Z;WKST=SU;BYDAY=MO,WE,FR",
       "20000101", 25,
       "19970901 19970903 19970905 19970915 19970917 19970919 19970929 19971001 19971003 "
       "19971013 19971015 19971017 19971027 19971029 19971031 19971110 19971112 19971114 "
       "19971124 19971126 19971128 19971208 19971210 19971212 19971222"},
      {"19970902T090000", "FREQ=WEEKLY;INTERVAL=2;COUNT=8;WKST=SU;BYDAY=TU,TH", "20000101", 8,
       "19970902 19970904 19970916 19970918 19970930 19971002 19971014 19971016"},
      {"19970905T090000", "FREQ=MONTHLY;COUNT=10;BYDAY=1FR", "20000101", 10,
       "19970905 19971003 19971107 19971205 19980102 19980206 19980306 19980403 19980501 "
       "19980605"},
      {"19970905T090000", "FREQ=MONTHLY;UNTIL=19971224T000000Z;BYDAY=1FR", "20000101", 4,
       "19970905 19971003 19971107 19971205"},
      {"19970907T090000", "FREQ=MONTHLY;INTERVAL=2;COUNT=10;BYDAY=1SU,-1SU", "20000101", 10,
       "19970907 19970928 19971102 19971130 19980104 19980125 19980301 19980329 19980503 "
       "19980531"},
      {"19970922T090000", "FREQ=MONTHLY;COUNT=6;BYDAY=-2MO", "20000101", 6,
       "19970922 19971020 19971117 19971222 19980119 19980216"},
      {"19970928T090000", "FREQ=MONTHLY;BYMONTHDAY=-3", "19980301", 6,
       "19970928 19971029 19971128 19971229 19980129 19980226"},
      {"19970902T090000", "FREQ=MONTHLY;COUNT=10;BYMONTHDAY=2,15", "20000101", 10,
       "19970902 19970915 19971002 19971015 19971102 19971115 19971202 19971215 19980102 "
       "19980115"},
      {"19970930T090000", "FREQ=MONTHLY;COUNT=10;BYMONTHDAY=1,-1", "20000101", 10,
       "19970930 19971001 19971031 19971101 19971130 19971201 19971231 19980101 19980131 "
       "19980201"},
      {"19970910T090000", "FREQ=MONTHLY;INTERVAL=18;COUNT=10;BYMONTHDAY=10,11,12,13,14,15",
       "20000101", 10,
       "19970910 19970911 19970912 19970913 19970914 19970915 19990310 19990311 19990312 "
       "19990313"},
      {"19970902T090000", "FREQ=MONTHLY;INTERVAL=2;BYDAY=TU", "19980301", 13,
       "19970902 19970909 19970916 19970923 19970930 19971104 19971111 19971118 19971125 "
       "19980106 19980113 19980120 19980127"},
      {"19970610T090000", "FREQ=YEARLY;COUNT=10;BYMONTH=6,7", "20100101", 10,
       "19970610 19970710 19980610 19980710 19990610 19990710 20000610 20000710 20010610 "
       "20010710"},
      {"19970310T090000", "FREQ=YEARLY;INTERVAL=2;COUNT=10;BYMONTH=1,2,3", "20100101", 10,
       "19970310 19990110 19990210 19990310 20010110 20010210 20010310 20030110 20030210 "
       "20030310"},
      {"19970101T090000", "FREQ=YEARLY;INTERVAL=3;COUNT=10;BYYEARDAY=1,100,200", "20100101", 10,
       "19970101 19970410 19970719 20000101 20000409 20000718 20030101 20030410 20030719 "
       "20060101"},
      {"19970519T090000", "FREQ=YEARLY;BYDAY=20MO", "20000101", 3, "19970519 19980518 19990517"},
      {"19970512T090000", "FREQ=YEARLY;BYWEEKNO=20;BYDAY=MO", "20000101", 3,
       "19970512 19980511 19990517"},
      {"19970313T090000", "FREQ=YEARLY;BYMONTH=3;BYDAY=TH", "20000101", 11,
       "19970313 19970320 19970327 19980305 19980312 19980319 19980326 19990304 19990311 "
       "19990318 19990325"},
      {"19970605T090000", "FREQ=YEARLY;BYDAY=TH;BYMONTH=6,7,8", "19990101", 26,
       "19970605 19970612 19970619 19970626 19970703 19970710 19970717 19970724 19970731 "
       "19970807 19970814 19970821 19970828 19980604 19980611 19980618 19980625 19980702 "
       "19980709 19980716 19980723 19980730 19980806 19980813 19980820 19980827"},
      // The start is no Friday the 13th, and an EXDATE takes it out: see below.
      {"19970902T090000", "FREQ=MONTHLY;BYDAY=FR;BYMONTHDAY=13", "20001101", 6,
       "19970902 19980213 19980313 19981113 19990813 20001013"},
      {"19970913T090000", "FREQ=MONTHLY;BYDAY=SA;BYMONTHDAY=7,8,9,10,11,12,13", "19980701", 10,
       "19970913 19971011 19971108 19971213 19980110 19980207 19980307 19980411 19980509 "
       "19980613"},
      {"19961105T090000", "FREQ=YEARLY;INTERVAL=4;BYMONTH=11;BYDAY=TU;BYMONTHDAY=2,3,4,5,6,7,8",
       "20050101", 3, "19961105 20001107 20041102"},
      {"19970904T090000", "FREQ=MONTHLY;COUNT=3;BYDAY=TU,WE,TH;BYSETPOS=3", "20000101", 3,
       "19970904 19971007 19971106"},
      {"19970929T090000", "FREQ=MONTHLY;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-2", "19980401", 7,
       "19970929 19971030 19971127 19971230 19980129 19980226 19980330"},
      // The RFC's UNTIL of 17:00Z is 13:00 in New York, before the 15:00 it
      // lists: its erratum moves it to 21:00Z.
      {"19970902T090000", "FREQ=HOURLY;INTERVAL=3;UNTIL=19970902T210000Z", "20000101", 3,
       "19970902T0900 19970902T1200 19970902T1500"},
      {"19970902T090000", "FREQ=MINUTELY;INTERVAL=15;COUNT=6", "20000101", 6,
       "19970902T0900 19970902T0915 19970902T0930 19970902T0945 19970902T1000 19970902T1015"},
      {"19970902T090000", "FREQ=MINUTELY;INTERVAL=90;COUNT=4", "20000101", 4,
       "19970902T0900 19970902T1030 19970902T1200 19970902T1330"},
      {"19970902T090000", "FREQ=DAILY;BYHOUR=9,10,11,12,13,14,15,16;BYMINUTE=0,20,40", "19970904",
       48, "19970902T0900 19970902T0920 19970902T0940 19970902T1000"},
      {"19970902T090000", "FREQ=MINUTELY;INTERVAL=20;BYHOUR=9,10,11,12,13,14,15,16", "19970904", 48,
       "19970902T0900 19970902T0920 19970902T0940 19970902T1000"},
      {"19970805T090000", "FREQ=WEEKLY;INTERVAL=2;COUNT=4;BYDAY=TU,SU;WKST=MO", "20000101", 4,
       "19970805 19970810 19970819 19970824"},
      {"19970805T090000", "FREQ=WEEKLY;INTERVAL=2;COUNT=4;BYDAY=TU,SU;WKST=SU", "20000101", 4,
       "19970805 19970817 19970819 19970831"},
      {"20070115T090000", "FREQ=MONTHLY;BYMONTHDAY=15,30;COUNT=5", "20100101", 5,
       "20070115 20070130 20070215 20070315 20070330"},
  };
  const auto new_york = offsets("America/New_York");
  for (const auto& c : cases) {
    Series series{civil(c.start)};
    series.offset_at = new_york;
    series.rules = {rule_of(c.rule)};
    const CivilTime before = civil(c.before);
    // From just before the start: a window holds what ends after it begins.
    const std::vector<Occurrence> found =
        occurrences(series, instant_of_wall(series.start, new_york) - std::chrono::minutes(1),
                    instant_of_wall(before, new_york));
    const std::string expected = at_nine(c.expected);
    EXPECT_EQ(found.size(), c.total) << c.rule << " from " << c.start;
    EXPECT_EQ(listed(found, new_york, false).substr(0, expected.size()), expected)
        << c.rule << " from " << c.start;
  }
}

// RFC 5545 reads a local time that a clock change skips with the offset
// before it, one that comes twice as its first pass, and gives every member
// of the set the exact length from DTSTART to DTEND, each placed so. Paris
// went from 02:00 to 03:00 on 29 March 2015 and back from 03:00 to 02:00 on
// 25 October 2015. `end` is a DTEND (exact seconds) or with `days` a
// DURATION; `excluded` and `replaced` are placed as the caller places them.
TEST(Occurrences, ReadSkippedAndRepeatedTimesAsTheRfcDoes) {
  const auto paris = offsets("Europe/Paris");
  const auto at = [&](const char* text) {
    const std::string_view value(text);
    return value.back() == 'Z' ? instant_of_wall(civil(value), [](Instant) { return UtcOffset(0); })
                               : instant_of_wall(civil(value), paris);
  };
  struct {
    const char* what;
    const char* start;
    const char* end;  // a DTEND, or none
    Length duration;  // without a DTEND
    const char* rule;
    std::vector<const char*> excluded, replaced, added;
    const char* expected;
  } const cases[] = {
      {"single in the gap",
       "20150329T023000",
       "20150329T030000",
       {},
       "",
       {},
       {},
       {},
       "20150329T0330+02/20150329T0330+02"},
      {"weekly in the gap, its end before its start",
       "20150329T023000",
       "20150329T030000",
       {},
       "FREQ=WEEKLY;COUNT=2",
       {},
       {},
       {},
       "20150329T0330+02/20150329T0330+02 20150405T0230+02/20150405T0230+02"},
      {"the same by BYDAY",
       "20150329T023000",
       "20150329T030000",
       {},
       "FREQ=WEEKLY;BYDAY=SU;COUNT=2",
       {},
       {},
       {},
       "20150329T0330+02/20150329T0330+02 20150405T0230+02/20150405T0230+02"},
      {"daily into the gap",
       "20150328T023000",
       "20150328T033000",
       {},
       "FREQ=DAILY;COUNT=4",
       {},
       {},
       {},
       "20150328T0230+01/20150328T0330+01 20150329T0330+02/20150329T0430+02 "
       "20150330T0230+02/20150330T0330+02 20150331T0230+02/20150331T0330+02"},
      {"from the gap to after it: 30 minutes each",
       "20150329T023000",
       "20150329T040000",
       {},
       "FREQ=DAILY;COUNT=2",
       {},
       {},
       {},
       "20150329T0330+02/20150329T0400+02 20150330T0230+02/20150330T0300+02"},
      {"a night across the change lasts 8 hours each",
       "20150328T220000",
       "20150329T070000",
       {},
       "FREQ=DAILY;COUNT=3",
       {},
       {},
       {},
       "20150328T2200+01/20150329T0700+02 20150329T2200+02/20150330T0600+02 "
       "20150330T2200+02/20150331T0600+02"},
      {"a duration of a day is a day of the wall clock",
       "20150328T023000",
       nullptr,
       {1, 0},
       "FREQ=DAILY;COUNT=2",
       {},
       {},
       {},
       "20150328T0230+01/20150329T0330+02 20150329T0330+02/20150330T0230+02"},
      {"an RDATE in the gap, 45 minutes",
       "20150328T100000",
       nullptr,
       {0, 2700},
       "",
       {},
       {},
       {"20150329T023000"},
       "20150328T1000+01/20150328T1045+01 20150329T0330+02/20150329T0415+02"},
      {"EXDATE at the skipped time, and its UTC instant",
       "20150327T023000",
       "20150327T033000",
       {},
       "FREQ=DAILY;COUNT=4",
       {"20150329T023000", "20150328T013000Z"},
       {},
       {},
       "20150327T0230+01/20150327T0330+01 20150330T0230+02/20150330T0330+02"},
      {"EXDATE at the time the skipped one is placed at",
       "20150328T023000",
       "20150328T033000",
       {},
       "FREQ=DAILY;COUNT=3",
       {"20150329T033000"},
       {},
       {},
       "20150328T0230+01/20150328T0330+01 20150330T0230+02/20150330T0330+02"},
      {"into the repeated hour: its first pass, an hour long",
       "20151024T023000",
       "20151024T033000",
       {},
       "FREQ=DAILY;COUNT=3",
       {},
       {},
       {},
       "20151024T0230+02/20151024T0330+02 20151025T0230+02/20151025T0230+01 "
       "20151026T0230+01/20151026T0330+01"},
      {"UNTIL at the repeated time, local",
       "20151024T023000",
       "20151024T033000",
       {},
       "FREQ=DAILY;UNTIL=20151025T023000",
       {},
       {},
       {},
       "20151024T0230+02/20151024T0330+02 20151025T0230+02/20151025T0230+01"},
      {"UNTIL at its first pass, in UTC",
       "20151024T023000",
       "20151024T033000",
       {},
       "FREQ=DAILY;UNTIL=20151025T003000Z",
       {},
       {},
       {},
       "20151024T0230+02/20151024T0330+02 20151025T0230+02/20151025T0230+01"},
      {"UNTIL as a date",
       "20151024T023000",
       "20151024T033000",
       {},
       "FREQ=DAILY;UNTIL=20151025",
       {},
       {},
       {},
       "20151024T0230+02/20151024T0330+02 20151025T0230+02/20151025T0230+01"},
      {"UNTIL on the skipped time",
       "20150328T023000",
       "20150328T033000",
       {},
       "FREQ=DAILY;UNTIL=20150329T023000",
       {},
       {},
       {},
       "20150328T0230+01/20150328T0330+01 20150329T0330+02/20150329T0430+02"},
      {"EXDATE and RECURRENCE-ID at the repeated time",
       "20151023T023000",
       "20151023T033000",
       {},
       "FREQ=DAILY;COUNT=4",
       {"20151025T023000"},
       {"20151024T023000"},
       {},
       "20151023T0230+02/20151023T0330+02 20151026T0230+01/20151026T0330+01"},
      {"RECURRENCE-ID at the skipped time",
       "20150328T023000",
       "20150328T033000",
       {},
       "FREQ=DAILY;COUNT=3",
       {},
       {"20150329T023000"},
       {},
       "20150328T0230+01/20150328T0330+01 20150330T0230+02/20150330T0330+02"},
      {"hourly through the gap: 02:00 is 03:00, once",
       "20150329T010000",
       nullptr,
       {},
       "FREQ=HOURLY;COUNT=4",
       {},
       {},
       {},
       "20150329T0100+01/20150329T0100+01 20150329T0300+02/20150329T0300+02 "
       "20150329T0400+02/20150329T0400+02"},
      {"hourly through the repeated hour: its first pass",
       "20151025T010000",
       nullptr,
       {},
       "FREQ=HOURLY;COUNT=3",
       {},
       {},
       {},
       "20151025T0100+02/20151025T0100+02 20151025T0200+02/20151025T0200+02 "
       "20151025T0300+01/20151025T0300+01"},
  };
  for (const auto& c : cases) {
    Series series{civil(c.start)};
    series.offset_at = paris;
    series.length =
        c.end ? Length{0, static_cast<std::int64_t>((at(c.end) - at(c.start)).count() / 1000)}
              : c.duration;
    if (*c.rule) series.rules = {rule_of(c.rule)};
    for (const char* each : c.excluded) series.excluded.push_back(at(each));
    for (const char* each : c.replaced) series.replaced.push_back(at(each));
    for (const char* each : c.added) series.added.push_back({at(each), std::nullopt});
    const std::vector<Occurrence> found =
        occurrences(series, utc_instant(2015, 3, 1), utc_instant(2015, 12, 1));
    EXPECT_EQ(listed(found, paris, true), c.expected) << c.what;
  }
}

// Dates: each occurrence is its day, from its first instant; an EXDATE of
// a date removes that day, and BYMONTHDAY=31 never moves to the 30th.
TEST(Occurrences, GiveDatesAsWholeDays) {
  const auto paris = offsets("Europe/Paris");
  Series series{CivilTime{2015, 3, 28}, true};
  series.offset_at = paris;
  series.length = {1, 0};
  series.rules = {rule_of("FREQ=DAILY;COUNT=3"), rule_of("FREQ=MONTHLY;BYMONTHDAY=31;COUNT=3")};
  series.excluded_days = {CivilTime{2015, 3, 29}};
  EXPECT_EQ(
      listed(occurrences(series, utc_instant(2015, 1, 1), utc_instant(2016, 1, 1)), paris, true),
      "20150328T0000+01/20150329T0000+01 20150330T0000+02/20150331T0000+02 "
      "20150331T0000+02/20150401T0000+02 20150531T0000+02/20150601T0000+02");
}

// An exclusion rule removes the times it gives, counted from the series'
// start but not counting it.
TEST(Occurrences, LeaveOutWhatAnExclusionRuleGives) {
  const auto paris = offsets("Europe/Paris");
  Series series{CivilTime{2024, 1, 1, 9}};  // a Monday
  series.offset_at = paris;
  series.rules = {rule_of("FREQ=DAILY;COUNT=10")};
  series.exclusion_rules = {rule_of("FREQ=WEEKLY;BYDAY=SA,SU;COUNT=3")};
  EXPECT_EQ(
      listed(occurrences(series, utc_instant(2024, 1, 3), utc_instant(2025, 1, 1)), paris, false),
      "20240103T0900 20240104T0900 20240105T0900 20240108T0900 20240109T0900 "
      "20240110T0900");
}

// A range moves every later occurrence that the master gives, up to the
// next range, and makes it last as its own occurrence does; an EXDATE and a
// RECURRENCE-ID name the time the master gives. Paris went back from 03:00
// to 02:00 on 26 October 2025. Each moved occurrence shows its range (@0).
TEST(Occurrences, MoveEveryLaterOccurrenceOfARange) {
  const auto paris = offsets("Europe/Paris");
  const auto at = [&](const char* text) { return instant_of_wall(civil(text), paris); };
  constexpr std::int64_t kHour = 3600, kDays = 86'400;
  struct Moved {
    const char* from;
    std::int64_t shift;
    bool on_wall;
    std::int64_t length;  // seconds
  };
  struct {
    const char* what;
    const char* start;  // an hour long
    const char* rule;
    std::vector<Moved> ranges;
    std::vector<const char*> excluded;
    const char* expected;
  } const cases[] = {
      {"two ranges in a row, each up to the next",
       "20250901T100000",
       "FREQ=WEEKLY;COUNT=5",
       {{"20250922T100000", -kHour, true, 1800}, {"20250908T100000", 2 * kHour, true, kHour}},
       {},
       "20250901T1000+02/20250901T1100+02 20250915T1200+02/20250915T1300+02@1 "
       "20250929T0900+02/20250929T0930+02@0"},
      {"a day later on the wall clock, across the night it goes back",
       "20251018T100000",
       "FREQ=WEEKLY;COUNT=3",
       {{"20251018T100000", kDays, true, kHour}},
       {},
       "20251026T1000+01/20251026T1100+01@0 20251102T1000+01/20251102T1100+01@0"},
      {"the same move in exact time, as for a RECURRENCE-ID in UTC",
       "20251018T100000",
       "FREQ=WEEKLY;COUNT=3",
       {{"20251018T100000", kDays, false, kHour}},
       {},
       "20251026T0900+01/20251026T1000+01@0 20251102T1000+01/20251102T1100+01@0"},
      {"an EXDATE inside the range, and one at a moved time",
       "20250901T100000",
       "FREQ=WEEKLY;COUNT=4",
       {{"20250908T100000", 2 * kHour, true, kHour}},
       {"20250915T100000", "20250922T120000"},
       "20250901T1000+02/20250901T1100+02 20250922T1200+02/20250922T1300+02@0"},
      {"a counted series: the count is the master's",
       "20250901T100000",
       "FREQ=DAILY;COUNT=3",
       {{"20250902T100000", kDays, true, kHour}},
       {},
       "20250901T1000+02/20250901T1100+02 20250904T1000+02/20250904T1100+02@0"},
      {"a range before the start moves the start too",
       "20250901T100000",
       "FREQ=WEEKLY;COUNT=2",
       {{"20250801T100000", kHour, true, kHour}},
       {},
       "20250901T1100+02/20250901T1200+02@0 20250908T1100+02/20250908T1200+02@0"},
      {"a range past the last occurrence moves nothing",
       "20250901T100000",
       "FREQ=WEEKLY;COUNT=2",
       {{"20251201T100000", kHour, true, kHour}},
       {},
       "20250901T1000+02/20250901T1100+02 20250908T1000+02/20250908T1100+02"},
      {"moved onto a start that a later range keeps, given once",
       "20250901T100000",
       "FREQ=WEEKLY;COUNT=4",
       {{"20250908T100000", 7 * kDays, true, kHour}, {"20250922T100000", 0, true, kHour}},
       {},
       "20250901T1000+02/20250901T1100+02 20250922T1000+02/20250922T1100+02@0"},
  };
  for (const auto& c : cases) {
    Series series{civil(c.start)};
    series.offset_at = paris;
    series.length = {0, kHour};
    series.rules = {rule_of(c.rule)};
    for (const Moved& each : c.ranges) {
      series.ranges.push_back({at(each.from), each.shift, each.on_wall, {0, each.length}});
      series.replaced.push_back(at(each.from));
    }
    for (const char* each : c.excluded) series.excluded.push_back(at(each));
    std::string text;
    for (const Occurrence& each :
         occurrences(series, utc_instant(2025, 8, 1), utc_instant(2026, 1, 1))) {
      if (!text.empty()) text += ' ';
      text += listed({each}, paris, true);
      if (each.range) text += '@' + std::to_string(*each.range);
    }
    EXPECT_EQ(text, c.expected) << c.what;
  }
}

// An RDATE's period is its own, even on a start that a rule gives, unless it
// ends before it starts; a DURATION's days go on from an RDATE's time as
// written, as from DTSTART's, in an hour that the clock skips (02:00 to
// 03:00 on 30 March 2025).
TEST(Occurrences, ReadAddedDatesAsWritten) {
  const auto paris = offsets("Europe/Paris");
  const auto at = [&](const char* text) { return instant_of_wall(civil(text), paris); };
  struct {
    const char* what;
    const char* start;
    Length length;
    const char* rule;
    Added added;
    const char* expected;
  } const cases[] = {
      {"a period on a start the rule gives",
       "20250901T100000",
       {0, 3600},
       "FREQ=WEEKLY;COUNT=3",
       {at("20250908T100000"), at("20250908T120000")},
       "20250901T1000+02/20250901T1100+02 20250908T1000+02/20250908T1200+02 "
       "20250915T1000+02/20250915T1100+02"},
      {"a period that ends before it starts lasts as the others",
       "20250901T100000",
       {0, 3600},
       "FREQ=WEEKLY;COUNT=2",
       {at("20250908T100000"), at("20250908T090000")},
       "20250901T1000+02/20250901T1100+02 20250908T1000+02/20250908T1100+02"},
      {"in the skipped hour, with a DURATION of a day and two hours",
       "20250301T025900",
       {1, 7200},
       "",
       {at("20250330T025900"), std::nullopt, civil("20250330T025900")},
       "20250301T0259+01/20250302T0459+01 20250330T0359+02/20250331T0459+02"},
      {"the same as its start",
       "20250330T025900",
       {1, 7200},
       "",
       {},
       "20250330T0359+02/20250331T0459+02"},
  };
  for (const auto& c : cases) {
    Series series{civil(c.start)};
    series.offset_at = paris;
    series.length = c.length;
    if (*c.rule) series.rules = {rule_of(c.rule)};
    if (c.added.start != Instant()) series.added = {c.added};
    EXPECT_EQ(
        listed(occurrences(series, utc_instant(2025, 1, 1), utc_instant(2026, 1, 1)), paris, true),
        c.expected)
        << c.what;
  }
}

// Where readings of RFC 5545 part, in floating time. A week belongs to the
// year that holds four of its days, whichever year's period the day falls
// in, and is numbered from either end of that year. BYSETPOS picks from the
// whole period, even the part before the start. BYDAY's entries with and
// without a place each add days.
TEST(Occurrences, NumberWeeksSetsAndDaysAsTheRfcDoes) {
  const auto floating = [](Instant) { return UtcOffset(0); };
  struct {
    const char* start;
    const char* rule;
    const char* expected;  // to the end of 2027, at 09:00
  } const cases[] = {
      // 29 December 2014 is the Monday of week 1 of 2015, which has 53.
      {"20140101T090000", "FREQ=YEARLY;BYWEEKNO=1;BYDAY=MO;COUNT=4",
       "20140101 20141229 20160104 20170102"},
      {"20140101T090000", "FREQ=YEARLY;BYWEEKNO=-53;BYDAY=MO",
       "20140101 20141229 20191230 20251229"},
      // 2 and 3 January 2021 end week 53 of 2020; 2021 has 52 weeks.
      {"20210101T090000", "FREQ=YEARLY;BYWEEKNO=53;BYDAY=SA,SU",
       "20210101 20210102 20210103 20270102 20270103"},
      // The start is a Thursday: the week's first is the Monday before it.
      {"20220127T090000", "FREQ=WEEKLY;BYDAY=MO,WE,FR;BYSETPOS=1;COUNT=3",
       "20220127 20220131 20220207"},
      {"20240101T090000", "FREQ=MONTHLY;BYDAY=1MO,FR;COUNT=7",
       "20240101 20240105 20240112 20240119 20240126 20240202 20240205"},
  };
  for (const auto& c : cases) {
    Series series{civil(c.start)};
    series.offset_at = floating;
    series.rules = {rule_of(c.rule)};
    const std::string expected = at_nine(c.expected);
    EXPECT_EQ(listed(occurrences(series, utc_instant(2014, 1, 1), utc_instant(2028, 1, 1)),
                     floating, false),
              expected)
        << c.rule << " from " << c.start;
  }
}

// A random rule of the shapes calendars write, and some they rarely do.
Rule random_rule(std::mt19937_64& random, const CivilTime& start) {
  const auto pick = [&](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  const auto some = [&](int n, int low, int high, bool negative) {
    std::vector<int> values;
    for (int i = pick(1, n); i > 0; --i) {
      const int value = pick(low, high);
      values.push_back(negative && pick(0, 3) == 0 ? -value : value);
    }
    return values;
  };
  Rule rule;
  rule.frequency = static_cast<Frequency>(pick(2, 6));
  rule.interval = pick(0, 2) == 0 ? pick(2, 5) : 1;
  rule.week_start = pick(0, 3) == 0 ? pick(monday, sunday) : monday;
  const bool sub_day = rule.frequency < Frequency::daily;
  switch (pick(0, 2)) {
    case 0:
      rule.count = pick(1, sub_day ? 400 : 3000);
      break;
    case 1: {
      rule.until = Until{CivilTime{start.year + pick(0, sub_day ? 0 : 8), pick(1, 12), pick(1, 28),
                                   pick(0, 23), pick(0, 59)},
                         static_cast<Until::Form>(pick(0, 2))};
      break;
    }
    default:
      break;
  }
  for (int parts = pick(0, 3); parts > 0; --parts) {
    switch (pick(0, 8)) {
      case 0:
        for (int i = pick(1, 3); i > 0; --i) {
          const bool counted = rule.frequency >= Frequency::monthly && pick(0, 1) == 0;
          rule.by_day.push_back(
              {counted ? (pick(0, 3) == 0 ? -pick(1, 5) : pick(1, 5)) : 0, pick(monday, sunday)});
        }
        break;
      case 1:
        rule.by_month_day = some(3, 1, 31, true);
        break;
      case 2:
        rule.by_month = some(3, 1, 12, false);
        break;
      case 3:
        if (rule.frequency == Frequency::yearly) rule.by_year_day = some(3, 1, 366, true);
        break;
      case 4:
        if (rule.frequency == Frequency::yearly) rule.by_week_no = some(2, 1, 53, true);
        break;
      case 5:
        rule.by_hour = some(3, 0, 23, false);
        break;
      case 6:
        rule.by_minute = some(2, 0, 59, false);
        break;
      case 7:
        rule.by_set_pos = some(2, 1, 5, true);
        break;
      default:
        rule.by_second = some(2, 0, 59, false);
        break;
    }
  }
  return rule;
}

// The jumps to the window, and the counting of what lies before it in
// closed form, give what walking every period from the start gives: over
// random rules, in zones with clock changes (Lord Howe's is half an hour),
// at random windows years after the start.
TEST(Occurrences, FromTheWindowMatchTheWalkFromTheStart) {
  const char* const zones[] = {"Europe/Paris",        "America/New_York", "America/Santiago",
                               "Australia/Lord_Howe", "Asia/Kathmandu",   "UTC"};
  std::mt19937_64 random(20261219);
  const auto pick = [&](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  int compared = 0;
  for (const char* zone : zones) {
    const auto offset_at = offsets(zone);
    for (int i = 0; i < 400; ++i) {
      Series series{
          CivilTime{pick(2000, 2020), pick(1, 12), pick(1, 28), pick(0, 23), pick(0, 3) * 15}};
      series.offset_at = offset_at;
      series.length = {pick(0, 4) == 0 ? 1 : 0, pick(0, 3) * 1800};
      Rule rule = random_rule(random, series.start);
      const bool sub_day = rule.frequency < Frequency::daily;
      series.rules = {rule};
      if (pick(0, 3) == 0) series.exclusion_rules = {random_rule(random, series.start)};
      if (sub_day) series.exclusion_rules.clear();
      const Instant start = instant_of_wall(series.start, offset_at);
      const double days = sub_day ? pick(0, 20) : pick(0, 3000);
      const Instant from = start + std::chrono::duration<double, std::ratio<86400>>(days);
      const Instant to = from + std::chrono::hours(24 * pick(1, sub_day ? 3 : 90));
      const std::vector<Occurrence> fast = occurrences(series, from, to, Path::from_window);
      const std::vector<Occurrence> walked = occurrences(series, from, to, Path::from_start);
      ASSERT_EQ(listed(fast, offset_at, true), listed(walked, offset_at, true))
          << zone << " from " << wall_text(start, offset_at, true) << " window "
          << wall_text(from, offset_at, true) << " rule " << i;
      compared += !fast.empty();
    }
  }
  EXPECT_GT(compared, 1000);
}

// Rules of any values, most of them out of range, with starts and windows
// anywhere in the years the walk knows: each gives its occurrences in order,
// each start once, none ending before it starts, within the bound.
TEST(Occurrences, KeepTheirOrderAndBoundsOnAnyRule) {
  std::mt19937_64 random(20261218);
  const auto pick = [&](std::int64_t low, std::int64_t high) {
    return std::uniform_int_distribution<std::int64_t>(low, high)(random);
  };
  const auto some = [&](int low, int high) {
    std::vector<int> values;
    if (pick(0, 4) == 0)
      for (auto i = pick(1, 2); i > 0; --i) values.push_back(static_cast<int>(pick(low, high)));
    return values;
  };
  const auto paris = offsets("Europe/Paris");
  int many = 0;
  for (int i = 0; i < 1000; ++i) {
    Series series{CivilTime{static_cast<int>(pick(1, 9999)), static_cast<int>(pick(1, 12)),
                            static_cast<int>(pick(1, 31)), static_cast<int>(pick(0, 23))},
                  pick(0, 5) == 0};
    series.offset_at = paris;
    Rule rule;
    rule.frequency = static_cast<Frequency>(pick(0, 7));
    const bool sub_day = rule.frequency < Frequency::daily;
    // Every second of a year-long series overlaps the window: the bound
    // of the output, which the test of the bounds times, and no more here.
    series.length = {sub_day ? pick(-1, 1) : pick(-3, 400), pick(-100000, 100000)};
    rule.interval = static_cast<int>(pick(0, 1) ? pick(-1, 40000) : pick(1, 3));
    if (pick(0, 1)) rule.count = pick(-1, 1'000'000'000'000);
    if (pick(0, 2) == 0)
      rule.until = Until{CivilTime{static_cast<int>(pick(1, 9999)), static_cast<int>(pick(1, 12)),
                                   static_cast<int>(pick(1, 31))},
                         static_cast<Until::Form>(pick(0, 2))};
    rule.by_second = some(-1, 61);
    rule.by_minute = some(-1, 60);
    rule.by_hour = some(-1, 24);
    for (auto n = pick(0, 4) == 0 ? pick(1, 2) : 0; n > 0; --n)
      rule.by_day.push_back({static_cast<int>(pick(-60, 60)), static_cast<int>(pick(-1, 7))});
    rule.by_month_day = some(-32, 32);
    rule.by_year_day = some(-367, 367);
    rule.by_week_no = some(-54, 54);
    rule.by_month = some(0, 13);
    rule.by_set_pos = some(-400, 400);
    rule.week_start = static_cast<int>(pick(0, 9) ? pick(0, 6) : pick(-1, 7));
    series.rules = {rule};
    if (pick(0, 3) == 0) series.exclusion_rules = {rule};
    const Instant start = instant_of_wall(series.start, paris);
    const Instant from = start + std::chrono::hours(pick(-48, 24 * 365 * pick(0, 3)));
    const Instant to = from + std::chrono::minutes(sub_day ? pick(1, 120) : pick(1, 60 * 24 * 90));
    const std::vector<Occurrence> found = occurrences(series, from, to);
    ASSERT_LE(found.size(), kMaxOccurrences) << i;
    many += found.size() > 1;
    for (size_t k = 0; k < found.size(); ++k) {
      ASSERT_GE(found[k].end, found[k].start) << i;
      if (k > 0) {
        ASSERT_LT(found[k - 1].start, found[k].start) << i;
      }
    }
  }
  // Enough of the rules are read to hold the engine to its promises.
  EXPECT_GT(many, 50);
}

// What no calendar should hold ends fast and gives what it can: the rules
// that cannot be read are left out, the series keeps its start and RDATEs,
// and a rule that never finds a candidate stops at the bound of its walk.
// The work is bounded as well as the output: a cap raised tenfold gives
// the same first occurrences at ten times the time and memory (a second's
// series over a year: 45 ms and 11 MiB, at -O2). `steps` bounds the periods
// and candidates walked, about a fifth above what the walk takes.
TEST(Occurrences, BoundTheWorkOfRulesThatGiveNothingOrTooMuch) {
  const auto paris = offsets("Europe/Paris");
  struct {
    const char* what;
    Rule rule;
    size_t expected;  // in 2024, with the start and one RDATE
    std::int64_t steps;
  } const cases[] = {
      {"unbounded every second", rule_of("FREQ=SECONDLY"), kMaxOccurrences, 240'000},
      {"a count of a billion daily on 30 February",
       rule_of("FREQ=DAILY;BYMONTH=2;BYMONTHDAY=30;COUNT=1000000000"), 2, 450},
      {"the same every second", rule_of("FREQ=SECONDLY;BYMONTH=2;BYMONTHDAY=30;COUNT=1000000000"),
       2, 450},
      {"the same yearly", rule_of("FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=30;COUNT=1000000000"), 2, 4},
      {"a huge interval, a huge count", rule_of("FREQ=SECONDLY;INTERVAL=32767;COUNT=2000000000"),
       966, 2'400},
      {"a huge interval of years", rule_of("FREQ=YEARLY;INTERVAL=32767;COUNT=2000000000"), 2, 3},
      {"every second, counted", rule_of("FREQ=SECONDLY;COUNT=900000000"), kMaxOccurrences, 240'000},
      {"BYSETPOS=0", rule_of("FREQ=DAILY;BYSETPOS=0"), 2, 0},
      {"INTERVAL=0", rule_of("FREQ=DAILY;INTERVAL=0"), 2, 0},
      {"COUNT=0", rule_of("FREQ=DAILY;COUNT=0"), 2, 0},
      {"BYHOUR=24", rule_of("FREQ=DAILY;BYHOUR=24"), 2, 0},
      {"BYMONTHDAY=32", rule_of("FREQ=MONTHLY;BYMONTHDAY=32"), 2, 0},
      {"an unknown frequency", Rule{static_cast<Frequency>(42)}, 2, 0},
      {"UNTIL before the start", rule_of("FREQ=DAILY;UNTIL=20231201T000000Z"), 2, 2},
  };
  for (const auto& c : cases) {
    Series series{CivilTime{2024, 1, 1, 9}};
    series.offset_at = paris;
    series.rules = {c.rule};
    series.added = {{utc_instant(2024, 6, 1), std::nullopt}};
    const std::int64_t before = walked_steps();
    const std::vector<Occurrence> found =
        occurrences(series, utc_instant(2024, 1, 1), utc_instant(2025, 1, 1));
    EXPECT_EQ(found.size(), c.expected) << c.what;
    EXPECT_LE(walked_steps() - before, c.steps) << c.what;
  }
}

}  // namespace
}  // namespace tamsa::recurrence
