// One occurrence of an item: its times placed in their zones, its end and
// length read, and the event it becomes when it overlaps the window.
#ifndef TAMSA_READER_OCCURRENCE_H_
#define TAMSA_READER_OCCURRENCE_H_

#include <libical-glib/libical-glib.h>
#include <libical/ical.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "src/base/dates.h"
#include "src/reader/zones.h"
#include "src/recurrence/recurrence.h"
#include "src/store/store.h"

namespace tamsa::reader {

// What the occurrences of one calendar's items are read with: the window,
// the zones of the reading and the calendar's own, and what calls the
// reading off.
struct CalendarContext {
  EventQuery window;
  const Zones& zones;
  CalendarZones& calendar_zones;
  GCancellable* cancellable;
};

// What the occurrences of one item are read with and added to.
struct Expansion {
  const std::vector<RecurrenceRule>* rules;  // the series', on every occurrence
  std::vector<Event>* events;
  // What every occurrence shares, read once at the first one kept.
  std::optional<Event> fields;
};

// The one occurrence of an item that has no rules, or of a detached one:
// most of a calendar is such items. A detached occurrence is that one
// occurrence, whatever rules or dates it carries of its own. An item that
// is not detached and has dates added or excluded is read as a series.
void single(const CalendarContext& context, ICalComponent* item, Expansion expansion);

// The seconds that each occurrence of an item without rules lasts: from
// its start, placed by libical, to its end, its due date, its start moved
// by its duration, or else its start (the day, for a date), placed in
// turn; never less than none.
std::int64_t length_of(const CalendarContext& context, icalcomponent* own,
                       const icaltimetype& start);

// A duration's days and weeks, which are days of the wall clock, and its
// hours, minutes and seconds, which are exact: across a clock change it
// lasts what it says.
recurrence::Length length_of(const icaldurationtype& duration);

// Gives a time of `item` the zone it is read in: UTC for a "Z" time, the
// zone its TZID names, else the current one.
void place(const CalendarContext& context, icalcomponent* item, icaltimetype& time,
           icalproperty_kind kind);

// The instant of a date-time property of an item, its TZID resolved
// through the calendar: the service hands items over without the zones
// they name.
Instant instant_of_property(const CalendarContext& context, icalproperty* property,
                            const icaltimetype& time);

// The instant a duration after a placed date-time, laid as length_of
// reads the duration.
Instant after(const CalendarContext& context, const icaltimetype& start,
              const icaldurationtype& duration);

// The same for a time of a property, in the zone that its TZID names.
Instant after(const CalendarContext& context, icalproperty* property, const icaltimetype& start,
              const icaldurationtype& duration);

// The same for a wall-clock time, in seconds from 1970, on `clock`.
Instant after(std::int64_t wall, const icaldurationtype& duration, const WallClock& clock);

// The original start that a detached occurrence's RECURRENCE-ID names.
Instant recurrence_id(const CalendarContext& context, ICalComponent* detached);

// libecal derives an end from its own reading of both times, which in an
// hour that the clock skips or repeats is not iCalendar's (an end in a
// skipped hour comes back equal to the start): a single item or a detached
// occurrence, even one with rules of its own, ends at its own DTEND, or at
// its start if that is earlier; without one, at `end`, its start moved by
// its length.
Instant end_of(const CalendarContext& context, icalcomponent* item, const icaltimetype& end,
               Instant start);

// Adds the occurrence [start, end) of `item` to the expansion's events
// if it overlaps the window.
void keep(const CalendarContext& context, icalcomponent* item, Instant start, Instant end,
          bool all_day, Expansion& expansion);

}  // namespace tamsa::reader

#endif  // TAMSA_READER_OCCURRENCE_H_
