#include "src/store/reader/calendar-reader.h"

#include <gtest/gtest.h>
#include <libical-glib/libical-glib.h>
#include <libical/ical.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "src/run/event-block.h"
#include "src/run/formatters.h"
#include "src/run/state.h"
#include "src/store/dates-testing.h"
#include "src/store/reader/text-calendar.h"

namespace tamsa::reader {
namespace {

// A calendar of these items, as a program writes it.
TextCalendar calendar_of(const std::string& items) {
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
    use_zone("Europe/Paris");
    setup_formatters();
  }

  static std::vector<Event> read(const TextCalendar& calendar) {
    return read_batches(calendar.batches(), kWindow, current_zones(), calendar.resolver());
  }

  static std::string blocks(const std::vector<Event>& events) {
    lignes.clear();
    for (const Event& event : events)
      if (!append_event_block(event)) return "no end day";
    return std::string(lignes.text());
  }
};

TEST_F(ReadBatches, PlacesEachKindOfItemInItsZone) {
  const struct {
    const char* name;
    const char* items;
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
    ASSERT_TRUE(calendar.parsed()) << c.name;
    EXPECT_EQ(blocks(read(calendar)), c.blocks) << c.name;
  }
}

// A series gives its occurrences as its rules, added dates and exclusions
// say, each exclusion in the form it is written in; a rule that cannot be
// read is left out, and its series keeps its start.
TEST_F(ReadBatches, ReadsEachPartOfASeries) {
  const struct {
    const char* name;
    const char* items;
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
  };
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
    std::vector<std::vector<Ref<ICalComponent>>> batches = whole.batches();
    for (std::vector<Ref<ICalComponent>>& batch : batches)
      for (Ref<ICalComponent>& component : batch) {
        // What the streamed view leaves of it.
        icalcomponent* own = native<icalcomponent>(component.get());
        std::vector<icalproperty*> dropped;
        for (icalproperty* property = icalcomponent_get_first_property(own, ICAL_ANY_PROPERTY);
             property; property = icalcomponent_get_next_property(own, ICAL_ANY_PROPERTY)) {
          bool read = false;
          for (const ReadProperty& kept : kReadProperties)
            read = read || icalproperty_isa(property) == kept.kind;
          if (!read) dropped.push_back(property);
        }
        for (icalproperty* property : dropped) {
          icalcomponent_remove_property(own, property);
          icalproperty_free(property);
        }
        while (icalcomponent* inner = icalcomponent_get_first_component(own, ICAL_ANY_COMPONENT)) {
          icalcomponent_remove_component(own, inner);
          icalcomponent_free(inner);
        }
      }
    const std::vector<Event> streamed =
        read_batches(std::move(batches), kWindow, current_zones(), whole.resolver());
    const std::vector<Event> read_whole = read(whole);
    ASSERT_EQ(streamed.size(), 1u) << item;
    EXPECT_EQ(blocks(streamed), blocks(read_whole)) << item;
    EXPECT_EQ(streamed[0].status, read_whole[0].status) << item;
  }
}

// A rule goes into the document as the store records it, and a reader may
// drop a whole event for a rule that iCalendar does not allow: libical
// accepts some that it does not, and a calendar of another scale states
// another recurrence. Those are not recorded; their occurrences are still
// exported.
TEST_F(ReadBatches, RecordsOnlyTheRulesThatTheDocumentCanState) {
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
  };
  for (const auto& c : cases) {
    const TextCalendar calendar =
        calendar_of(std::string("BEGIN:VEVENT\r\nUID:rule\r\nSUMMARY:Rule\r\n"
                                "DTSTART;TZID=Europe/Paris:20250303T100000\r\n"
                                "DTEND;TZID=Europe/Paris:20250303T110000\r\n") +
                    c.rules + "\r\nEND:VEVENT\r\n");
    ASSERT_TRUE(calendar.parsed()) << c.rules;
    const std::string text = blocks(read(calendar));
    ASSERT_TRUE(text.starts_with("BEGIN:VEVENT\r\nUID:rule\r\n")) << c.rules << "\n" << text;
    const std::string first = text.substr(0, text.find("END:VEVENT"));
    const size_t at = first.find("RRULE:");
    EXPECT_EQ(at == std::string::npos ? "" : first.substr(at, first.find("\r\n", at) - at),
              c.written)
        << c.rules;
  }
}

TEST(ReadProperties, NamesEachPropertyAsLibicalDoes) {
  for (const ReadProperty& property : kReadProperties)
    EXPECT_STREQ(icalproperty_kind_to_string(property.kind), property.name);
  ASSERT_EQ(std::size(kSingleFields), std::size(kReadProperties));
  for (size_t i = 0; i < std::size(kSingleFields); ++i)
    EXPECT_STREQ(kSingleFields[i], kReadProperties[i].name);
}

}  // namespace
}  // namespace tamsa::reader
