#include "src/run/event-block.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "src/base/dates-testing.h"
#include "src/run/formatters.h"
#include "src/run/run-testing.h"
#include "src/run/state.h"
#include "src/store/store-memory.h"

namespace tamsa {
namespace {

// Runs under a Paris user at a fixed moment; the clock comes back after.
class AppendEventBlock : public CurrentZoneTest {
 protected:
  void SetUp() override {
    use_zone("Europe/Paris");
    set_clock([] { return utc_instant(2025, 3, 1, 8, 15, 42.5); });
  }
  void TearDown() override {
    set_clock({});
    CurrentZoneTest::TearDown();
  }
};

// Winter in Paris: one hour ahead of UTC.
Instant paris(unsigned month, unsigned day, int hour = 0, int minute = 0, int second = 0) {
  return local_instant(1, 2025, month, day, hour, minute, second);
}

TEST_F(AppendEventBlock, RendersTheTimedExample) {
  setup_formatters();
  lignes.clear();
  // clang-format off
  const Event item{kStatusConfirmed, "A1B2-C3", "Budget; vote, suite", false, false,
                   paris(3, 3, 14), paris(3, 3, 15, 30), {}, "Salle B"};
  // clang-format on
  ASSERT_TRUE(append_event_block(item));
  EXPECT_EQ(lignes.text(),
            "BEGIN:VEVENT\r\n"
            "UID:A1B2-C3\r\n"
            "SUMMARY:Budget\\; vote\\, suite\r\n"
            "DTSTART;TZID=Europe/Paris:20250303T140000\r\n"
            "DTEND;TZID=Europe/Paris:20250303T153000\r\n"
            "LOCATION:Salle B\r\n"
            "END:VEVENT");
  EXPECT_EQ(lignes.size(), 7u);
}

TEST_F(AppendEventBlock, WholeDocumentOverAMixOfItems) {
  const auto repeated = [](const char* piece) {
    std::string text;
    for (int i = 0; i < 100; ++i) text += piece;
    return text;
  };
  // clang-format off
  const RecurrenceRule weekly{kFrequencyWeekly, 1, {{{2, 0}, {4, 0}}}, {}, {}, {},
                              RecurrenceEnd{utc_instant(2025, 5, 31, 22), 0}};
  const RecurrenceRule daily{kFrequencyDaily, 1, {}, {}, {}, {}, RecurrenceEnd{{}, 3}};
  // Until 6 March 2030 in Paris, still 5 March in UTC.
  const RecurrenceRule yearly{kFrequencyYearly, 1, {}, {}, {}, {},
                              RecurrenceEnd{utc_instant(2030, 3, 5, 23), 0}};
  // clang-format on
  using Rules = std::vector<RecurrenceRule>;
  // status, identifier, title, all day, rule flag, start, end, rules, location
  // clang-format off
  const std::vector<Event> events = {
      {1, "A1B2-C3", "Budget; vote, suite", false, false, paris(3, 3, 14), paris(3, 3, 15, 30),
       {}, "Salle B"},
      {3, "annule", "Annulé", false, false, paris(3, 3, 16), paris(3, 3, 17), {}, "Salle C"},
      {0, "jour-1", {}, true, true, paris(3, 4), paris(3, 4, 23, 59, 59), {}, {}},
      {2, "hebdo;1", "Point\nhebdo", false, true, paris(3, 6, 9), paris(3, 6, 9, 30), Rules{}, ""},
      {3, "annule-2", {}, true, false, paris(3, 5), paris(3, 6), {}, {}},
      // Made in New York: 10:00 there.
      {0, "ny-1", "Call, New York", false, true, utc_instant(2025, 3, 5, 15),
       utc_instant(2025, 3, 5, 16), Rules{weekly, daily}, " "},
      {1, "conges", "Cong\xC3\xA9s", true, true, paris(3, 6), paris(3, 7, 23, 59, 59),
       Rules{yearly}, "Chalet, Savoie"},
      // The rule flag is off: the rules are not looked at.
      {1, "A1B2-C3", repeated("Point,"), false, false, paris(3, 10, 14), paris(3, 10, 15, 30),
       Rules{daily}, "Salle B"},
      {3, "annule-3", "Fin", false, false, paris(3, 11, 9), paris(3, 11, 10), {}, {}},
  };
  // clang-format on
  const std::string document =
      "BEGIN:VCALENDAR\r\n"
      "VERSION:2.0\r\n"
      "PRODID:-//Oskel//Tamsa//FR\r\n"
      "BEGIN:VEVENT\r\n"
      "UID:A1B2-C3\r\n"
      "SUMMARY:Budget\\; vote\\, suite\r\n"
      "DTSTART;TZID=Europe/Paris:20250303T140000\r\n"
      "DTEND;TZID=Europe/Paris:20250303T153000\r\n"
      "LOCATION:Salle B\r\n"
      "END:VEVENT\r\n"
      "BEGIN:VEVENT\r\n"
      "UID:jour-1\r\n"
      "SUMMARY:\r\n"
      "DTSTART;VALUE=DATE:20250304\r\n"
      "DTEND;VALUE=DATE:20250305\r\n"
      "END:VEVENT\r\n"
      "BEGIN:VEVENT\r\n"
      "UID:hebdo\\;1\r\n"
      "SUMMARY:Point\\nhebdo\r\n"
      "DTSTART;TZID=Europe/Paris:20250306T090000\r\n"
      "DTEND;TZID=Europe/Paris:20250306T093000\r\n"
      "END:VEVENT\r\n"
      "BEGIN:VEVENT\r\n"
      "UID:ny-1\r\n"
      "SUMMARY:Call\\, New York\r\n"
      "DTSTART;TZID=Europe/Paris:20250305T160000\r\n"
      "DTEND;TZID=Europe/Paris:20250305T170000\r\n"
      "RRULE:FREQ=WEEKLY;BYDAY=MO,WE;UNTIL=20250531T220000Z\r\n"
      "LOCATION: \r\n"
      "END:VEVENT\r\n"
      "BEGIN:VEVENT\r\n"
      "UID:conges\r\n"
      "SUMMARY:Cong\xC3\xA9s\r\n"
      "DTSTART;VALUE=DATE:20250306\r\n"
      "DTEND;VALUE=DATE:20250308\r\n"
      "RRULE:FREQ=YEARLY;UNTIL=20300306\r\n"
      "LOCATION:Chalet\\, Savoie\r\n"
      "END:VEVENT\r\n"
      "BEGIN:VEVENT\r\n"
      "UID:A1B2-C3\r\n"
      "SUMMARY:" +
      repeated("Point\\,") +
      "\r\n"
      "DTSTART;TZID=Europe/Paris:20250310T140000\r\n"
      "DTEND;TZID=Europe/Paris:20250310T153000\r\n"
      "LOCATION:Salle B\r\n"
      "END:VEVENT\r\n"
      "END:VCALENDAR\n";
  const Exported outcome = run_over({.timing = MemoryStore::Timing::before_wait, .events = events});
  EXPECT_EQ(outcome.status, kExported);
  EXPECT_EQ(outcome.output, document);
}

TEST_F(AppendEventBlock, NoEndDayStopsTheRunWithNothingWritten) {
  const Instant far = Instant(Instant::duration(4e17));  // past the calendar's range
  const Event item{0, "loin", "Loin", true, false, far, far, {}, {}};
  setup_formatters();
  lignes.clear();
  lignes.push_back("BEGIN:VCALENDAR");
  EXPECT_FALSE(append_event_block(item));
  EXPECT_EQ(lignes.text(), "BEGIN:VCALENDAR");
  const Event before{0, "avant", "Avant", false, false, paris(3, 3, 9), paris(3, 3, 10), {}, {}};
  const Exported outcome =
      run_over({.timing = MemoryStore::Timing::before_wait, .events = std::vector{before, item}});
  EXPECT_EQ(outcome.status, kNoDate);
  EXPECT_EQ(outcome.output, "");
}

// A clock late in 9999 gives a window that ends within the year, and an
// event of that window may end in 10000: its stamp would need five digits.
TEST_F(AppendEventBlock, DateInTheYear10000StopsTheRunWithNothingWritten) {
  const Instant late = local_instant(1, 9999, 12, 30, 9);
  const Instant next_year = local_instant(1, 10000, 1, 2, 9);
  struct {
    const char* what;
    Event item;
  } const cases[] = {
      {"timed", {0, "t", "T", false, false, late, next_year, {}, {}}},
      {"all-day", {0, "d", "D", true, false, late, next_year, {}, {}}},
      {"timed, ending at the new year",
       {0, "n", "N", false, false, late, local_instant(1, 10000, 1, 1, 0), {}, {}}},
      // Its exclusive end day is 10000-01-01.
      {"all-day, on the last day of 9999",
       {0,
        "l",
        "L",
        true,
        false,
        local_instant(1, 9999, 12, 31, 0),
        local_instant(1, 9999, 12, 31, 23, 59, 59),
        {},
        {}}},
  };
  setup_formatters();
  for (const auto& c : cases) {
    lignes.clear();
    EXPECT_FALSE(append_event_block(c.item)) << c.what;
    EXPECT_EQ(lignes.text(), "") << c.what;
  }
  // A time of the last day of 9999 is still written.
  lignes.clear();
  EXPECT_TRUE(append_event_block(
      {0, "l", "L", false, false, late, local_instant(1, 9999, 12, 31, 23, 59, 59), {}, {}}));
  EXPECT_NE(lignes.text().find("DTEND;TZID=Europe/Paris:99991231T235959"), std::string::npos);
}

}  // namespace
}  // namespace tamsa
