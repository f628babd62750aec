// The whole tool on a calendar with a long past: series begun years ago,
// running or ended, with exclusions and occurrences moved into, within and
// out of the window, beside single events that span many days or end by a
// duration. The document is compared byte for byte.
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "tests/fixtures/eds-session.h"

namespace tamsa::testing {
namespace {

const std::string kParis = "Europe/Paris";

TEST(Export, WritesSeriesBegunYearsAgoAndTheirMovedOccurrences) {
  // The series are set half a day from now, so that the window's first and
  // last days hold an occurrence or not whatever the second of the run.
  const std::int64_t now = std::time(nullptr);
  int hour = (std::stoi(stamp_in(now, kParis).substr(9, 2)) + 12) % 24;
  if (hour < 4) hour += 6;
  const std::int64_t end_of_window = window_end(kParis);
  const auto at = [&](int offset, int minutes) {
    return epoch(day(offset), hour, 0, kParis) + 60 * minutes;
  };
  const auto paris = [&](int offset, int minutes = 0) {
    return "TZID=Europe/Paris:" + stamp_in(at(offset, minutes), kParis);
  };
  const auto in_window = [&](std::int64_t start, std::int64_t end) {
    return start < end_of_window && end > now;
  };

  std::vector<std::vector<std::string>> seed;
  std::vector<Block> expected;

  // Daily for ten years, unbounded: one day excluded, one moved later that
  // day, one moved out of the window, and one of last month moved into it.
  const std::string daily = "RRULE:FREQ=DAILY";
  seed.push_back(vevent({"UID:daily", "SUMMARY:Daily", "DTSTART;" + paris(-3650),
                         "DTEND;" + paris(-3650, 30), daily, "EXDATE;" + paris(5)}));
  seed.push_back(vevent({"UID:daily", "SUMMARY:Later", "RECURRENCE-ID;" + paris(6),
                         "DTSTART;" + paris(6, 120), "DTEND;" + paris(6, 150)}));
  seed.push_back(vevent({"UID:daily", "SUMMARY:Gone", "RECURRENCE-ID;" + paris(7),
                         "DTSTART;" + paris(200), "DTEND;" + paris(200, 30)}));
  seed.push_back(vevent({"UID:daily", "SUMMARY:Back", "RECURRENCE-ID;" + paris(-30),
                         "DTSTART;" + paris(8, 60), "DTEND;" + paris(8, 90)}));
  for (int offset = -1; offset <= 91; ++offset) {
    if (offset == 5 || offset == 6 || offset == 7) continue;
    if (in_window(at(offset, 0), at(offset, 30)))
      expected.push_back(timed("daily", "Daily", at(offset, 0), at(offset, 30), daily));
  }
  expected.push_back(timed("daily", "Later", at(6, 120), at(6, 150), daily));
  expected.push_back(timed("daily", "Back", at(8, 60), at(8, 90), daily));

  // Every other week for five years, until forty days from now.
  const std::string until = "UNTIL=" + stamp_in(at(40, 0), "UTC") + "Z";
  const std::string fortnightly = "RRULE:FREQ=WEEKLY;INTERVAL=2;" + until;
  seed.push_back(vevent({"UID:fortnightly", "SUMMARY:Fortnightly", "DTSTART;" + paris(-14 * 130),
                         "DTEND;" + paris(-14 * 130, 60), fortnightly}));
  for (int offset = 0; offset <= 40; offset += 14)
    if (in_window(at(offset, 0), at(offset, 60)))
      expected.push_back(
          timed("fortnightly", "Fortnightly", at(offset, 0), at(offset, 60), fortnightly));

  // Ended long ago, by a count and by a date; the first keeps one meeting
  // moved into the window, which carries the series' rule.
  const std::string counted = "RRULE:FREQ=DAILY;COUNT=100";
  seed.push_back(vevent({"UID:counted", "SUMMARY:Counted", "DTSTART;" + paris(-400),
                         "DTEND;" + paris(-400, 30), counted}));
  seed.push_back(vevent({"UID:counted", "SUMMARY:Counted again", "RECURRENCE-ID;" + paris(-390),
                         "DTSTART;" + paris(9, 180), "DTEND;" + paris(9, 210)}));
  expected.push_back(timed("counted", "Counted again", at(9, 180), at(9, 210), counted));
  seed.push_back(
      vevent({"UID:dated", "SUMMARY:Dated", "DTSTART;" + paris(-700), "DTEND;" + paris(-700, 30),
              "RRULE:FREQ=WEEKLY;UNTIL=" + stamp_in(at(-30, 0), "UTC") + "Z"}));

  // Single events: one across most of the window, one that ends by a
  // duration, one whole day with no end, and one long past.
  seed.push_back(vevent({"UID:long", "SUMMARY:Long", "DTSTART;" + paris(3), "DTEND;" + paris(70)}));
  expected.push_back(timed("long", "Long", at(3, 0), at(70, 0)));
  seed.push_back(
      vevent({"UID:lasting", "SUMMARY:Lasting", "DTSTART;" + paris(11), "DURATION:PT1H30M"}));
  expected.push_back(timed("lasting", "Lasting", at(11, 0), at(11, 90)));
  seed.push_back(vevent({"UID:day", "SUMMARY:Day", "DTSTART;VALUE=DATE:" + day(12)}));
  expected.push_back({epoch(day(12), 0, 0, kParis),
                      epoch(day(13), 0, 0, kParis),
                      "day",
                      {"BEGIN:VEVENT", "UID:day", "SUMMARY:Day", "DTSTART;VALUE=DATE:" + day(12),
                       "DTEND;VALUE=DATE:" + day(13), "END:VEVENT"}});
  seed.push_back(
      vevent({"UID:past", "SUMMARY:Past", "DTSTART;" + paris(-2000), "DTEND;" + paris(-2000, 60)}));

  Session session;
  session.system_calendar(ics(seed));
  const Outcome outcome = session.run(TAMSA);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, document_of(expected));
  EXPECT_EQ(outcome.err, "");
}

TEST(Export, EndsExcludesAndStepsSeriesAsTheirRulesSay) {
  // The clock is set, so that every occurrence is known: the window runs
  // from noon on 20 March 2015 in Paris to 18 June, across the night the
  // clocks go forward.
  // The blocks of a series on these dates, from `from` to `to` minutes into
  // each day of `zone`.
  const auto on = [](const std::string& uid, const std::vector<std::string>& dates, int from,
                     int to, const std::string& zone, const std::string& rule) {
    std::vector<Block> blocks;
    for (const std::string& date : dates)
      blocks.push_back(timed(uid, uid, epoch(date, 0, from, zone), epoch(date, 0, to, zone), rule));
    return blocks;
  };
  const auto dated = [](const std::string& uid, const std::string& date, const std::string& end,
                        const std::string& rule) {
    return Block{epoch(date, 0, 0, kParis),
                 epoch(end, 0, 0, kParis),
                 uid,
                 {"BEGIN:VEVENT", "UID:" + uid, "SUMMARY:" + uid, "DTSTART;VALUE=DATE:" + date,
                  "DTEND;VALUE=DATE:" + end, rule, "END:VEVENT"}};
  };
  // Every other Monday since January 2010.
  std::vector<std::string> mondays;
  for (std::string date = "20100104"; date < "20150619"; date = add_days(date, 14))
    if (date > "20150320") mondays.push_back(date);
  const std::string until = "RRULE:FREQ=DAILY;UNTIL=20150325T080000Z";
  const std::string count = "RRULE:FREQ=DAILY;COUNT=83";
  const std::string five = "RRULE:FREQ=DAILY;COUNT=5";
  const std::string weeks = "RRULE:FREQ=WEEKLY;UNTIL=20150405";
  const std::string fortnightly = "RRULE:FREQ=WEEKLY;INTERVAL=2";
  // The blocks of a series at these instants; the clocks jump from 02:00
  // to 03:00 on 29 March.
  const auto at = [](const std::string& date, int hour, int minute, int offset) {
    return epoch(date, hour, minute, "UTC") - offset * 3600;
  };
  const auto spans = [](const std::string& uid, const std::string& rule,
                        const std::vector<std::pair<std::int64_t, std::int64_t>>& times) {
    std::vector<Block> blocks;
    for (const auto& [from, to] : times) blocks.push_back(timed(uid, uid, from, to, rule));
    return blocks;
  };
  const std::string two_weeks = "RRULE:FREQ=WEEKLY;COUNT=2";
  const std::string sundays = "RRULE:FREQ=WEEKLY;BYDAY=SU;COUNT=2";
  const std::string four = "RRULE:FREQ=DAILY;COUNT=4";
  const std::string three = "RRULE:FREQ=DAILY;COUNT=3";
  // A start at 02:30 on the night the clocks skip is 03:30, as a single
  // item's, whatever rule gives it; each occurrence lasts the exact time
  // from its series' DTSTART to its DTEND, never less than nothing.
  const std::vector<std::pair<std::int64_t, std::int64_t>> in_the_gap = {
      {at("20150329", 2, 30, 1), at("20150329", 2, 30, 1)},
      {at("20150405", 2, 30, 2), at("20150405", 2, 30, 2)}};
  const std::vector<std::pair<std::int64_t, std::int64_t>> into_the_gap = {
      {at("20150328", 2, 30, 1), at("20150328", 3, 30, 1)},
      {at("20150329", 2, 30, 1), at("20150329", 3, 30, 1)},
      {at("20150330", 2, 30, 2), at("20150330", 3, 30, 2)},
      {at("20150331", 2, 30, 2), at("20150331", 3, 30, 2)}};
  const struct {
    const char* uid;
    std::vector<std::string> properties;
    std::vector<Block> expected;
  } cases[] = {
      // An end exactly on an occurrence keeps it; that of the 20th began
      // before the window.
      {"until",
       {"DTSTART;TZID=Europe/Paris:20150310T090000", "DTEND;TZID=Europe/Paris:20150310T100000",
        until},
       on("until", {"20150321", "20150322", "20150323", "20150324", "20150325"}, 540, 600, kParis,
          until)},
      // A count counts from the first date, months before the window.
      {"count",
       {"DTSTART:20150101T070000Z", "DURATION:PT2H", count},
       on("count", {"20150321", "20150322", "20150323", "20150324"}, 420, 540, "UTC", count)},
      // The same count, still running, less what an exclusion rule takes
      // out: the weekend of the 21st.
      {"weekdays",
       {"DTSTART:20150101T070000Z", "DURATION:PT2H", count, "EXRULE:FREQ=WEEKLY;BYDAY=SA,SU"},
       on("weekdays", {"20150323", "20150324"}, 420, 540, "UTC", count)},
      // Excluded in the series' zone, in UTC, and by a date alone, which
      // names the day of the series' own clock: the 24th, whose 00:30 in
      // Paris is still the 23rd in UTC.
      {"excluded",
       {"DTSTART;TZID=Europe/Paris:20150321T003000", "DTEND;TZID=Europe/Paris:20150321T010000",
        five, "EXDATE;TZID=Europe/Paris:20150322T003000", "EXDATE:20150322T233000Z",
        "EXDATE;VALUE=DATE:20150324"},
       on("excluded", {"20150321", "20150325"}, 30, 60, kParis, five)},
      // Whole days of the current zone, weekly up to a date that the rule
      // keeps; one excluded.
      {"days",
       {"DTSTART;VALUE=DATE:20150301", "DTEND;VALUE=DATE:20150303", weeks,
        "EXDATE;VALUE=DATE:20150329"},
       {dated("days", "20150322", "20150324", weeks),
        dated("days", "20150405", "20150407", weeks)}},
      {"weekly",
       {"DTSTART;TZID=Europe/Paris:20150329T023000", "DTEND;TZID=Europe/Paris:20150329T030000",
        two_weeks},
       spans("weekly", two_weeks, in_the_gap)},
      {"sundays",
       {"DTSTART;TZID=Europe/Paris:20150329T023000", "DTEND;TZID=Europe/Paris:20150329T030000",
        sundays},
       spans("sundays", sundays, in_the_gap)},
      {"into",
       {"DTSTART;TZID=Europe/Paris:20150328T023000", "DTEND;TZID=Europe/Paris:20150328T033000",
        four},
       spans("into", four, into_the_gap)},
      // Written twice, the rule gives each occurrence once; a block
      // carries the first.
      {"twice",
       {"DTSTART;TZID=Europe/Paris:20150328T023000", "DTEND;TZID=Europe/Paris:20150328T033000",
        four, four},
       spans("twice", four, into_the_gap)},
      // Eight hours each: the first night ends at 07:00, the later ones at
      // 06:00.
      {"nights",
       {"DTSTART;TZID=Europe/Paris:20150328T220000", "DTEND;TZID=Europe/Paris:20150329T070000",
        three},
       spans("nights", three,
             {{at("20150328", 22, 0, 1), at("20150329", 7, 0, 2)},
              {at("20150329", 22, 0, 2), at("20150330", 6, 0, 2)},
              {at("20150330", 22, 0, 2), at("20150331", 6, 0, 2)}})},
      // At the same wall-clock time after the clocks go forward.
      {"fortnightly",
       {"DTSTART;TZID=Europe/Paris:20100104T090000", "DTEND;TZID=Europe/Paris:20100104T094500",
        fortnightly},
       on("fortnightly", mondays, 540, 585, kParis, fortnightly)},
  };
  std::vector<std::vector<std::string>> seed;
  std::vector<Block> expected;
  for (const auto& c : cases) {
    std::vector<std::string> properties = {"UID:" + std::string(c.uid),
                                           "SUMMARY:" + std::string(c.uid)};
    properties.insert(properties.end(), c.properties.begin(), c.properties.end());
    seed.push_back(vevent(properties));
    expected.insert(expected.end(), c.expected.begin(), c.expected.end());
  }
  const Outcome outcome = run_at("@2015-03-20 12:00:00", seed);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, document_of(expected));
  EXPECT_EQ(outcome.err, "");
}

// The forms of a recurrence set beyond its rule, as servers and clients
// write them: a range moved with all that follows it, a detached night with
// a rule of its own, a period on a start the rule gives, and a date added in
// an hour the clock skips (in Sydney, on 5 October 2025) with a DURATION of
// days. The clock is set so that every occurrence is known.
TEST(Export, ReadsEachFormOfARecurrenceSet) {
  const auto paris = [](const std::string& date, int hour, int minute = 0) {
    return epoch(date, hour, minute, kParis);
  };
  const auto utc = [](const std::string& date, int hour, int minute) {
    return epoch(date, hour, minute, "UTC");
  };
  const std::string four = "RRULE:FREQ=WEEKLY;COUNT=4", three = "RRULE:FREQ=DAILY;COUNT=3",
                    weekly = "RRULE:FREQ=WEEKLY;COUNT=3";
  const std::vector<std::vector<std::string>> seed = {
      vevent({"UID:weekly", "SUMMARY:Weekly", "DTSTART;TZID=Europe/Paris:20250901T100000",
              "DTEND;TZID=Europe/Paris:20250901T110000", four}),
      vevent({"UID:weekly", "SUMMARY:Weekly",
              "RECURRENCE-ID;RANGE=THISANDFUTURE;TZID=Europe/Paris:20250915T100000",
              "DTSTART;TZID=Europe/Paris:20250915T120000",
              "DTEND;TZID=Europe/Paris:20250915T130000"}),
      vevent({"UID:nights", "SUMMARY:Nights", "DTSTART;TZID=Europe/Paris:20251024T220000",
              "DTEND;TZID=Europe/Paris:20251024T230000", three}),
      vevent({"UID:nights", "SUMMARY:Long night", "RECURRENCE-ID;TZID=Europe/Paris:20251025T220000",
              "DTSTART;TZID=Europe/Paris:20251025T220000",
              "DTEND;TZID=Europe/Paris:20251026T070000", "RRULE:FREQ=DAILY;COUNT=3"}),
      vevent({"UID:period", "SUMMARY:Period", "DTSTART;TZID=Europe/Paris:20250902T100000",
              "DTEND;TZID=Europe/Paris:20250902T110000", weekly,
              "RDATE;VALUE=PERIOD;TZID=Europe/Paris:20250909T100000/20250909T120000"}),
      vevent({"UID:sydney", "SUMMARY:Sydney", "DTSTART;TZID=Australia/Sydney:20250928T025900",
              "DURATION:P1DT2H", "RDATE;TZID=Australia/Sydney:20251005T025900"}),
  };
  const std::vector<Block> expected = {
      timed("weekly", "Weekly", paris("20250901", 10), paris("20250901", 11), four),
      timed("weekly", "Weekly", paris("20250908", 10), paris("20250908", 11), four),
      timed("weekly", "Weekly", paris("20250915", 12), paris("20250915", 13), four),
      timed("weekly", "Weekly", paris("20250922", 12), paris("20250922", 13), four),
      timed("nights", "Nights", paris("20251024", 22), paris("20251024", 23), three),
      timed("nights", "Long night", paris("20251025", 22), paris("20251026", 7), three),
      timed("nights", "Nights", paris("20251026", 22), paris("20251026", 23), three),
      timed("period", "Period", paris("20250902", 10), paris("20250902", 11), weekly),
      timed("period", "Period", paris("20250909", 10), paris("20250909", 12), weekly),
      timed("period", "Period", paris("20250916", 10), paris("20250916", 11), weekly),
      // 02:59 there is 03:59 of summer time; its day and two hours go on
      // from 02:59 as written, as DTSTART's do.
      timed("sydney", "Sydney", utc("20250927", 16, 59), utc("20250928", 18, 59)),
      timed("sydney", "Sydney", utc("20251004", 16, 59), utc("20251005", 17, 59)),
  };
  const Outcome outcome = run_at("@2025-08-25 12:00:00", seed);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, document_of(expected));
  EXPECT_EQ(outcome.err, "");
}

}  // namespace
}  // namespace tamsa::testing
