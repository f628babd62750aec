// The reading of one calendar's items into events: each series expanded,
// each single item placed, in the zones that the calendar names.
#ifndef TAMSA_READER_CALENDAR_READER_H_
#define TAMSA_READER_CALENDAR_READER_H_

#include <libical-glib/libical-glib.h>
#include <libical/ical.h>

#include <array>
#include <cstddef>
#include <iterator>
#include <utility>
#include <vector>

#include "src/reader/glib.h"
#include "src/reader/occurrence.h"
#include "src/reader/zones.h"
#include "src/store/store.h"

namespace tamsa::reader {

// The properties that the reading of an item looks at, each with the name
// the service knows it by. The service streams a crowded calendar's single
// items with these alone, and leaves the rest out (descriptions, attendees,
// alarms: most of what a calendar written by a mail program holds), so a
// property read and not listed here would be lost there alone.
struct ReadProperty {
  icalproperty_kind kind;
  const char* name;
};

inline constexpr ReadProperty kReadProperties[] = {
    {ICAL_UID_PROPERTY, "UID"},
    {ICAL_SUMMARY_PROPERTY, "SUMMARY"},
    {ICAL_LOCATION_PROPERTY, "LOCATION"},
    {ICAL_STATUS_PROPERTY, "STATUS"},
    {ICAL_DTSTART_PROPERTY, "DTSTART"},
    {ICAL_DTEND_PROPERTY, "DTEND"},
    {ICAL_DUE_PROPERTY, "DUE"},
    {ICAL_DURATION_PROPERTY, "DURATION"},
    {ICAL_RECURRENCEID_PROPERTY, "RECURRENCE-ID"},
    {ICAL_RRULE_PROPERTY, "RRULE"},
    {ICAL_RDATE_PROPERTY, "RDATE"},
    {ICAL_EXDATE_PROPERTY, "EXDATE"},
    {ICAL_EXRULE_PROPERTY, "EXRULE"},
};

// The fields of interest of the streamed view of single items: the names
// of the properties read.
inline constexpr auto kSingleFields = [] {
  std::array<const char*, std::size(kReadProperties)> names{};
  for (size_t i = 0; i < names.size(); ++i) names[i] = kReadProperties[i].name;
  return names;
}();

// One fetched calendar, and what its items are read with.
class CalendarReader {
 public:
  // `resolver` looks up the TZIDs that the calendar's items name.
  CalendarReader(Resolver resolver, EventQuery window, const Zones& zones,
                 GCancellable* cancellable)
      : calendar_zones_(std::move(resolver)),
        context_{window, zones, calendar_zones_, cancellable} {}
  CalendarReader(const CalendarReader&) = delete;
  CalendarReader& operator=(const CalendarReader&) = delete;

  // The occurrences of a batch's series, then its single events. A series
  // comes whole in one batch; the items go once read.
  std::vector<Event> events(std::vector<Ref<ICalComponent>> items);

 private:
  struct Series {
    Ref<ICalComponent> master;
    std::vector<Ref<ICalComponent>> detached;
  };

  void expand(const Series& entry, std::vector<Event>& events);

  CalendarZones calendar_zones_;
  CalendarContext context_;
};

// The events of one calendar, read from the batches of its items as the
// service hands them over: its series, each whole with its detached
// occurrences, in one batch, and its single items in others. What the tool
// reads from the service, a test or a fuzzer can read from text.
std::vector<Event> read_batches(std::vector<std::vector<Ref<ICalComponent>>> batches,
                                EventQuery window, const Zones& zones, Resolver resolver,
                                GCancellable* cancellable = nullptr);

// Moves `more` to the end of `events`, and frees its room: whole, where
// `events` has none for it yet.
void append(std::vector<Event>& events, std::vector<Event> more);

}  // namespace tamsa::reader

#endif  // TAMSA_READER_CALENDAR_READER_H_
