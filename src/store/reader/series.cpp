#include "src/store/reader/series.h"

#include <cstdint>

#include "src/store/fast-dates.h"
#include "src/store/reader/records.h"
#include "src/store/reader/zones.h"

namespace tamsa::reader {

namespace {

// A list of a libical rule, which ends at its first unused slot.
template <size_t Size>
std::vector<int> listed(const short (&values)[Size]) {
  std::vector<int> list;
  for (short value : values) {
    if (value == ICAL_RECURRENCE_ARRAY_MAX) break;
    list.push_back(value);
  }
  return list;
}

// libical numbers the weekdays from Sunday = 1, the reading from Monday = 0.
int weekday(int day) { return (day + 5) % 7; }

// How long each occurrence of a series lasts. From a DTEND, the exact time
// between the start and the end, each placed, so that every member of the
// set lasts the same; for dates, the days between them, a date that ends on
// its start day taking that day. From a DURATION, its days on the wall
// clock, then its exact time. Without either, a date's day or a time's
// instant.
recurrence::Length length_of_series(const CalendarContext& context, icalcomponent* item,
                                    const icaltimetype& start) {
  icalproperty* dtend = icalcomponent_get_first_property(item, ICAL_DTEND_PROPERTY);
  icaltimetype end = dtend ? icalproperty_get_dtend(dtend) : icaltime_null_time();
  if (!icaltime_is_null_time(end)) {
    if (start.is_date && end.is_date) {
      const std::int64_t days = days_from_civil(end.year, end.month, end.day) -
                                days_from_civil(start.year, start.month, start.day);
      return {days == 0 ? 1 : days, 0};
    }
    place(context, item, end, ICAL_DTEND_PROPERTY);
    const Zones& zones = context.zones;
    return {0, to_seconds(instant_of(end, zones.current_native, zones)) -
                   to_seconds(instant_of(start, zones.current_native, zones))};
  }
  if (icalcomponent_count_properties(item, ICAL_DURATION_PROPERTY) > 0)
    return length_of(icalcomponent_get_duration(item));
  return {start.is_date ? 1 : 0, 0};
}

template <typename Read>
void each(icalcomponent* item, icalproperty_kind kind, const Read& read) {
  for (icalproperty* property = icalcomponent_get_first_property(item, kind); property;
       property = icalcomponent_get_next_property(item, kind))
    read(property);
}

}  // namespace

std::optional<recurrence::Rule> rule_for_reading(const icalrecurrencetype& recurrence) {
  using recurrence::Frequency;
  recurrence::Rule rule;
  // libical lists the frequencies in the reading's order, SECONDLY first.
  static_assert(ICAL_SECONDLY_RECURRENCE == 0 && ICAL_YEARLY_RECURRENCE == 6 &&
                static_cast<int>(Frequency::secondly) == 0 &&
                static_cast<int>(Frequency::yearly) == 6);
  if (recurrence.freq < ICAL_SECONDLY_RECURRENCE || recurrence.freq > ICAL_YEARLY_RECURRENCE)
    return std::nullopt;
  rule.frequency = static_cast<Frequency>(recurrence.freq);
  if (!gregorian(recurrence)) return std::nullopt;
  rule.interval = recurrence.interval;
  if (recurrence.count > 0) rule.count = recurrence.count;
  const icaltimetype& until = recurrence.until;
  if (!icaltime_is_null_time(until)) {
    using Form = recurrence::Until::Form;
    rule.until = recurrence::Until{civil_of(until), until.is_date            ? Form::date
                                                    : icaltime_is_utc(until) ? Form::utc
                                                                             : Form::local};
  }
  if (recurrence.week_start != ICAL_NO_WEEKDAY) rule.week_start = weekday(recurrence.week_start);
  rule.by_second = listed(recurrence.by_second);
  rule.by_minute = listed(recurrence.by_minute);
  rule.by_hour = listed(recurrence.by_hour);
  for (int day : listed(recurrence.by_day))
    rule.by_day.push_back({icalrecurrencetype_day_position(static_cast<short>(day)),
                           weekday(icalrecurrencetype_day_day_of_week(static_cast<short>(day)))});
  rule.by_month_day = listed(recurrence.by_month_day);
  rule.by_year_day = listed(recurrence.by_year_day);
  rule.by_week_no = listed(recurrence.by_week_no);
  for (int month : listed(recurrence.by_month))
    rule.by_month.push_back(icalrecurrencetype_month_month(static_cast<short>(month)));
  rule.by_set_pos = listed(recurrence.by_set_pos);
  return rule;
}

void recur(const CalendarContext& context, icalcomponent* item,
           const std::vector<Instant>& replaced, Expansion& expansion) {
  icalproperty* dtstart = icalcomponent_get_first_property(item, ICAL_DTSTART_PROPERTY);
  icaltimetype start = dtstart ? icalproperty_get_dtstart(dtstart) : icaltime_null_time();
  // Without a start there is no first occurrence to begin the set with.
  if (icaltime_is_null_time(start)) return;
  place(context, item, start, ICAL_DTSTART_PROPERTY);
  const Zones& zones = context.zones;
  // A date's zone is the current one.
  const WallClock clock(zone_of(start, zones.current_native), zones);
  recurrence::Series series{civil_of(start), start.is_date != 0};
  series.offset_at = [&clock](Instant at) { return clock.offset_at(at); };
  series.length = length_of_series(context, item, start);
  each(item, ICAL_RRULE_PROPERTY, [&](icalproperty* property) {
    if (auto rule = rule_for_reading(icalproperty_get_rrule(property)))
      series.rules.push_back(*rule);
  });
  each(item, ICAL_EXRULE_PROPERTY, [&](icalproperty* property) {
    if (auto rule = rule_for_reading(icalproperty_get_exrule(property)))
      series.exclusion_rules.push_back(*rule);
  });
  each(item, ICAL_RDATE_PROPERTY, [&](icalproperty* property) {
    const icaldatetimeperiodtype value = icalproperty_get_rdate(property);
    const icalperiodtype& period = value.period;
    if (icalperiodtype_is_null_period(period)) {
      if (!icaltime_is_null_time(value.time))
        series.added.push_back({instant_of_property(context, property, value.time), std::nullopt});
      return;
    }
    const Instant begins = instant_of_property(context, property, period.start);
    series.added.push_back({begins, icaltime_is_null_time(period.end)
                                        ? after(context, property, period.start, period.duration)
                                        : instant_of_property(context, property, period.end)});
  });
  each(item, ICAL_EXDATE_PROPERTY, [&](icalproperty* property) {
    const icaltimetype date = icalproperty_get_exdate(property);
    if (icaltime_is_null_time(date)) return;
    // A date, or any exclusion of a series of dates, names a day.
    if (date.is_date || series.dated) {
      series.excluded_days.push_back(civil_of(date));
      return;
    }
    // A time without a zone is on the series' own clock.
    icaltimezone* zone = icaltime_is_utc(date)
                             ? icaltimezone_get_utc_timezone()
                             : context.calendar_zones.named(property, context.cancellable);
    series.excluded.push_back(zone ? WallClock(zone, zones).instant_of(civil_of(date))
                                   : clock.instant_of(civil_of(date)));
  });
  series.replaced = replaced;
  for (const recurrence::Occurrence& occurrence :
       recurrence::occurrences(series, context.window.start, context.window.end))
    keep(context, item, occurrence.start, occurrence.end, series.dated, expansion);
}

}  // namespace tamsa::reader
