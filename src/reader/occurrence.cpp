/*
 * Turns a calendar item that happens once, or a detached occurrence of a series, into at most one
 * event; an item that is not detached but has rules, added dates or excluded dates goes to recur
 * instead. The path runs through single: it places the start in its zone, measures the length,
 * works out both instants and hands them to keep, which drops what lies outside the window. Times
 * have to be placed before they are subtracted. Where a duration is turned into an instant, its
 * days count on the wall clock and its hours as elapsed seconds.
 */
#include "src/reader/occurrence.h"

#include <algorithm>
#include <chrono>
#include <cstddef>

#include "src/base/civil.h"
#include "src/reader/glib.h"
#include "src/reader/records.h"
#include "src/reader/series.h"

namespace tamsa::reader {

namespace {

// The seconds from one placed time to another.
std::int64_t seconds_between(const Zones& zones, const icaltimetype& start,
                             const icaltimetype& end) {
  return placed_seconds(end, zones) - placed_seconds(start, zones);
}

// Moves a time by a duration, in whole days and then seconds on its clock.
void lengthen(icaltimetype& time, const icaldurationtype& duration) {
  // Weeks fold into days, and whole days within the hours, minutes and seconds move over too:
  // PT25H gives 1 day and 3600 seconds. The sign is applied to both parts last, so both move the
  // same way.
  std::int64_t days = static_cast<std::int64_t>(duration.days) + 7 * std::int64_t{duration.weeks};
  std::int64_t seconds =
      std::int64_t{duration.hours} * 3600 + std::int64_t{duration.minutes} * 60 + duration.seconds;
  days += seconds / kDay;
  seconds %= kDay;
  // icaltime_adjust ignores the clock part for a date, so leftover seconds would be lost. PT24H
  // keeps a date a date; PT1H makes it a date-time.
  if (seconds != 0) time.is_date = 0;
  const int sign = duration.is_neg ? -1 : 1;
  icaltime_adjust(&time, sign * static_cast<int>(days), 0, 0, sign * static_cast<int>(seconds));
}

Instant instant_of_property(const CalendarContext& context, ICalProperty* property,
                            const ICalTime* time) {
  return instant_of_property(context, native<icalproperty>(property), *native<icaltimetype>(time));
}

}  // namespace

void single(const CalendarContext& context, ICalComponent* item, Expansion expansion) {
  icalcomponent* own = native<icalcomponent>(item);
  const auto has = [own](icalproperty_kind kind) {
    return icalcomponent_count_properties(own, kind) > 0;
  };
  const bool detached = has(ICAL_RECURRENCEID_PROPERTY);
  // An EXDATE alone can remove the only occurrence, so even that is enough to leave the short
  // path.
  if (!detached && (has(ICAL_EXDATE_PROPERTY) || has(ICAL_EXRULE_PROPERTY) ||
                    has(ICAL_RRULE_PROPERTY) || has(ICAL_RDATE_PROPERTY))) {
    recur(context, own, rules_of(own, context.zones), {}, expansion);
    return;
  }
  // The times as written: the zone that libical would look up for them
  // gives way to the calendar's below.
  icalproperty* dtstart = icalcomponent_get_first_property(own, ICAL_DTSTART_PROPERTY);
  icaltimetype start = dtstart ? icalproperty_get_dtstart(dtstart) : icaltime_null_time();
  if (icaltime_is_null_time(start)) return;
  // length_of subtracts this start as it stands, so it must be placed first.
  place(context, own, start, ICAL_DTSTART_PROPERTY);
  const std::int64_t length = length_of(context, own, start);

  // The end is the start moved by that length on its own clock.
  icaltimetype until = start;
  // The length is never negative, so this is at least 0 and below kDay. A length of 90000 moves
  // the end by 1 day and 3600 seconds.
  const int seconds = static_cast<int>(length % kDay);
  if (seconds != 0) until.is_date = 0;
  icaltime_adjust(&until, static_cast<int>(length / kDay), 0, 0, seconds);

  const Instant from = instant_of_ical(start, context.zones.current_native, context.zones);
  // A DURATION on a date-time is laid out again from the start, because its hours are elapsed
  // time: PT1H from 01:30, on a night when 02:00 jumps to 03:00, ends at 03:30. The maximum keeps
  // a negative duration from ending before the start.
  const Instant to = !has(ICAL_DTEND_PROPERTY) && !start.is_date && has(ICAL_DURATION_PROPERTY)
                         ? std::max(after(context, start, icalcomponent_get_duration(own)), from)
                         : end_of(context, own, until, from);
  // keep may add nothing, and the last event would then belong to another item or not exist.
  // Comparing sizes makes sure that original_start goes to this occurrence.
  const std::size_t kept = expansion.events->size();
  keep(context, own, from, to, start.is_date, expansion);
  if (detached && expansion.events->size() > kept)
    expansion.events->back().original_start = recurrence_id(context, item);
}

std::int64_t length_of(const CalendarContext& context, icalcomponent* own,
                       const icaltimetype& start) {
  icalproperty* dtend = icalcomponent_get_first_property(own, ICAL_DTEND_PROPERTY);
  // Without a DTEND property, libical's getter can still derive an end from a DURATION; the steps
  // below run only when it gives none.
  icaltimetype end = dtend ? icalproperty_get_dtend(dtend) : icalcomponent_get_dtend(own);
  if (icaltime_is_null_time(end)) {
    end = icalcomponent_get_due(own);
    if (icaltime_is_null_time(end)) {
      const icaldurationtype duration = icalcomponent_get_duration(own);
      // A duration of zero counts as null here and falls through to the case without an end.
      if (!icaldurationtype_is_null_duration(duration)) {
        end = start;
        lengthen(end, duration);
      }
    }
    // No end: an instant for a date-time, the day for a date.
    if (icaltime_is_null_time(end)) {
      end = start;
      if (end.is_date) icaltime_adjust(&end, 1, 0, 0, 0);
    }
  } else if (start.is_date && end.is_date && icaltime_compare_date_only(start, end) == 0) {
    // Dates that end on their start day take that day.
    icaltime_adjust(&end, 1, 0, 0, 0);
  }
  // The end is placed in every case, derived or written, so that both sides of the subtraction are
  // in their zones. An end before the start counts as a length of 0.
  place(context, own, end, ICAL_DTEND_PROPERTY);
  return std::max<std::int64_t>(seconds_between(context.zones, start, end), 0);
}

void place(const CalendarContext& context, icalcomponent* item, icaltimetype& time,
           icalproperty_kind kind) {
  icaltimezone* utc = icaltimezone_get_utc_timezone();
  // A zone that libical attached is dropped unless it is UTC, so that the TZID is resolved through
  // calendar_zones alone.
  if (time.zone != utc) icaltime_set_timezone(&time, nullptr);
  if (icaltime_is_utc(time)) return;
  // The current zone goes in first as the default; it stays for a time whose property is missing
  // or whose TZID gives no zone.
  icaltime_set_timezone(&time, context.zones.current_native);
  if (time.is_date) return;
  // For a derived end, the start's zone matters to the length. With a start of 09:00 at UTC+9 and
  // a current zone of UTC, an end of 10:00 left in the current zone would make one hour into ten.
  icalproperty* property = icalcomponent_get_first_property(item, kind);
  // An end made from a duration takes the start's zone.
  if (!property && kind == ICAL_DTEND_PROPERTY)
    property = icalcomponent_get_first_property(item, ICAL_DTSTART_PROPERTY);
  if (!property) return;
  if (icaltimezone* zone = context.calendar_zones.named(property, context.cancellable))
    icaltime_set_timezone(&time, zone);
}

Instant after(const CalendarContext& context, const icaltimetype& start,
              const icaldurationtype& duration) {
  return after(wall_seconds(civil_of(start)), duration,
               WallClock(zone_of(start, context.zones.current_native), context.zones));
}

Instant after(const CalendarContext& context, icalproperty* property, const icaltimetype& start,
              const icaldurationtype& duration) {
  icaltimezone* zone = icaltime_is_utc(start)
                           ? icaltimezone_get_utc_timezone()
                           : context.calendar_zones.named(property, context.cancellable);
  return after(wall_seconds(civil_of(start)), duration,
               WallClock(zone ? zone : context.zones.current_native, context.zones));
}

Instant after(std::int64_t wall, const icaldurationtype& duration, const WallClock& clock) {
  // The days move the wall reading before it becomes an instant, and the seconds are added after.
  // P1DT1H from Saturday 12:00, over a night that skips an hour, reaches Sunday 12:00 and then
  // 13:00, 24 elapsed hours in all.
  const recurrence::Length length = length_of(duration);
  return clock.instant_of(civil_at(wall + length.days * kDay)) +
         std::chrono::seconds(length.seconds);
}

recurrence::Length length_of(const icaldurationtype& duration) {
  // Unlike lengthen, this does not fold hours into days: PT36H stays 0 days and 129600 seconds,
  // and -P1DT2H gives -1 day and -7200 seconds.
  const int sign = duration.is_neg ? -1 : 1;
  return {sign * (std::int64_t{duration.days} + 7 * std::int64_t{duration.weeks}),
          sign * (std::int64_t{duration.hours} * 3600 + std::int64_t{duration.minutes} * 60 +
                  duration.seconds)};
}

Instant instant_of_property(const CalendarContext& context, icalproperty* property,
                            const icaltimetype& time) {
  icaltimezone* zone = context.calendar_zones.named(property, context.cancellable);
  return instant_of_ical(time, zone ? zone : context.zones.current_native, context.zones);
}

Instant recurrence_id(const CalendarContext& context, ICalComponent* detached) {
  // The wrapper getters give new objects, which Ref releases on return.
  const Ref<ICalTime> id(i_cal_component_get_recurrenceid(detached));
  const Ref<ICalProperty> property(
      i_cal_component_get_first_property(detached, I_CAL_RECURRENCEID_PROPERTY));
  return property ? instant_of_property(context, property.get(), id.get())
                  : instant_of_ical(id.get(), context.zones.current, context.zones);
}

Instant end_of(const CalendarContext& context, icalcomponent* item, const icaltimetype& end,
               Instant start) {
  icalproperty* property = icalcomponent_get_first_property(item, ICAL_DTEND_PROPERTY);
  const icaltimetype own = property ? icalproperty_get_dtend(property) : icaltime_null_time();
  // The item's own DTEND counts only if it is of the same kind as `end`, both dates or both
  // date-times. The negations reduce the integer flags to true or false before they are compared.
  if (!icaltime_is_null_time(own) && !own.is_date == !end.is_date)
    return std::max(instant_of_property(context, property, own), start);
  return instant_of_ical(end, context.zones.current_native, context.zones);
}

void keep(const CalendarContext& context, icalcomponent* item, Instant start, Instant end,
          bool all_day, Expansion& expansion) {
  // Only what overlaps the window: it starts before its end and ends
  // after its start.
  if (!(start < context.window.end && end > context.window.start)) return;
  // The shared fields are read only once something is kept, so an item outside the window costs no
  // text reading. They stay for later calls, so one Expansion must serve one item only.
  if (!expansion.fields) {
    Event& fields = expansion.fields.emplace();
    fields.status = status_of(item);
    fields.calendar_item_identifier = text(icalcomponent_get_uid(item));
    fields.title = text(icalcomponent_get_summary(item));
    fields.location = text(icalcomponent_get_location(item));
    if (!expansion.rules->empty()) {
      fields.has_recurrence_rules = true;
      fields.recurrence_rules = *expansion.rules;
    }
  }
  // The times are set on the copy, which leaves the shared fields without any occurrence's times.
  Event& event = expansion.events->emplace_back(*expansion.fields);
  event.is_all_day = all_day;
  event.start_date = start;
  event.end_date = end;
}

}  // namespace tamsa::reader
