#include "src/akonadi/collection-reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "src/base/dates-testing.h"

namespace tamsa::akonadi {
namespace {

std::string calendar(const std::string& components) {
  return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:x\r\n" + components + "END:VCALENDAR\r\n";
}

TEST(ReadPayloads, SkipsWhatIsNotAnEventAndReadsTheRest) {
  const std::string event =
      "BEGIN:VEVENT\r\nUID:kept\r\nDTSTART:20300102T100000Z\r\nDTEND:20300102T110000Z\r\n"
      "END:VEVENT\r\n";
  const std::vector<std::string> payloads = {
      "",
      "not iCalendar at all",
      calendar("BEGIN:VTODO\r\nUID:todo\r\nDTSTART:20300102T100000Z\r\nEND:VTODO\r\n"),
      calendar(event),
      event,  // a bare component, as some serializers keep it
  };
  const EventQuery window{utc_instant(2030, 1, 1), utc_instant(2030, 2, 1)};
  const std::vector<Event> events = read_payloads(payloads, window, reader::current_zones());
  ASSERT_EQ(events.size(), 2u);
  for (const Event& e : events) EXPECT_EQ(e.calendar_item_identifier, "kept");
}

TEST(ReadPayloads, ResolvesAZoneThatAnotherItemOfTheCollectionDefines) {
  // Each item comes in a VCALENDAR of its own, with the zones it names;
  // an item's zone may come with another, and one identifier names one zone
  // in a collection, the first defined, as in one calendar.
  const auto zone = [](const std::string& offset) {
    return "BEGIN:VTIMEZONE\r\nTZID:Own\r\nBEGIN:STANDARD\r\nDTSTART:19700101T000000\r\n"
           "TZOFFSETFROM:" +
           offset + "\r\nTZOFFSETTO:" + offset + "\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n";
  };
  const std::string first =
      calendar(zone("+0500") +
               "BEGIN:VEVENT\r\nUID:a\r\nDTSTART;TZID=Own:20300102T100000\r\nEND:VEVENT\r\n");
  const std::string second =
      calendar("BEGIN:VEVENT\r\nUID:b\r\nDTSTART;TZID=Own:20300103T100000\r\nEND:VEVENT\r\n" +
               zone("+0300"));
  const EventQuery window{utc_instant(2030, 1, 1), utc_instant(2030, 2, 1)};
  const std::vector<Event> events = read_payloads({first, second}, window, reader::current_zones());
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].start_date, utc_instant(2030, 1, 2, 5));
  EXPECT_EQ(events[1].start_date, utc_instant(2030, 1, 3, 5));
}

TEST(ReadPayloads, CutsOnlyWholeZonesOfTheirOwnLines) {
  const auto zone = [](const std::string& id, const std::string& offset) {
    return "BEGIN:VTIMEZONE\r\nTZID:" + id +
           "\r\nBEGIN:STANDARD\r\nDTSTART:19700101T000000\r\nTZOFFSETFROM:" + offset +
           "\r\nTZOFFSETTO:" + offset + "\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n";
  };
  const auto event = [](const std::string& uid, const std::string& tzid, int day,
                        const std::string& more = "") {
    return "BEGIN:VEVENT\r\nUID:" + uid + "\r\n" + more + "DTSTART;TZID=\"" + tzid + "\":203001" +
           std::to_string(10 + day) + "T100000\r\nSUMMARY:whole\r\nEND:VEVENT\r\n";
  };
  // Two identifiers longer than a line, the same for its first 70
  // characters: each folded where a writer folds, and two zones.
  const std::string long_id(80, 'L'), other_long = long_id.substr(0, 70) + "other";
  const auto folded = [&zone](const std::string& id, const std::string& offset) {
    std::string text = zone(id, offset);
    return text.insert(text.find("TZID:") + 75, "\r\n ");
  };
  const struct {
    const char* name;
    std::vector<std::string> texts;
    std::vector<Instant> starts;
  } cases[] = {
      // The description, before the zones met earlier, quotes a zone's
      // lines within its own.
      {"a zone's lines quoted in a value",
       {calendar(zone("Own", "+0500") + zone("Other", "+0100") + event("a", "Own", 2)),
        calendar(event("b", "Other", 3,
                       "DESCRIPTION:x\r\n BEGIN:VTIMEZONE\\nTZID:Own\\nEND:VTIMEZONE\r\n") +
                 zone("Own", "+0300") + zone("Other", "+0200"))},
       {utc_instant(2030, 1, 12, 5), utc_instant(2030, 1, 13, 9)}},
      {"long identifiers, folded",
       {calendar(folded(long_id, "+0500") + event("a", long_id, 2)),
        calendar(folded(other_long, "+0300") + event("b", other_long, 3)),
        calendar(folded(long_id, "+0100") + event("c", long_id, 4))},
       {utc_instant(2030, 1, 12, 5), utc_instant(2030, 1, 13, 7), utc_instant(2030, 1, 14, 5)}},
      // A zone inside an event is no calendar's definition: libical reads
      // it as it does, and a later text's own zone is kept.
      {"a zone inside an event",
       {calendar(event("a", "UTC", 2, zone("Own", "+0500"))),
        calendar(zone("Own", "+0300") + event("b", "Own", 3))},
       {utc_instant(2030, 1, 12, 10), utc_instant(2030, 1, 13, 7)}},
  };
  const EventQuery window{utc_instant(2030, 1, 1), utc_instant(2030, 2, 1)};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Instant> starts;
    for (const Event& e : read_payloads(c.texts, window, reader::current_zones())) {
      EXPECT_EQ(e.title, "whole");
      starts.push_back(e.start_date);
    }
    std::sort(starts.begin(), starts.end());
    EXPECT_EQ(starts, c.starts);
  }
}

TEST(ReadPayloads, ReadsASeriesWholeWhereverItsDetachedOccurrencesCame) {
  // Texts come a batch of items at a time, and a series and the occurrence
  // moved from it may come in any two; the single events between are read
  // as they come.
  const std::string moved = calendar(
      "BEGIN:VEVENT\r\nUID:s\r\nRECURRENCE-ID:20300103T100000Z\r\n"
      "DTSTART:20300103T150000Z\r\nSUMMARY:moved\r\nEND:VEVENT\r\n");
  const std::string single = calendar(
      "BEGIN:VEVENT\r\nUID:one\r\nDTSTART:20300104T100000Z\r\nSUMMARY:one\r\nEND:VEVENT\r\n");
  const std::string series = calendar(
      "BEGIN:VEVENT\r\nUID:s\r\nDTSTART:20300102T100000Z\r\nSUMMARY:daily\r\n"
      "RRULE:FREQ=DAILY;COUNT=3\r\nEND:VEVENT\r\n");
  const EventQuery window{utc_instant(2030, 1, 1), utc_instant(2030, 2, 1)};
  for (const auto& texts :
       {std::vector{moved, single, series}, std::vector{series, single, moved}}) {
    const std::vector<Event> events = read_payloads(texts, window, reader::current_zones());
    std::vector<std::pair<std::string, Instant>> read;
    for (const Event& e : events) read.emplace_back(e.title.value_or(""), e.start_date);
    std::sort(read.begin(), read.end(),
              [](const auto& a, const auto& b) { return a.second < b.second; });
    const std::vector<std::pair<std::string, Instant>> expected = {
        {"daily", utc_instant(2030, 1, 2, 10)},
        {"moved", utc_instant(2030, 1, 3, 15)},
        {"one", utc_instant(2030, 1, 4, 10)},
        {"daily", utc_instant(2030, 1, 4, 10)},
    };
    EXPECT_EQ(read.size(), expected.size()) << "first text: " << texts.front();
    for (const auto& each : expected)
      EXPECT_NE(std::find(read.begin(), read.end(), each), read.end())
          << each.first << " missing, first text: " << texts.front();
  }
}

}  // namespace
}  // namespace tamsa::akonadi
