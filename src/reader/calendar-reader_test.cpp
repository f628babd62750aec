/*
 * Runs calendars written as iCalendar text through read_batches and compares the resulting events,
 * rendered as document blocks, with the text expected of them. In the fixture's tests calendar_of
 * wraps the items, TextCalendar parses them and supplies batches and a resolver, read applies the
 * window and the current zones, and blocks renders into the shared buffer `lignes`. SetUp has to
 * make Paris current and prepare the formatters before anything is rendered. One test reads the
 * same item whole and stripped and compares the two results, another looks only at the RRULE line
 * of the first block. The last needs no calendar and checks the property table against libical's
 * own names.
 */
#include "src/reader/calendar-reader.h"

#include <gtest/gtest.h>
#include <libical-glib/libical-glib.h>
#include <libical/ical.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "src/base/dates-testing.h"
#include "src/reader/text-calendar.h"
#include "src/run/event-block.h"
#include "src/run/formatters.h"
#include "src/run/state.h"

namespace tamsa::reader {
namespace {

// A calendar of these items, as a program writes it.
TextCalendar calendar_of(const std::string& items) {
  // The closing line is joined straight onto `items`, so the items must end with their own CRLF,
  // or END:VCALENDAR would run into their last line. Time zone components may come among the
  // items, as in the Office Time case.
  return TextCalendar("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Tamsa tests//EN\r\n" + items +
                      "END:VCALENDAR\r\n");
}

// The window of the cases: March to May 2025.
const EventQuery kWindow{utc_instant(2025, 3, 1), utc_instant(2025, 6, 1)};

// Reads the calendar in a Paris user's zone and renders each event as the
// document would.
class ReadBatches : public CurrentZoneTest {
 protected:
  void SetUp() override {
    // The zone comes first, so that setup_formatters runs with Paris current. The expected blocks
    // state Paris local times under TZID=Europe/Paris.
    use_zone("Europe/Paris");
    setup_formatters();
  }

  // The order of the result is part of what is tested: read_batches keeps the order of the
  // batches, and within a batch the series come before the single items.
  static std::vector<Event> read(const TextCalendar& calendar) {
    return read_batches(calendar.batches(), kWindow, current_zones(), calendar.resolver());
  }

  // `lignes` is shared by the whole program, so it is cleared before each rendering and the text
  // is returned as a copy. Without the copy, the next call would change the text under a caller
  // that compares two renderings in one expression. An event whose block cannot be written gives a
  // phrase that no case expects, so the comparison fails instead of passing on a partial text.
  static std::string blocks(const std::vector<Event>& events) {
    lignes.clear();
    for (const Event& event : events)
      if (!append_event_block(event)) return "no end day";
    return std::string(lignes.text());
  }
};

// On 10 March 2025 New York is already at UTC-4 and Paris still at UTC+1, so 09:00 there is 13:00
// UTC and 14:00 in Paris. The calendar's own zone stands at +03:00, so its 12:00 is 09:00 UTC and
// 10:00 in Paris. The window is open at both edges to items that only touch it: one ending exactly
// at its start, or starting exactly at its end, gives no event.
TEST_F(ReadBatches, PlacesEachKindOfItemInItsZone) {
  const struct {
    const char* name;
    const char* items;
    // Blocks stand in the order read, joined by CRLF with none after the last, and the text is
    // empty when nothing falls in the window. In the weekly case the four starts are 24 February
    // and 3, 10 and 17 March: the first lies before the window and the second is moved. The moved
    // one comes last, though 4 March is the earliest date, because expand places the overrides
    // after the master's occurrences. It bears the master's RRULE, having none itself.
    const char* blocks;
  } cases[] = {
      {"a timed item in a zone of libical's, on New York's summer time while Paris keeps "
       "winter time",
       "BEGIN:VEVENT\r\nUID:call\r\nSUMMARY:Call\r\nLOCATION:Desk\r\n"
       "DTSTART;TZID=America/New_York:20250310T090000\r\n"
       "DTEND;TZID=America/New_York:20250310T093000\r\nEND:VEVENT\r\n",
       "BEGIN:VEVENT\r\nUID:call\r\nSUMMARY:Call\r\n"
       "DTSTART;TZID=Europe/Paris:20250310T140000\r\n"
       "DTEND;TZID=Europe/Paris:20250310T143000\r\nLOCATION:Desk\r\nEND:VEVENT"},
      {"an all-day item over two days",
       "BEGIN:VEVENT\r\nUID:trip\r\nSUMMARY:Trip\r\nDTSTART;VALUE=DATE:20250312\r\n"
       "DTEND;VALUE=DATE:20250314\r\nEND:VEVENT\r\n",
       "BEGIN:VEVENT\r\nUID:trip\r\nSUMMARY:Trip\r\nDTSTART;VALUE=DATE:20250312\r\n"
       "DTEND;VALUE=DATE:20250314\r\nEND:VEVENT"},
      {"a zone of the calendar's own, under a name the database lacks",
       "BEGIN:VTIMEZONE\r\nTZID:Office Time\r\nBEGIN:STANDARD\r\nDTSTART:19700101T000000\r\n"
       "TZOFFSETFROM:+0300\r\nTZOFFSETTO:+0300\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n"
       "BEGIN:VEVENT\r\nUID:own\r\nSUMMARY:Own zone\r\n"
       "DTSTART;TZID=Office Time:20250320T120000\r\n"
       "DTEND;TZID=Office Time:20250320T130000\r\nEND:VEVENT\r\n",
       "BEGIN:VEVENT\r\nUID:own\r\nSUMMARY:Own zone\r\n"
       "DTSTART;TZID=Europe/Paris:20250320T100000\r\n"
       "DTEND;TZID=Europe/Paris:20250320T110000\r\nEND:VEVENT"},
      {"items that end as the window begins or begin as it ends",
       "BEGIN:VEVENT\r\nUID:before\r\nDTSTART:20250228T230000Z\r\nDTEND:20250301T000000Z\r\n"
       "END:VEVENT\r\n"
       "BEGIN:VEVENT\r\nUID:after\r\nDTSTART:20250601T000000Z\r\nDTEND:20250601T010000Z\r\n"
       "END:VEVENT\r\n",
       ""},
      {"a weekly series begun before the window, one of its occurrences moved",
       "BEGIN:VEVENT\r\nUID:review\r\nSUMMARY:Review\r\n"
       "DTSTART;TZID=Europe/Paris:20250224T100000\r\n"
       "DTEND;TZID=Europe/Paris:20250224T110000\r\nRRULE:FREQ=WEEKLY;COUNT=4\r\nEND:VEVENT\r\n"
       "BEGIN:VEVENT\r\nUID:review\r\nSUMMARY:Review (moved)\r\n"
       "RECURRENCE-ID;TZID=Europe/Paris:20250303T100000\r\n"
       "DTSTART;TZID=Europe/Paris:20250304T150000\r\n"
       "DTEND;TZID=Europe/Paris:20250304T160000\r\nEND:VEVENT\r\n",
       "BEGIN:VEVENT\r\nUID:review\r\nSUMMARY:Review\r\n"
       "DTSTART;TZID=Europe/Paris:20250310T100000\r\n"
       "DTEND;TZID=Europe/Paris:20250310T110000\r\nRRULE:FREQ=WEEKLY;COUNT=4\r\nEND:VEVENT\r\n"
       "BEGIN:VEVENT\r\nUID:review\r\nSUMMARY:Review\r\n"
       "DTSTART;TZID=Europe/Paris:20250317T100000\r\n"
       "DTEND;TZID=Europe/Paris:20250317T110000\r\nRRULE:FREQ=WEEKLY;COUNT=4\r\nEND:VEVENT\r\n"
       "BEGIN:VEVENT\r\nUID:review\r\nSUMMARY:Review (moved)\r\n"
       "DTSTART;TZID=Europe/Paris:20250304T150000\r\n"
       "DTEND;TZID=Europe/Paris:20250304T160000\r\nRRULE:FREQ=WEEKLY;COUNT=4\r\nEND:VEVENT"},
  };
  for (const auto& c : cases) {
    const TextCalendar calendar = calendar_of(c.items);
    // A text that does not parse ends the whole test here, since its events would say nothing
    // about the reader. A mismatch of blocks is only recorded, and the remaining cases still run.
    ASSERT_TRUE(calendar.parsed()) << c.name;
    EXPECT_EQ(blocks(read(calendar)), c.blocks) << c.name;
  }
}

// A series gives its occurrences as its rules, added dates and exclusions
// say, each exclusion in the form it is written in; a rule that cannot be
// read is left out, and its series keeps its start.
TEST_F(ReadBatches, ReadsEachPartOfASeries) {
  // In the first case the rule gives 3 to 8 March at 09:00 Paris time. The New York exclusion,
  // 03:00 at UTC-5, is 08:00 UTC and so takes out 4 March; the bare date takes out the 5th, 08:00
  // UTC the 6th, and the Saturday rule the 8th. The 3rd and the 7th remain, and the added period,
  // 12:00 UTC for thirty minutes, follows as 13:00 to 13:30 on the 10th.
  const struct {
    const char* name;
    const char* items;
    // An excluded occurrence still uses up the COUNT: the daily series of four from 28 March loses
    // the 30th and ends on the 31st, with no fifth day in its place. A period on a start that the
    // rule also gives yields one event, not two, with the period's end: 14 April runs to 12:00.
    // The period that ends before it starts leaves 21 April its usual hour.
    const char* blocks;
  } cases[] = {
      {"excluded in another zone, by a date, in UTC and by a rule; a period added",
       "BEGIN:VEVENT\r\nUID:s\r\nSUMMARY:s\r\nDTSTART;TZID=Europe/Paris:20250303T090000\r\n"
       "DTEND;TZID=Europe/Paris:20250303T100000\r\nRRULE:FREQ=DAILY;COUNT=6\r\n"
       "EXDATE;TZID=America/New_York:20250304T030000\r\nEXDATE;VALUE=DATE:20250305\r\n"
       "EXDATE:20250306T080000Z\r\nEXRULE:FREQ=WEEKLY;BYDAY=SA\r\n"
       "RDATE;VALUE=PERIOD:20250310T120000Z/PT30M\r\nEND:VEVENT\r\n",
       "BEGIN:VEVENT\r\nUID:s\r\nSUMMARY:s\r\nDTSTART;TZID=Europe/Paris:20250303T090000\r\n"
       "DTEND;TZID=Europe/Paris:20250303T100000\r\nRRULE:FREQ=DAILY;COUNT=6\r\nEND:VEVENT\r\n"
       "BEGIN:VEVENT\r\nUID:s\r\nSUMMARY:s\r\nDTSTART;TZID=Europe/Paris:20250307T090000\r\n"
       "DTEND;TZID=Europe/Paris:20250307T100000\r\nRRULE:FREQ=DAILY;COUNT=6\r\nEND:VEVENT\r\n"
       "BEGIN:VEVENT\r\nUID:s\r\nSUMMARY:s\r\nDTSTART;TZID=Europe/Paris:20250310T130000\r\n"
       "DTEND;TZID=Europe/Paris:20250310T133000\r\nRRULE:FREQ=DAILY;COUNT=6\r\nEND:VEVENT"},
      {"dates added to a single item, one of them excluded",
       "BEGIN:VEVENT\r\nUID:d\r\nSUMMARY:d\r\nDTSTART;VALUE=DATE:20250401\r\n"
       "RDATE;VALUE=DATE:20250403,20250405\r\nEXDATE;VALUE=DATE:20250403\r\nEND:VEVENT\r\n",
       "BEGIN:VEVENT\r\nUID:d\r\nSUMMARY:d\r\nDTSTART;VALUE=DATE:20250401\r\nDTEND;VALUE=DATE:"
       "20250402\r\n"
       "END:VEVENT\r\n"
       "BEGIN:VEVENT\r\nUID:d\r\nSUMMARY:d\r\nDTSTART;VALUE=DATE:20250405\r\nDTEND;VALUE=DATE:"
       "20250406\r\n"
       "END:VEVENT"},
      {"a frequency libical does not know, and a BYSETPOS of 0",
       "BEGIN:VEVENT\r\nUID:f\r\nSUMMARY:f\r\nDTSTART:20250402T080000Z\r\nDTEND:"
       "20250402T090000Z\r\n"
       "RRULE:FREQ=FORTNIGHTLY\r\nEND:VEVENT\r\n"
       "BEGIN:VEVENT\r\nUID:p\r\nSUMMARY:p\r\nDTSTART:20250403T080000Z\r\nDTEND:"
       "20250403T090000Z\r\n"
       "RRULE:FREQ=DAILY;BYSETPOS=0\r\nEND:VEVENT\r\n",
       "BEGIN:VEVENT\r\nUID:f\r\nSUMMARY:f\r\nDTSTART;TZID=Europe/Paris:20250402T100000\r\n"
       "DTEND;TZID=Europe/Paris:20250402T110000\r\nEND:VEVENT\r\n"
       "BEGIN:VEVENT\r\nUID:p\r\nSUMMARY:p\r\nDTSTART;TZID=Europe/Paris:20250403T100000\r\n"
       "DTEND;TZID=Europe/Paris:20250403T110000\r\nEND:VEVENT"},
      {"excluded at a time the clock skips, as the rule's occurrence is placed there",
       "BEGIN:VEVENT\r\nUID:x\r\nSUMMARY:x\r\nDTSTART;TZID=Europe/Paris:20250328T023000\r\n"
       "DTEND;TZID=Europe/Paris:20250328T033000\r\nRRULE:FREQ=DAILY;COUNT=4\r\n"
       "EXDATE;TZID=Europe/Paris:20250330T023000\r\nEND:VEVENT\r\n",
       "BEGIN:VEVENT\r\nUID:x\r\nSUMMARY:x\r\nDTSTART;TZID=Europe/Paris:20250328T023000\r\n"
       "DTEND;TZID=Europe/Paris:20250328T033000\r\nRRULE:FREQ=DAILY;COUNT=4\r\nEND:VEVENT\r\n"
       "BEGIN:VEVENT\r\nUID:x\r\nSUMMARY:x\r\nDTSTART;TZID=Europe/Paris:20250329T023000\r\n"
       "DTEND;TZID=Europe/Paris:20250329T033000\r\nRRULE:FREQ=DAILY;COUNT=4\r\nEND:VEVENT\r\n"
       "BEGIN:VEVENT\r\nUID:x\r\nSUMMARY:x\r\nDTSTART;TZID=Europe/Paris:20250331T023000\r\n"
       "DTEND;TZID=Europe/Paris:20250331T033000\r\nRRULE:FREQ=DAILY;COUNT=4\r\nEND:VEVENT"},
      {"periods on a start the rule gives, one of them ending before it starts",
       "BEGIN:VEVENT\r\nUID:r\r\nSUMMARY:r\r\nDTSTART;TZID=Europe/Paris:20250407T100000\r\n"
       "DTEND;TZID=Europe/Paris:20250407T110000\r\nRRULE:FREQ=WEEKLY;COUNT=3\r\n"
       "RDATE;VALUE=PERIOD;TZID=Europe/Paris:20250414T100000/20250414T120000,"
       "20250421T100000/20250421T090000\r\nEND:VEVENT\r\n",
       "BEGIN:VEVENT\r\nUID:r\r\nSUMMARY:r\r\nDTSTART;TZID=Europe/Paris:20250407T100000\r\n"
       "DTEND;TZID=Europe/Paris:20250407T110000\r\nRRULE:FREQ=WEEKLY;COUNT=3\r\nEND:VEVENT\r\n"
       "BEGIN:VEVENT\r\nUID:r\r\nSUMMARY:r\r\nDTSTART;TZID=Europe/Paris:20250414T100000\r\n"
       "DTEND;TZID=Europe/Paris:20250414T120000\r\nRRULE:FREQ=WEEKLY;COUNT=3\r\nEND:VEVENT\r\n"
       "BEGIN:VEVENT\r\nUID:r\r\nSUMMARY:r\r\nDTSTART;TZID=Europe/Paris:20250421T100000\r\n"
       "DTEND;TZID=Europe/Paris:20250421T110000\r\nRRULE:FREQ=WEEKLY;COUNT=3\r\nEND:VEVENT"},
      {"a day and two hours from a time the clock skips, written as a date added and as the start",
       "BEGIN:VEVENT\r\nUID:g\r\nSUMMARY:g\r\nDTSTART;TZID=Europe/Paris:20250330T025900\r\n"
       "DURATION:P1DT2H\r\nRDATE;TZID=Europe/Paris:20250406T025900\r\nEND:VEVENT\r\n"
       "BEGIN:VEVENT\r\nUID:h\r\nSUMMARY:h\r\nDTSTART;TZID=Europe/Paris:20250323T025900\r\n"
       "DURATION:P1DT2H\r\nRDATE;TZID=Europe/Paris:20250330T025900\r\nEND:VEVENT\r\n",
       "BEGIN:VEVENT\r\nUID:g\r\nSUMMARY:g\r\nDTSTART;TZID=Europe/Paris:20250330T035900\r\n"
       "DTEND;TZID=Europe/Paris:20250331T045900\r\nEND:VEVENT\r\n"
       "BEGIN:VEVENT\r\nUID:g\r\nSUMMARY:g\r\nDTSTART;TZID=Europe/Paris:20250406T025900\r\n"
       "DTEND;TZID=Europe/Paris:20250407T045900\r\nEND:VEVENT\r\n"
       "BEGIN:VEVENT\r\nUID:h\r\nSUMMARY:h\r\nDTSTART;TZID=Europe/Paris:20250323T025900\r\n"
       "DTEND;TZID=Europe/Paris:20250324T045900\r\nEND:VEVENT\r\n"
       "BEGIN:VEVENT\r\nUID:h\r\nSUMMARY:h\r\nDTSTART;TZID=Europe/Paris:20250330T035900\r\n"
       "DTEND;TZID=Europe/Paris:20250331T045900\r\nEND:VEVENT"},
  };
  // The last case fixes the order in which a duration is applied. On 30 March 02:59 does not exist
  // in Paris and is placed at 03:59, but the day of P1DT2H is counted from the time as written: 31
  // March 02:59, then two hours, gives 04:59. Counting from the placed 03:59 would give 05:59. The
  // two items check that a start and an added date are treated alike.
  for (const auto& c : cases) {
    const TextCalendar calendar = calendar_of(c.items);
    ASSERT_TRUE(calendar.parsed()) << c.name;
    EXPECT_EQ(blocks(read(calendar)), c.blocks) << c.name;
  }
}

// An override with RANGE=THISANDFUTURE moves every later occurrence, up to
// the next such override, as it was moved on the wall clock, and gives them
// its length and properties; the instances are those the master gives, so
// an EXDATE names an original time. Any other RANGE is an override of one
// occurrence. Of two overrides of one occurrence, the later SEQUENCE
// stands. A detached occurrence with a rule of its own is that occurrence,
// ending at its own DTEND. Paris goes forward on the night of 30 March.
TEST_F(ReadBatches, ReadsEachFormOfAMovedOccurrence) {
  // Builds one expected block of a recurring event in Paris time. LOCATION follows RRULE, as in
  // the document, and is left out when empty. There is no CRLF after END:VEVENT, because blocks_of
  // puts one between blocks.
  const auto block = [](const char* uid, const char* summary, const char* start, const char* end,
                        const char* rule, const std::string& location = "") {
    return std::string("BEGIN:VEVENT\r\nUID:") + uid + "\r\nSUMMARY:" + summary +
           "\r\nDTSTART;TZID=Europe/Paris:" + start + "\r\nDTEND;TZID=Europe/Paris:" + end +
           "\r\nRRULE:" + rule + (location.empty() ? "" : "\r\nLOCATION:" + location) +
           "\r\nEND:VEVENT";
  };
  const auto blocks_of = [](const std::vector<std::string>& each) {
    std::string text;
    // The separator goes before each block but the first, told by the text still being empty, so
    // that none trails at the end.
    for (const std::string& one : each) text += (text.empty() ? "" : "\r\n") + one;
    return text;
  };
  // The rules as the masters state them. Blocks of overrides expect them too, even where the
  // override has a rule of its own: the detached night is written with COUNT=3, and its block
  // shows the master's COUNT=2.
  const char* const weekly = "FREQ=WEEKLY;COUNT=6";
  const char* const daily = "FREQ=DAILY;COUNT=2";
  // In the first case the master gives Saturdays at 10:00: 15, 22 and 29 March, 5, 12 and 19
  // April. The range from 22 March moves a day later, so the 29th becomes Sunday 30 March, still
  // at 10:00 although the night between is an hour short. The range from 5 April takes over with
  // 14:00 to 15:30 and so shapes the 19th. The 12th is excluded by its original 10:00, not by the
  // 14:00 it would have moved to. The two overrides' own occurrences come last.
  const struct {
    const char* name;
    const char* items;
    // A string that owns its text, unlike the other tables' pointers, because blocks_of returns a
    // temporary and a pointer into it would dangle once the table is built.
    std::string blocks;
  } cases[] = {
      {"two ranges in a row, the first a day later across the change, an EXDATE in the second",
       "BEGIN:VEVENT\r\nUID:w\r\nSUMMARY:Saturday\r\nDTSTART;TZID=Europe/Paris:20250315T100000\r\n"
       "DTEND;TZID=Europe/Paris:20250315T110000\r\nRRULE:FREQ=WEEKLY;COUNT=6\r\n"
       "EXDATE;TZID=Europe/Paris:20250412T100000\r\nEND:VEVENT\r\n"
       "BEGIN:VEVENT\r\nUID:w\r\nSUMMARY:Sunday\r\n"
       "RECURRENCE-ID;RANGE=THISANDFUTURE;TZID=Europe/Paris:20250322T100000\r\n"
       "DTSTART;TZID=Europe/Paris:20250323T100000\r\nDTEND;TZID=Europe/Paris:20250323T110000\r\n"
       "END:VEVENT\r\n"
       "BEGIN:VEVENT\r\nUID:w\r\nSUMMARY:Afternoon\r\nLOCATION:Hall\r\n"
       "RECURRENCE-ID;RANGE=THISANDFUTURE;TZID=Europe/Paris:20250405T100000\r\n"
       "DTSTART;TZID=Europe/Paris:20250405T140000\r\nDTEND;TZID=Europe/Paris:20250405T153000\r\n"
       "END:VEVENT\r\n",
       blocks_of({block("w", "Saturday", "20250315T100000", "20250315T110000", weekly),
                  block("w", "Sunday", "20250330T100000", "20250330T110000", weekly),
                  block("w", "Afternoon", "20250419T140000", "20250419T153000", weekly, "Hall"),
                  block("w", "Sunday", "20250323T100000", "20250323T110000", weekly),
                  block("w", "Afternoon", "20250405T140000", "20250405T153000", weekly, "Hall")})},
      {"a range named before the start, one past the last",
       "BEGIN:VEVENT\r\nUID:b\r\nSUMMARY:b\r\nDTSTART;TZID=Europe/Paris:20250401T090000\r\n"
       "DTEND;TZID=Europe/Paris:20250401T100000\r\nRRULE:FREQ=DAILY;COUNT=2\r\nEND:VEVENT\r\n"
       "BEGIN:VEVENT\r\nUID:b\r\nSUMMARY:early\r\n"
       "RECURRENCE-ID;RANGE=THISANDFUTURE;TZID=Europe/Paris:20250301T090000\r\n"
       "DTSTART;TZID=Europe/Paris:20250301T100000\r\nDTEND;TZID=Europe/Paris:20250301T103000\r\n"
       "END:VEVENT\r\n"
       "BEGIN:VEVENT\r\nUID:p\r\nSUMMARY:p\r\nDTSTART;TZID=Europe/Paris:20250401T090000\r\n"
       "DTEND;TZID=Europe/Paris:20250401T100000\r\nRRULE:FREQ=DAILY;COUNT=2\r\nEND:VEVENT\r\n"
       "BEGIN:VEVENT\r\nUID:p\r\nSUMMARY:late\r\n"
       "RECURRENCE-ID;RANGE=THISANDFUTURE;TZID=Europe/Paris:20250501T090000\r\n"
       "DTSTART;TZID=Europe/Paris:20250501T120000\r\nDTEND;TZID=Europe/Paris:20250501T130000\r\n"
       "END:VEVENT\r\n",
       blocks_of({block("b", "early", "20250401T100000", "20250401T103000", daily),
                  block("b", "early", "20250402T100000", "20250402T103000", daily),
                  block("b", "early", "20250301T100000", "20250301T103000", daily),
                  block("p", "p", "20250401T090000", "20250401T100000", daily),
                  block("p", "p", "20250402T090000", "20250402T100000", daily),
                  block("p", "late", "20250501T120000", "20250501T130000", daily)})},
      {"THISANDPRIOR, and two overrides of one occurrence",
       "BEGIN:VEVENT\r\nUID:t\r\nSUMMARY:t\r\nDTSTART;TZID=Europe/Paris:20250401T090000\r\n"
       "DTEND;TZID=Europe/Paris:20250401T100000\r\nRRULE:FREQ=DAILY;COUNT=2\r\nEND:VEVENT\r\n"
       "BEGIN:VEVENT\r\nUID:t\r\nSUMMARY:prior\r\n"
       "RECURRENCE-ID;RANGE=THISANDPRIOR;TZID=Europe/Paris:20250402T090000\r\n"
       "DTSTART;TZID=Europe/Paris:20250402T110000\r\nDTEND;TZID=Europe/Paris:20250402T120000\r\n"
       "END:VEVENT\r\n"
       "BEGIN:VEVENT\r\nUID:t\r\nSUMMARY:newer\r\nSEQUENCE:2\r\n"
       "RECURRENCE-ID;TZID=Europe/Paris:20250401T090000\r\n"
       "DTSTART;TZID=Europe/Paris:20250401T130000\r\nDTEND;TZID=Europe/Paris:20250401T140000\r\n"
       "END:VEVENT\r\n"
       "BEGIN:VEVENT\r\nUID:t\r\nSUMMARY:older\r\nSEQUENCE:1\r\n"
       "RECURRENCE-ID;TZID=Europe/Paris:20250401T090000\r\n"
       "DTSTART;TZID=Europe/Paris:20250401T150000\r\nDTEND;TZID=Europe/Paris:20250401T160000\r\n"
       "END:VEVENT\r\n",
       blocks_of({block("t", "prior", "20250402T110000", "20250402T120000", daily),
                  block("t", "newer", "20250401T130000", "20250401T140000", daily)})},
      {"a detached night with a rule of its own, across the change",
       "BEGIN:VEVENT\r\nUID:n\r\nSUMMARY:n\r\nDTSTART;TZID=Europe/Paris:20250328T220000\r\n"
       "DTEND;TZID=Europe/Paris:20250328T230000\r\nRRULE:FREQ=DAILY;COUNT=2\r\nEND:VEVENT\r\n"
       "BEGIN:VEVENT\r\nUID:n\r\nSUMMARY:night\r\n"
       "RECURRENCE-ID;TZID=Europe/Paris:20250329T220000\r\n"
       "DTSTART;TZID=Europe/Paris:20250329T220000\r\nDTEND;TZID=Europe/Paris:20250330T070000\r\n"
       "RRULE:FREQ=DAILY;COUNT=3\r\nEND:VEVENT\r\n",
       blocks_of({block("n", "n", "20250328T220000", "20250328T230000", daily),
                  block("n", "night", "20250329T220000", "20250330T070000", daily)})},
  };
  // A range whose RECURRENCE-ID lies before the master's start still reaches every occurrence:
  // both days of `b` move to 10:00 and last thirty minutes. One past the last occurrence changes
  // none of them. In both cases the override itself is exported too, at its own start. In the case
  // of two overrides, `newer` stands though `older` is handed over after it, since SEQUENCE 2
  // beats 1.
  for (const auto& c : cases) {
    const TextCalendar calendar = calendar_of(c.items);
    ASSERT_TRUE(calendar.parsed()) << c.name;
    EXPECT_EQ(blocks(read(calendar)), c.blocks) << c.name;
  }
}

// A crowded calendar's single items come streamed with the properties of
// kReadProperties alone: read so, each must give the same event as read
// whole. The items carry what a mail program writes besides.
TEST_F(ReadBatches, ReadsAnItemStreamedWithTheReadPropertiesAsAWholeOne) {
  // None of the items has a rule or a RECURRENCE-ID, so each takes the reader's path for single
  // items. Between them they state the end as DURATION, as DUE and not at all, and carry three
  // different statuses, so that a property missing from kReadProperties shows up as a difference.
  const char* const items[] = {
      "BEGIN:VEVENT\r\nUID:full\r\nSUMMARY:Planning\r\nLOCATION:Room 4\r\nSTATUS:TENTATIVE\r\n"
      "DESCRIPTION:Bring the figures\r\nCLASS:PUBLIC\r\nCATEGORIES:Work\r\nPRIORITY:5\r\n"
      "URL:https://example.org/planning\r\nORGANIZER:mailto:a@example.org\r\n"
      "ATTENDEE;CN=B:mailto:b@example.org\r\nTRANSP:OPAQUE\r\nSEQUENCE:3\r\n"
      "DTSTAMP:20250101T000000Z\r\nCREATED:20250101T000000Z\r\n"
      "DTSTART;TZID=Europe/Paris:20250402T093000\r\nDURATION:PT1H15M\r\n"
      "BEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER:-PT15M\r\nDESCRIPTION:Soon\r\nEND:VALARM\r\n"
      "END:VEVENT\r\n",
      "BEGIN:VEVENT\r\nUID:due\r\nSUMMARY:Due\r\nSTATUS:CONFIRMED\r\nDESCRIPTION:x\r\n"
      "DTSTART:20250405T080000Z\r\nDUE:20250405T090000Z\r\nEND:VEVENT\r\n",
      "BEGIN:VEVENT\r\nUID:cancelled\r\nSUMMARY:Off\r\nSTATUS:CANCELLED\r\nCOMMENT:x\r\n"
      "DTSTART;VALUE=DATE:20250410\r\nEND:VEVENT\r\n",
  };
  for (const char* item : items) {
    const TextCalendar whole = calendar_of(item);
    ASSERT_TRUE(whole.parsed()) << item;
    // These components are stripped in place below, while read(whole) asks for the batches again.
    // The comparison rests on that second call giving components that still have all their
    // properties.
    std::vector<std::vector<Ref<ICalComponent>>> batches = whole.batches();
    for (std::vector<Ref<ICalComponent>>& batch : batches)
      for (Ref<ICalComponent>& component : batch) {
        // What the streamed view leaves of it.
        icalcomponent* own = native<icalcomponent>(component.get());
        // The properties are gathered first and removed afterwards, because libical keeps the
        // position of this walk inside the component, and a removal midway could disturb it.
        std::vector<icalproperty*> dropped;
        for (icalproperty* property = icalcomponent_get_first_property(own, ICAL_ANY_PROPERTY);
             property; property = icalcomponent_get_next_property(own, ICAL_ANY_PROPERTY)) {
          // The list under test decides what is kept. Taking DUE out of kReadProperties, for
          // example, would strip it here and leave the second item without its end.
          bool read = false;
          for (const ReadProperty& kept : kReadProperties)
            read = read || icalproperty_isa(property) == kept.kind;
          if (!read) dropped.push_back(property);
        }
        for (icalproperty* property : dropped) {
          // Removal only detaches the property from its component and leaves it to the caller,
          // hence the free after it. The same holds for the inner components below.
          icalcomponent_remove_property(own, property);
          icalproperty_free(property);
        }
        // Asks for the first inner component each time, since the one before has just been
        // removed, and stops at null. The alarm of the first item goes this way.
        while (icalcomponent* inner = icalcomponent_get_first_component(own, ICAL_ANY_COMPONENT)) {
          icalcomponent_remove_component(own, inner);
          icalcomponent_free(inner);
        }
      }
    // The stripped items still name their zones by TZID, so they are read with the resolver of the
    // whole calendar.
    const std::vector<Event> streamed =
        read_batches(std::move(batches), kWindow, current_zones(), whole.resolver());
    const std::vector<Event> read_whole = read(whole);
    // Each item must give exactly one event, which also makes the access to streamed[0] below
    // valid. Two empty readings would otherwise compare as equal.
    ASSERT_EQ(streamed.size(), 1u) << item;
    EXPECT_EQ(blocks(streamed), blocks(read_whole)) << item;
    // Compared on the events themselves, so that a lost STATUS is noticed whether or not the block
    // would show it.
    EXPECT_EQ(streamed[0].status, read_whole[0].status) << item;
  }
}

// A rule goes into the document as the store records it, and a reader may
// drop a whole event for a rule that iCalendar does not allow: libical
// accepts some that it does not, and a calendar of another scale states
// another recurrence. Those are not recorded; their occurrences are still
// exported.
TEST_F(ReadBatches, RecordsOnlyTheRulesThatTheDocumentCanState) {
  // The cases stand on both sides of a limit where there is one: -53MO is recorded and 54MO is
  // not. RSCALE=GREGORIAN names the usual scale, so the rule is recorded without that part,
  // whereas the Chinese scale keeps its rule out altogether. Refusal goes rule by rule: of the two
  // rules in one item, the weekly one is dropped and the daily one is still written.
  const struct {
    const char* rules;
    const char* written;  // the RRULE line of the first block, if any
  } cases[] = {
      {"RRULE:FREQ=MONTHLY;BYDAY=MO;BYSETPOS=1", "RRULE:FREQ=MONTHLY;BYDAY=MO;BYSETPOS=1"},
      {"RRULE:FREQ=YEARLY;BYDAY=-53MO", "RRULE:FREQ=YEARLY;BYDAY=-53MO"},
      {"RRULE:RSCALE=GREGORIAN;FREQ=YEARLY", "RRULE:FREQ=YEARLY"},
      {"RRULE:FREQ=YEARLY;BYMONTH=13", ""},
      {"RRULE:FREQ=WEEKLY;BYMONTHDAY=5", ""},
      {"RRULE:FREQ=WEEKLY;BYDAY=2MO", ""},
      {"RRULE:FREQ=MONTHLY;BYDAY=54MO", ""},
      {"RRULE:FREQ=MONTHLY;BYDAY=MO;BYSETPOS=367", ""},
      {"RRULE:FREQ=DAILY;BYSETPOS=1", ""},
      {"RRULE:RSCALE=CHINESE;FREQ=YEARLY;BYMONTH=5L", ""},
      {"RRULE:FREQ=WEEKLY;BYMONTHDAY=5\r\nRRULE:FREQ=DAILY;COUNT=3", "RRULE:FREQ=DAILY;COUNT=3"},
      // Left out of the occurrences, so not stated either.
      {"RRULE:FREQ=DAILY;UNTIL=20250310T000080Z", ""},
  };
  for (const auto& c : cases) {
    const TextCalendar calendar =
        calendar_of(std::string("BEGIN:VEVENT\r\nUID:rule\r\nSUMMARY:Rule\r\n"
                                "DTSTART;TZID=Europe/Paris:20250303T100000\r\n"
                                "DTEND;TZID=Europe/Paris:20250303T110000\r\n") +
                    c.rules + "\r\nEND:VEVENT\r\n");
    ASSERT_TRUE(calendar.parsed()) << c.rules;
    const std::string text = blocks(read(calendar));
    // An empty `written` would also match if nothing had been exported at all. This makes sure
    // that the event is there even when its rule is not recorded.
    ASSERT_TRUE(text.starts_with("BEGIN:VEVENT\r\nUID:rule\r\n")) << c.rules << "\n" << text;
    // Cut at the first END:VEVENT, so that an RRULE found only in a later block is not taken for
    // the first one's.
    const std::string first = text.substr(0, text.find("END:VEVENT"));
    const size_t at = first.find("RRULE:");
    // Takes the line from RRULE: up to its CRLF, without it; no such line gives the empty text
    // that the refused rules expect.
    EXPECT_EQ(at == std::string::npos ? "" : first.substr(at, first.find("\r\n", at) - at),
              c.written)
        << c.rules;
  }
}

// The names are what the service is asked for and the kinds are what the reader looks up, so a
// misspelt name would lose its property only in the streamed view. Comparing with libical's own
// name for each kind ties the two columns together.
TEST(ReadProperties, NamesEachPropertyAsLibicalDoes) {
  for (const ReadProperty& property : kReadProperties)
    EXPECT_STREQ(icalproperty_kind_to_string(property.kind), property.name);
  // The sizes are checked before the loop, which uses one index for both arrays.
  ASSERT_EQ(std::size(kSingleFields), std::size(kReadProperties));
  for (size_t i = 0; i < std::size(kSingleFields); ++i)
    EXPECT_STREQ(kSingleFields[i], kReadProperties[i].name);
}

}  // namespace
}  // namespace tamsa::reader
