// The records that the Evolution Data Server store gives, read by
// store_dump in a private session: fields, instants, rules and the
// occurrences of the window.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/fixtures/eds-session.h"

namespace tamsa::testing {
namespace {

std::vector<std::string> lines_of(const std::string& dump) {
  std::vector<std::string> lines;
  std::istringstream in(dump);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The dump's lines, grouped by identifier in the order they came.
std::map<std::string, std::vector<std::string>> by_identifier(const std::string& dump) {
  std::map<std::string, std::vector<std::string>> lines;
  for (const std::string& line : lines_of(dump))
    lines[line.substr(0, line.find('|'))].push_back(line);
  return lines;
}

// An instant as the dump writes it.
std::string at(const std::string& date, int hour, int minute, const std::string& zone) {
  return std::to_string(epoch(date, hour, minute, zone));
}

// An event from `from_hour` UTC `from_day` days from today to `to_hour`
// UTC `to_day` days from today.
std::vector<std::string> utc_event(const std::string& uid, int from_day, int from_hour, int to_day,
                                   int to_hour) {
  return vevent({"UID:" + uid, "DTSTART:" + wall(day(from_day), from_hour, 0, "UTC", "UTC") + "Z",
                 "DTEND:" + wall(day(to_day), to_hour, 0, "UTC", "UTC") + "Z"});
}

TEST(EdsStore, MapsTheFieldsAndInstantsOfEachItem) {
  // The current zone is New York: dates and floating times are read in it.
  const std::string zone = "America/New_York";
  const std::string d2 = day(2, zone), d3 = day(3, zone), d4 = day(4, zone), d5 = day(5, zone),
                    d6 = day(6, zone), d8 = day(8, zone), d9 = day(9, zone);
  Session session;
  session.system_calendar(ics({
      {"BEGIN:VTIMEZONE", "TZID:/tests/Plus0530", "BEGIN:STANDARD", "DTSTART:19700101T000000",
       "TZOFFSETFROM:+0530", "TZOFFSETTO:+0530", "END:STANDARD", "END:VTIMEZONE"},
      vevent({"UID:berlin", "SUMMARY:Zoned", "LOCATION:Room 4", "STATUS:CONFIRMED",
              "DTSTART;TZID=Europe/Berlin:" + d2 + "T090000",
              "DTEND;TZID=Europe/Berlin:" + d2 + "T103000"}),
      vevent({"UID:own-zone", "SUMMARY:Own zone", "STATUS:TENTATIVE",
              "DTSTART;TZID=/tests/Plus0530:" + d3 + "T090000",
              "DTEND;TZID=/tests/Plus0530:" + d3 + "T100000"}),
      vevent({"UID:duration", "DTSTART:" + d4 + "T120000Z", "DURATION:PT45M"}),
      vevent({"UID:instant", "SUMMARY:No end", "DTSTART:" + d4 + "T150000Z"}),
      vevent({"UID:floating", "SUMMARY:Floating", "DTSTART:" + d5 + "T120000",
              "DTEND:" + d5 + "T130000"}),
      vevent({"UID:trip", "SUMMARY:Trip", "DTSTART;VALUE=DATE:" + d6, "DTEND;VALUE=DATE:" + d9}),
      vevent({"UID:one-day", "SUMMARY:One day", "DTSTART;VALUE=DATE:" + d8}),
      vevent({"UID:bad\xff"
              "bytes",
              "SUMMARY:Caf\xe9", "DTSTART:" + d9 + "T080000Z", "DTEND:" + d9 + "T090000Z"}),
  }));
  const Outcome outcome = session.run(STORE_DUMP, Session::Bus::private_session, zone);
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(
      lines_of(outcome.out),
      (std::vector<std::string>{
          "berlin|Zoned|Room 4|status=1|time|" + at(d2, 9, 0, "Europe/Berlin") + "|" +
              at(d2, 10, 30, "Europe/Berlin") + "|-",
          "own-zone|Own zone|<none>|status=2|time|" + at(d3, 3, 30, "UTC") + "|" +
              at(d3, 4, 30, "UTC") + "|-",
          "duration|<none>|<none>|status=0|time|" + at(d4, 12, 0, "UTC") + "|" +
              at(d4, 12, 45, "UTC") + "|-",
          "instant|No end|<none>|status=0|time|" + at(d4, 15, 0, "UTC") + "|" +
              at(d4, 15, 0, "UTC") + "|-",
          "floating|Floating|<none>|status=0|time|" + at(d5, 12, 0, zone) + "|" +
              at(d5, 13, 0, zone) + "|-",
          "trip|Trip|<none>|status=0|day|" + at(d6, 0, 0, zone) + "|" + at(d9, 0, 0, zone) + "|-",
          "one-day|One day|<none>|status=0|day|" + at(d8, 0, 0, zone) + "|" + at(d9, 0, 0, zone) +
              "|-",
          "bad\uFFFDbytes|Caf\uFFFD|<none>|status=0|time|" + at(d9, 8, 0, "UTC") + "|" +
              at(d9, 9, 0, "UTC") + "|-",
      }));
}

TEST(EdsStore, ReportsTheRulesItCanHoldAndNoOther) {
  const std::string d10 = day(10), d11 = day(11), d40 = day(40);
  struct Case {
    std::string uid;
    std::string rule;
    std::string reported;  // as the dump writes it; "-" for no rule
  };
  const Case cases[] = {
      {"weekly", "FREQ=WEEKLY;BYDAY=MO,WE;COUNT=4;WKST=SU",
       "freq=1 interval=1 days=0:2,0:4 count=4"},
      {"monthly", "FREQ=MONTHLY;INTERVAL=2;BYDAY=2TU,-1FR;COUNT=2",
       "freq=2 interval=2 days=2:3,-1:6 count=2"},
      {"positions", "FREQ=MONTHLY;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-1,1;COUNT=2",
       "freq=2 interval=1 days=0:2,0:3,0:4,0:5,0:6 positions=-1,1 count=2"},
      {"yearly", "FREQ=YEARLY;BYMONTH=3,9;BYMONTHDAY=1,-1;COUNT=2",
       "freq=3 interval=1 monthdays=1,-1 months=3,9 count=2"},
      {"until", "FREQ=DAILY;INTERVAL=30;UNTIL=" + day(60) + "T000000Z",
       "freq=0 interval=30 until=" + at(day(60), 0, 0, "UTC")},
      {"hourly", "FREQ=HOURLY;INTERVAL=12;COUNT=2", "-"},
      {"minutely", "FREQ=MINUTELY;INTERVAL=720;COUNT=2", "-"},
      {"by-hour", "FREQ=DAILY;BYHOUR=9;COUNT=1", "-"},
      {"by-minute", "FREQ=DAILY;BYMINUTE=0;COUNT=1", "-"},
      {"by-second", "FREQ=DAILY;BYSECOND=0;COUNT=1", "-"},
      {"by-week", "FREQ=YEARLY;BYWEEKNO=20;COUNT=1", "-"},
      {"by-year-day", "FREQ=YEARLY;BYYEARDAY=100;COUNT=1", "-"},
  };
  std::vector<std::vector<std::string>> events;
  for (const Case& c : cases)
    events.push_back(vevent({"UID:" + c.uid, "DTSTART:" + d10 + "T090000Z",
                             "DTEND:" + d10 + "T100000Z", "RRULE:" + c.rule}));
  // All day: an UNTIL date is the first instant of that date in the current
  // zone.
  events.push_back(
      vevent({"UID:all-day", "DTSTART;VALUE=DATE:" + d11, "RRULE:FREQ=MONTHLY;UNTIL=" + d40}));
  Session session;
  session.system_calendar(ics(events));

  const Outcome outcome = session.run(STORE_DUMP);
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  const auto found = by_identifier(outcome.out);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uid);
    ASSERT_TRUE(found.count(c.uid));
    // Every occurrence of a series reports the same rules.
    for (const std::string& line : found.at(c.uid))
      EXPECT_EQ(line.substr(line.rfind('|') + 1), c.reported);
  }
  ASSERT_TRUE(found.count("all-day"));
  EXPECT_EQ(found.at("all-day").front(),
            "all-day|<none>|<none>|status=0|day|" + at(d11, 0, 0, "Europe/Paris") + "|" +
                at(day(12), 0, 0, "Europe/Paris") +
                "|freq=2 interval=1 until=" + at(d40, 0, 0, "Europe/Paris"));
  // Rules it cannot hold are still expanded: two occurrences, twelve hours
  // apart.
  EXPECT_EQ(found.at("hourly").size(), 2u);
  EXPECT_EQ(found.at("minutely").size(), 2u);
}

TEST(EdsStore, GivesEachOccurrenceInTheWindowInOrder) {
  const std::string zone = "Europe/Paris";
  const auto paris = [](int offset, const std::string& time) {
    return "TZID=Europe/Paris:" + day(offset) + "T" + time;
  };
  Session session;
  session.system_calendar(ics({
      // Every other day from five days ago to a week from now: the 3rd day
      // from now is excluded.
      vevent({"UID:series", "SUMMARY:Series", "DTSTART;" + paris(-5, "100000"),
              "DTEND;" + paris(-5, "110000"), "RRULE:FREQ=DAILY;INTERVAL=2;COUNT=7",
              "EXDATE;" + paris(3, "100000")}),
      // Its 5th day, moved later that day; its 7th, named in UTC, moved out
      // of the window.
      vevent({"UID:series", "SUMMARY:Moved", "RECURRENCE-ID;" + paris(5, "100000"),
              "DTSTART;" + paris(5, "160000"), "DTEND;" + paris(5, "170000")}),
      vevent({"UID:series", "SUMMARY:Gone",
              "RECURRENCE-ID:" + wall(day(7), 10, 0, zone, "UTC") + "Z",
              "DTSTART;" + paris(200, "100000"), "DTEND;" + paris(200, "110000")}),
      // A yearly series of last year whose only occurrence was moved into
      // the window.
      vevent({"UID:old", "SUMMARY:Old", "DTSTART:" + day(-300) + "T080000Z",
              "DTEND:" + day(-300) + "T090000Z", "RRULE:FREQ=YEARLY;COUNT=1"}),
      vevent({"UID:old", "SUMMARY:Old, moved", "RECURRENCE-ID:" + day(-300) + "T080000Z",
              "DTSTART:" + day(2) + "T080000Z", "DTEND:" + day(2) + "T090000Z"}),
      // Begun before the window, ended before it, beyond it.
      utc_event("begun", -2, 8, 1, 8),
      utc_event("ended", -2, 8, -1, 8),
      utc_event("beyond", 95, 8, 95, 9),
      // Same start: the shorter first, then by identifier.
      utc_event("tie-b", 8, 8, 8, 9),
      utc_event("tie-a", 8, 8, 8, 9),
      utc_event("tie-0", 8, 8, 8, 10),
  }));
  const Outcome outcome = session.run(STORE_DUMP);
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  const std::string daily = "|freq=0 interval=2 count=7";
  const auto utc = [](int offset, int hour) { return at(day(offset), hour, 0, "UTC"); };
  EXPECT_EQ(lines_of(outcome.out),
            (std::vector<std::string>{
                "begun|<none>|<none>|status=0|time|" + utc(-2, 8) + "|" + utc(1, 8) + "|-",
                "series|Series|<none>|status=0|time|" + at(day(1), 10, 0, zone) + "|" +
                    at(day(1), 11, 0, zone) + daily,
                "old|Old, moved|<none>|status=0|time|" + utc(2, 8) + "|" + utc(2, 9) +
                    "|freq=3 interval=1 count=1",
                "series|Moved|<none>|status=0|time|" + at(day(5), 16, 0, zone) + "|" +
                    at(day(5), 17, 0, zone) + daily,
                "tie-a|<none>|<none>|status=0|time|" + utc(8, 8) + "|" + utc(8, 9) + "|-",
                "tie-b|<none>|<none>|status=0|time|" + utc(8, 8) + "|" + utc(8, 9) + "|-",
                "tie-0|<none>|<none>|status=0|time|" + utc(8, 8) + "|" + utc(8, 10) + "|-",
            }));
}

TEST(EdsStore, FindsTheSameSingleEventsAmongManySeries) {
  // Among many series the window's single events are asked for in fewer,
  // longer spans: each event is found once wherever it falls, as among few.
  // One event a day from before the window to past it leaves no span's
  // edge without one.
  std::vector<std::vector<std::string>> singles = {
      utc_event("across-now", -1, 20, 1, 8), utc_event("weeks", 10, 8, 50, 8),
      vevent({"UID:all-day", "DTSTART;VALUE=DATE:" + day(40), "DTEND;VALUE=DATE:" + day(41)})};
  for (int offset = -3; offset <= 94; ++offset)
    singles.push_back(utc_event("day" + std::to_string(offset), offset, 11, offset, 12));
  std::vector<std::vector<std::string>> among_series = singles;
  // Ended years ago: they add no occurrence.
  for (int i = 0; i < 1001; ++i)
    among_series.push_back(
        vevent({"UID:series-" + std::to_string(i), "DTSTART:" + day(-3000) + "T080000Z",
                "DTEND:" + day(-3000) + "T090000Z", "RRULE:FREQ=YEARLY;COUNT=1"}));
  Session few;
  few.system_calendar(ics(singles));
  const Outcome expected = few.run(STORE_DUMP);
  ASSERT_EQ(expected.status, 0) << expected.err;
  EXPECT_GE(lines_of(expected.out).size(), 90u) << expected.out;
  Session many;
  many.system_calendar(ics(among_series));
  const Outcome outcome = many.run(STORE_DUMP);
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.out, expected.out);
}

}  // namespace
}  // namespace tamsa::testing
