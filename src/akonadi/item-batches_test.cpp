#include "src/akonadi/item-batches.h"

#include <gtest/gtest.h>

#include <KCalendarCore/Event>
#include <KCalendarCore/ICalFormat>
#include <KCalendarCore/MemoryCalendar>
#include <QDateTime>
#include <QTimeZone>

#include <algorithm>
#include <string>
#include <vector>

#include "src/base/dates-testing.h"

namespace tamsa::akonadi {
namespace {

KCalendarCore::Incidence::Ptr event(const QString& uid, int day, const QString& zone) {
  KCalendarCore::Event::Ptr e(new KCalendarCore::Event);
  e->setUid(uid);
  e->setSummary(uid);
  const QTimeZone in(zone.toUtf8());
  e->setDtStart(QDateTime(QDate(2030, 7, day), QTime(10, 0), in));
  e->setDtEnd(QDateTime(QDate(2030, 7, day), QTime(11, 0), in));
  return e;
}

TEST(ItemBatches, ReadsEveryEventOfEveryBatchEachOnceInItsZone) {
  // Two items of one UID are two events: a batch's calendar keeps both. A
  // zone named in two batches is written in each, and read from the first.
  const EventQuery window{utc_instant(2030, 7, 1), utc_instant(2030, 8, 1)};
  const reader::Zones zones = reader::current_zones();
  ItemBatches batches(window, zones);
  batches.add({event("twice", 2, "Europe/Berlin"), event("twice", 2, "Europe/Berlin")});
  batches.add({});
  batches.add({event("later", 3, "Europe/Berlin"), event("east", 3, "Asia/Tokyo")});
  std::vector<std::string> read;
  for (const Event& e : batches.finish())
    read.push_back(e.title.value_or("") + " " +
                   std::to_string(e.start_date.time_since_epoch().count()));
  std::sort(read.begin(), read.end());
  const auto at = [](int day, int hour) {
    return std::to_string(utc_instant(2030, 7, day, hour).time_since_epoch().count());
  };
  EXPECT_EQ(read, (std::vector<std::string>{"east " + at(3, 1), "later " + at(3, 8),
                                            "twice " + at(2, 8), "twice " + at(2, 8)}));
}

TEST(ItemBatches, KeepsTheLastOfTwoCopiesOfAnOccurrenceHoweverTheyAreBatched) {
  // Two overrides of one occurrence, of one SEQUENCE: the one handed over
  // last stands, whether the copies come in one batch or two.
  KCalendarCore::Event::Ptr series =
      event("s", 2, "Europe/Berlin").staticCast<KCalendarCore::Event>();
  series->recurrence()->setDaily(1);
  series->recurrence()->setDuration(3);
  const auto moved = [](const QString& title) {
    KCalendarCore::Incidence::Ptr copy = event("s", 3, "Europe/Berlin");
    copy->setRecurrenceId(copy->dtStart());
    copy->setSummary(title);
    copy->setDtStart(copy->dtStart().addSecs(3600));
    return copy;
  };
  const KCalendarCore::Incidence::Ptr first = moved("first"), second = moved("second");
  const EventQuery window{utc_instant(2030, 7, 1), utc_instant(2030, 8, 1)};
  const reader::Zones zones = reader::current_zones();
  const std::vector<Incidences> handed_over[] = {
      {{series, first, second}}, {{series, first}, {second}}, {{first}, {second, series}}};
  for (const std::vector<Incidences>& batches_of : handed_over) {
    SCOPED_TRACE(batches_of.size());
    ItemBatches batches(window, zones);
    for (const Incidences& batch : batches_of) batches.add(batch);
    std::vector<std::string> titles;
    for (const Event& e : batches.finish()) titles.push_back(e.title.value_or(""));
    std::sort(titles.begin(), titles.end());
    EXPECT_EQ(titles, (std::vector<std::string>{"s", "s", "second"}));
  }
}

// The incidences of a payload as the client library hands them over:
// parsed by KCalendarCore, with whatever it made of the payload's zones.
Incidences parsed(const std::string& payload) {
  const KCalendarCore::MemoryCalendar::Ptr calendar(
      new KCalendarCore::MemoryCalendar(QTimeZone::utc()));
  EXPECT_TRUE(KCalendarCore::ICalFormat().fromString(calendar, QString::fromStdString(payload)));
  Incidences incidences;
  for (const KCalendarCore::Incidence::Ptr& incidence : calendar->incidences())
    incidences.push_back(incidence);
  return incidences;
}

// A zone's VTIMEZONE with one rule, or two a year that change between
// `standard` and `daylight` on the days Outlook's US zones give.
std::string vtimezone(const std::string& tzid, const std::string& standard,
                      const std::string& daylight = "") {
  std::string zone = "BEGIN:VTIMEZONE\r\nTZID:" + tzid + "\r\n";
  if (daylight.empty())
    return zone + "BEGIN:STANDARD\r\nDTSTART:16010101T000000\r\nTZOFFSETFROM:" + standard +
           "\r\nTZOFFSETTO:" + standard + "\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n";
  return zone + "BEGIN:STANDARD\r\nDTSTART:16011104T020000\r\n" +
         "RRULE:FREQ=YEARLY;BYDAY=1SU;BYMONTH=11\r\nTZOFFSETFROM:" + daylight +
         "\r\nTZOFFSETTO:" + standard + "\r\nEND:STANDARD\r\nBEGIN:DAYLIGHT\r\n" +
         "DTSTART:16010311T020000\r\nRRULE:FREQ=YEARLY;BYDAY=2SU;BYMONTH=3\r\nTZOFFSETFROM:" +
         standard + "\r\nTZOFFSETTO:" + daylight + "\r\nEND:DAYLIGHT\r\nEND:VTIMEZONE\r\n";
}

TEST(ItemBatches, PlacesTimesWhereThePayloadsZonesPutThem) {
  // Exchange and Outlook name the zones they cannot name after a place
  // "Customized Time Zone" or "tzone://Microsoft/Custom", and the others by
  // Windows' names; KCalendarCore hands a zone of one offset over as
  // "UTC+05:30", and one it knows by its rules under the database's name.
  const auto payload = [](const std::string& zone, const std::string& start,
                          const std::string& rule = "") {
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:x\r\n" + zone +
           "BEGIN:VEVENT\r\nUID:u\r\nSUMMARY:s\r\nDTSTART" + start + "\r\n" + rule +
           "END:VEVENT\r\nEND:VCALENDAR\r\n";
  };
  const struct {
    const char* name;
    std::string payload;
    std::vector<Instant> starts;
  } cases[] = {
      {"Outlook's customized zone of one offset",
       payload(vtimezone("Customized Time Zone", "+0530"),
               ";TZID=Customized Time Zone:20300702T100000"),
       {utc_instant(2030, 7, 2, 4, 30)}},
      {"Exchange's custom zone west of UTC, by half hours",
       payload(vtimezone("tzone://Microsoft/Custom", "-0330"),
               ";TZID=\"tzone://Microsoft/Custom\":20300702T100000"),
       {utc_instant(2030, 7, 2, 13, 30)}},
      {"a zone named by its offset",
       payload(vtimezone("UTC+05:30", "+0530"), ";TZID=\"UTC+05:30\":20300702T100000"),
       {utc_instant(2030, 7, 2, 4, 30)}},
      // A weekly series on Mondays, early, east of UTC: its days are the
      // zone's, not UTC's Sundays.
      {"a series in a zone of one offset",
       payload(vtimezone("Customized Time Zone", "+0530"),
               ";TZID=Customized Time Zone:20300701T010000",
               "RRULE:FREQ=WEEKLY;BYDAY=MO;COUNT=2\r\n"),
       {utc_instant(2030, 6, 30, 19, 30), utc_instant(2030, 7, 7, 19, 30)}},
      {"Exchange's custom zone with summer time, across its change",
       payload(vtimezone("tzone://Microsoft/Custom", "-0500", "-0400"),
               ";TZID=\"tzone://Microsoft/Custom\":20301028T100000",
               "RRULE:FREQ=WEEKLY;COUNT=2\r\n"),
       {utc_instant(2030, 10, 28, 14), utc_instant(2030, 11, 4, 15)}},
      {"Outlook's Windows name",
       payload(vtimezone("Eastern Standard Time", "-0500", "-0400"),
               ";TZID=Eastern Standard Time:20300702T100000"),
       {utc_instant(2030, 7, 2, 14)}},
      {"Outlook's display name",
       payload(vtimezone("(UTC-05:00) Eastern Time (US & Canada)", "-0500", "-0400"),
               ";TZID=\"(UTC-05:00) Eastern Time (US & Canada)\":20300115T100000"),
       {utc_instant(2030, 1, 15, 15)}},
      {"a zone of no summer time that the database names",
       payload("", ";TZID=Asia/Kolkata:20300702T100000"),
       {utc_instant(2030, 7, 2, 4, 30)}},
      {"UTC", payload("", ":20300702T100000Z"), {utc_instant(2030, 7, 2, 10)}},
      {"floating, in the current zone",
       payload("", ":20300702T100000"),
       {utc_instant(2030, 7, 2, 8)}},
  };
  const EventQuery window{utc_instant(2030, 1, 1), utc_instant(2031, 1, 1)};
  const reader::Zones zones = reader::zones_in(*TimeZone::named("Europe/Paris"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ItemBatches batches(window, zones);
    batches.add(parsed(c.payload));
    std::vector<Instant> starts;
    for (const Event& e : batches.finish()) starts.push_back(e.start_date);
    std::sort(starts.begin(), starts.end());
    ASSERT_EQ(starts.size(), c.starts.size());
    for (size_t i = 0; i < starts.size(); ++i)
      EXPECT_EQ(utc_text(starts[i]), utc_text(c.starts[i]));
  }
}

}  // namespace
}  // namespace tamsa::akonadi
