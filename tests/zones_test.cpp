// Where the whole tool places wall-clock times against the real calendar
// service: times that a clock change skips or repeats, in each kind of zone,
// and the current zone in every spelling of TZ that the C library accepts.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tests/fixtures/eds-session.h"

namespace tamsa::testing {
namespace {

// The Windows name of Paris time, as such calendars define it themselves.
// clang-format off
const std::vector<std::string> kWindowsParis = {
    "BEGIN:VTIMEZONE",           "TZID:W. Europe Standard Time",
    "BEGIN:STANDARD",            "DTSTART:16010101T030000",
    "TZOFFSETFROM:+0200",        "TZOFFSETTO:+0100",
    "RRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=10", "END:STANDARD",
    "BEGIN:DAYLIGHT",            "DTSTART:16010101T020000",
    "TZOFFSETFROM:+0100",        "TZOFFSETTO:+0200",
    "RRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=3", "END:DAYLIGHT",
    "END:VTIMEZONE"};
// clang-format on

TEST(Zones, PlaceSkippedAndRepeatedTimesByTheRulesOfLocalTime) {
  // The current zone is London, whose clocks change an hour before Paris's.
  // A skipped time is read with the offset before the change, a repeated
  // one is the first of the two: either way, the wall-clock time less the
  // offset in force before the change.
  struct Kind {
    const char* name;
    std::string property;  // what follows DTSTART or DTEND
    int hour;              // the hour that is skipped or comes twice
    const char* zone;      // the zone of the database that it follows
  };
  const Kind kinds[] = {
      {"floating", ":", 1, "Europe/London"},
      {"database", ";TZID=Europe/Paris:", 2, "Europe/Paris"},
      {"vtimezone", ";TZID=W. Europe Standard Time:", 2, "Europe/Paris"},
  };
  struct Change {
    const char* name;
    const char* clock;  // the run's clock: the change lies in its window
    std::string date;
    int london_before, paris_before;  // hours east of UTC before it
  };
  const Change changes[] = {
      {"skipped", "@2015-03-20 00:00:00", "20150329", 0, 1},
      {"repeated", "@2015-10-20 00:00:00", "20151025", 1, 2},
  };
  const auto stamp = [](const std::string& date, int hour, int minute) {
    char text[16];
    std::snprintf(text, sizeof text, "T%02d%02d00", hour, minute);
    return date + text;
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    std::vector<std::vector<std::string>> seed = {kWindowsParis};
    std::vector<Block> expected;
    for (const Kind& kind : kinds) {
      const int before = kind.hour == 1 ? change.london_before : change.paris_before;
      const auto instant = [&](const std::string& date, int hour, int minute) {
        return epoch(date, hour, minute, "UTC") - before * 3600;
      };
      // As start: 15 minutes from half past the hour. As end: half an hour
      // up to a quarter past it.
      struct Span {
        const char* name;
        int from_hour, from_minute, to_hour, to_minute;
      };
      const Span spans[] = {{"start", kind.hour, 30, kind.hour, 45},
                            {"end", kind.hour - 1, 45, kind.hour, 15}};
      for (const Span& span : spans) {
        // A single event on the day of the change, and a daily series begun
        // the day before, whose second occurrence falls on it; the third,
        // the day after, is at the same wall-clock time again.
        const std::string uid = std::string(kind.name) + "-" + span.name;
        const std::string eve = add_days(change.date, -1);
        seed.push_back(vevent(
            {"UID:" + uid, "SUMMARY:" + uid,
             "DTSTART" + kind.property + stamp(change.date, span.from_hour, span.from_minute),
             "DTEND" + kind.property + stamp(change.date, span.to_hour, span.to_minute)}));
        expected.push_back(timed(uid, uid, instant(change.date, span.from_hour, span.from_minute),
                                 instant(change.date, span.to_hour, span.to_minute)));
        const std::string rule = "RRULE:FREQ=DAILY;COUNT=3";
        seed.push_back(
            vevent({"UID:" + uid + "-series", "SUMMARY:" + uid,
                    "DTSTART" + kind.property + stamp(eve, span.from_hour, span.from_minute),
                    "DTEND" + kind.property + stamp(eve, span.to_hour, span.to_minute), rule}));
        for (const std::string& date : {eve, change.date})
          expected.push_back(timed(uid + "-series", uid,
                                   instant(date, span.from_hour, span.from_minute),
                                   instant(date, span.to_hour, span.to_minute), rule));
        const std::string after = add_days(change.date, 1);
        expected.push_back(timed(uid + "-series", uid,
                                 epoch(after, span.from_hour, span.from_minute, kind.zone),
                                 epoch(after, span.to_hour, span.to_minute, kind.zone), rule));
      }
    }
    const Outcome outcome = run_at(change.clock, seed, "Europe/London");
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, document_of(expected));
    EXPECT_EQ(outcome.err, "");
  }
}

TEST(Zones, ReadMovedOccurrencesAndRuleEndsInSkippedTimesAsStarts) {
  // The occurrence that a RECURRENCE-ID in the skipped hour names is the one
  // the series gives there, so it is replaced rather than written twice;
  // an UNTIL in that hour ends the rule at the instant it names.
  const auto paris = [](const std::string& date, int hour, int minute) {
    return epoch(date, hour, minute, "UTC") - 3600;
  };
  const auto london = [](const std::string& date, int hour, int minute) {
    return epoch(date, hour, minute, "UTC");
  };
  Session session;
  session.system_calendar(ics({
      vevent({"UID:moved", "SUMMARY:Moved", "DTSTART;TZID=Europe/Paris:20150328T023000",
              "DTEND;TZID=Europe/Paris:20150328T024500", "RRULE:FREQ=DAILY;COUNT=2"}),
      vevent({"UID:moved", "SUMMARY:Moved", "RECURRENCE-ID;TZID=Europe/Paris:20150329T023000",
              "DTSTART;TZID=Europe/Paris:20150329T100000",
              "DTEND;TZID=Europe/Paris:20150329T101500"}),
      vevent({"UID:ended", "SUMMARY:Ended", "DTSTART:20150327T003000", "DTEND:20150327T004500",
              "RRULE:FREQ=DAILY;UNTIL=20150329T013000"}),
  }));
  Session::Conditions conditions;
  conditions.zone = "Europe/London";
  conditions.now = "@2015-03-20 00:00:00";
  const Outcome outcome = session.run(TAMSA, conditions);
  const std::string count = "RRULE:FREQ=DAILY;COUNT=2";
  const std::string until = "RRULE:FREQ=DAILY;UNTIL=20150329T013000Z";
  std::vector<Block> expected = {
      timed("moved", "Moved", paris("20150328", 2, 30), paris("20150328", 2, 45), count),
      timed("moved", "Moved", epoch("20150329", 10, 0, "Europe/Paris"),
            epoch("20150329", 10, 15, "Europe/Paris"), count)};
  for (const char* date : {"20150327", "20150328", "20150329"})
    expected.push_back(timed("ended", "Ended", london(date, 0, 30), london(date, 0, 45), until));
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, document_of(expected));
  EXPECT_EQ(outcome.err, "");
}

TEST(Zones, LastADurationsHoursExactlyAcrossAClockChange) {
  // A duration's hours, minutes and seconds are exact, its days whole days
  // of the wall clock. Paris skips from 02:00 to 03:00 on 29 March 2015.
  const auto paris = [](const std::string& date, int hour, int minute) {
    return epoch(date, hour, minute, "Europe/Paris");
  };
  const std::int64_t gap = epoch("20150329", 1, 30, "UTC");  // 02:30 read before the change
  struct Case {
    const char* uid;
    const char* start;
    const char* duration;
    std::int64_t from, to;
  };
  const Case cases[] = {
      {"over", "20150329T013000", "PT2H", paris("20150329", 1, 30),
       paris("20150329", 1, 30) + 7200},
      {"in-gap", "20150329T023000", "PT30M", gap, gap + 1800},
      {"a-day", "20150328T023000", "P1D", paris("20150328", 2, 30), gap},
      {"a-day-and-hours", "20150328T120000", "P1DT2H", paris("20150328", 12, 0),
       paris("20150329", 14, 0)},
      {"plain", "20150325T100000", "PT1H", paris("20150325", 10, 0), paris("20150325", 11, 0)},
  };
  std::vector<std::vector<std::string>> seed;
  std::vector<Block> expected;
  for (const Case& c : cases) {
    seed.push_back(vevent({std::string("UID:") + c.uid, std::string("SUMMARY:") + c.uid,
                           std::string("DTSTART;TZID=Europe/Paris:") + c.start,
                           std::string("DURATION:") + c.duration}));
    expected.push_back(timed(c.uid, c.uid, c.from, c.to));
  }
  // The same from the occurrences of daily series begun the day before.
  const std::string rule = "RRULE:FREQ=DAILY;COUNT=2";
  seed.push_back(vevent({"UID:series-over", "SUMMARY:series-over",
                         "DTSTART;TZID=Europe/Paris:20150328T013000", "DURATION:PT2H", rule}));
  seed.push_back(vevent({"UID:series-in-gap", "SUMMARY:series-in-gap",
                         "DTSTART;TZID=Europe/Paris:20150328T023000", "DURATION:PT30M", rule}));
  for (const auto& [uid, from] : {std::pair{"series-over", paris("20150328", 1, 30)},
                                  {"series-over", paris("20150329", 1, 30)},
                                  {"series-in-gap", paris("20150328", 2, 30)},
                                  {"series-in-gap", gap}}) {
    const std::int64_t length = std::string_view(uid) == "series-over" ? 7200 : 1800;
    expected.push_back(timed(uid, uid, from, from + length, rule));
  }
  const Outcome outcome = run_at("@2015-03-20 00:00:00", seed);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, document_of(expected));
  EXPECT_EQ(outcome.err, "");
}

// The processor time a process has had so far, in seconds; 0 once it is gone.
double processor_seconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // Its user and system times are the 12th and 13th fields after its name.
  std::istringstream fields(text.substr(std::min(text.rfind(')') + 1, text.size())));
  std::string field;
  for (int i = 0; i < 11; ++i) fields >> field;
  long user = 0, system = 0;
  fields >> user >> system;
  return static_cast<double>(user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

TEST(Zones, PlaceFarFutureEndsByTheZonesYearlyRulesAndQuickly) {
  // A daily series whose occurrences last from 2025 to summer 2999, and a
  // single item that does the same: far past the years that libical keeps a
  // zone's changes for, where it expanded them again for every conversion,
  // tens of milliseconds each, and then read summer time as winter time.
  // Each occurrence lasts exactly as long as the first.
  // clang-format off
  const std::vector<std::string> google_kiev = {
      "BEGIN:VTIMEZONE",     "TZID:Europe/Kiev",    "X-LIC-LOCATION:Europe/Kiev",
      "BEGIN:DAYLIGHT",      "TZOFFSETFROM:+0200",  "TZOFFSETTO:+0300",
      "DTSTART:19700329T030000", "RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU", "END:DAYLIGHT",
      "BEGIN:STANDARD",      "TZOFFSETFROM:+0300",  "TZOFFSETTO:+0200",
      "DTSTART:19701025T040000", "RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU", "END:STANDARD",
      "END:VTIMEZONE"};
  const std::vector<std::string> windows_kiev = {
      "BEGIN:VTIMEZONE",     "TZID:FLE Standard Time",
      "BEGIN:STANDARD",      "DTSTART:16010101T040000",
      "TZOFFSETFROM:+0300",  "TZOFFSETTO:+0200",
      "RRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=10", "END:STANDARD",
      "BEGIN:DAYLIGHT",      "DTSTART:16010101T030000",
      "TZOFFSETFROM:+0200",  "TZOFFSETTO:+0300",
      "RRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=3", "END:DAYLIGHT",
      "END:VTIMEZONE"};
  // clang-format on
  const struct {
    const char* name;
    const std::vector<std::string>& zone;
    std::string tzid;
  } cases[] = {
      {"the database's name, with the calendar's own copy", google_kiev, "Europe/Kiev"},
      {"a name the database lacks", windows_kiev, "FLE Standard Time"},
  };
  const std::string rule = "RRULE:FREQ=DAILY;COUNT=85";
  const auto kyiv = [](const std::string& date, int hour) {
    return epoch(date, hour, 0, "Europe/Kiev");
  };
  const std::int64_t length = kyiv("29990701", 10) - kyiv("20250321", 9);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = ";TZID=" + c.tzid + ":";
    const std::vector<std::vector<std::string>> seed = {
        c.zone,
        vevent({"UID:far", "SUMMARY:Far", "DTSTART" + in + "20250321T090000",
                "DTEND" + in + "29990701T100000", rule}),
        vevent({"UID:single", "SUMMARY:Single", "DTSTART" + in + "20250322T120000",
                "DTEND" + in + "29990702T100000"})};
    std::vector<Block> expected = {
        timed("single", "Single", kyiv("20250322", 12), kyiv("29990702", 10))};
    for (int k = 0; k < 85; ++k) {
      const std::string day = add_days("20250321", k);
      expected.push_back(timed("far", "Far", kyiv(day, 9), kyiv(day, 9) + length, rule));
    }
    Session session;
    session.system_calendar(ics(seed));
    Session::Conditions conditions;
    conditions.now = "@2025-03-20 00:00:00";
    // The service's own expansion of the series takes it seconds of its
    // processor's time in these years, which a busy machine stretches.
    conditions.limit = std::chrono::seconds(60);
    double tool = 0;
    conditions.meanwhile = [&](pid_t group) {
      for (pid_t pid : processes(group, "tamsa")) tool = std::max(tool, processor_seconds(pid));
    };
    const Outcome outcome = session.run(TAMSA, conditions);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, document_of(expected));
    EXPECT_EQ(outcome.err, "");
    // The tool's own work, whatever the load: some 50 ms here, where every
    // conversion that made libical expand the zone again cost 20 ms or more.
    EXPECT_LT(tool, 2);
  }
}

TEST(Zones, TakeTheCurrentZoneFromTzAsTheCLibraryDoes) {
  // A zoneinfo file outside the database is read for its own rule.
  const std::filesystem::path copy =
      std::filesystem::temp_directory_path() / ("tamsa-own-zone-" + std::to_string(getpid()));
  std::filesystem::copy_file("/usr/share/zoneinfo/America/New_York", copy,
                             std::filesystem::copy_options::overwrite_existing);
  // Without TZ, the system's zone: the one /etc/localtime names.
  std::string system = "UTC";
  std::error_code error;
  const std::filesystem::path local = std::filesystem::canonical("/etc/localtime", error);
  if (!error)
    system = local.lexically_relative(std::filesystem::canonical("/usr/share/zoneinfo")).string();

  struct Case {
    std::string tz;
    std::string zone;  // the zone the C library takes it for
    bool unset = false;
  };
  const Case cases[] = {
      {"America/New_York", "America/New_York"},
      {":America/New_York", "America/New_York"},
      {"/usr/share/zoneinfo/America/New_York", "America/New_York"},
      {":/usr/share/zoneinfo/America/New_York", "America/New_York"},
      {copy.string(), "America/New_York"},
      {"CET-1CEST,M3.5.0,M10.5.0/3", "Europe/Paris"},
      {"<+13>-13", "Etc/GMT-13"},
      {"", "UTC"},
      {"Not/AZone", "UTC"},
      {"", system, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("TZ=" + c.tz + (c.unset ? " (unset)" : ""));
    // A floating time is placed in the current zone, and a date is that
    // zone's day.
    const std::string floating = day(3, c.zone), dated = day(4, c.zone);
    Session session;
    session.system_calendar(ics({
        vevent({"UID:floating", "SUMMARY:Floating", "DTSTART:" + floating + "T120000",
                "DTEND:" + floating + "T130000"}),
        vevent({"UID:day", "SUMMARY:Day", "DTSTART;VALUE=DATE:" + dated}),
    }));
    Session::Conditions conditions;
    conditions.zone = c.tz;
    conditions.without_zone = c.unset;
    const Outcome outcome = session.run(TAMSA, conditions);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(
        outcome.out,
        document_of({timed("floating", "Floating", epoch(floating, 12, 0, c.zone),
                           epoch(floating, 13, 0, c.zone)),
                     {epoch(dated, 0, 0, c.zone),
                      epoch(add_days(dated, 1), 0, 0, c.zone),
                      "day",
                      {"BEGIN:VEVENT", "UID:day", "SUMMARY:Day", "DTSTART;VALUE=DATE:" + dated,
                       "DTEND;VALUE=DATE:" + add_days(dated, 1), "END:VEVENT"}}}));
    EXPECT_EQ(outcome.err, "");
  }
  std::filesystem::remove(copy);
}

}  // namespace
}  // namespace tamsa::testing
