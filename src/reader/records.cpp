/*
 * Translates the recurrence rules, text and status of libical components into the program's own
 * types. Each RRULE and EXRULE that rules_of finds passes through rule_for_reading, which gives
 * the form that occurrences are computed from, or nothing if it cannot be expressed. An RRULE that
 * is accepted also goes to record_of for the form that events carry. That second step is stricter,
 * so a rule can produce occurrences and yet be absent from the records.
 */
#include "src/reader/records.h"

#include "src/base/text.h"
#include "src/reader/glib.h"

namespace tamsa::reader {

namespace {

std::optional<std::vector<Number>> numbers(const std::vector<int>& values) {
  // An empty list becomes no value, so a part that the rule lacks is left unset in the record.
  if (values.empty()) return std::nullopt;
  std::vector<Number> list;
  for (int value : values) list.emplace_back(value);
  return list;
}

// A list of a libical rule, which ends at its first unused slot.
template <size_t Size>
std::vector<int> listed(const short (&values)[Size]) {
  std::vector<int> list;
  for (short value : values) {
    // A list that fills its array has no end mark, so the loop is also bounded by the array's
    // size.
    if (value == ICAL_RECURRENCE_ARRAY_MAX) break;
    list.push_back(value);
  }
  return list;
}

// libical numbers the weekdays from Sunday = 1, the reading from Monday = 0.
int weekday(int day) { return (day + 5) % 7; }

// The instant an UNTIL names, as the document writes it: a date from its
// first instant in the current zone, a floating time in that zone.
Instant until_instant(const recurrence::Until& until, const Zones& zones) {
  switch (until.form) {
    case recurrence::Until::Form::date:
      return zones.local.first_instant_of(until.time);
    case recurrence::Until::Form::utc:
      // A UTC limit names the same instant whatever the current zone is.
      return WallClock(icaltimezone_get_utc_timezone(), zones).instant_of(until.time);
    case recurrence::Until::Form::local:
      break;
  }
  return WallClock(nullptr, zones).instant_of(until.time);
}

}  // namespace

std::optional<recurrence::Rule> rule_for_reading(const icalrecurrencetype& recurrence) {
  using recurrence::Frequency;
  recurrence::Rule rule;
  // libical lists the frequencies in the reading's order, SECONDLY first.
  static_assert(ICAL_SECONDLY_RECURRENCE == 0 && ICAL_YEARLY_RECURRENCE == 6 &&
                static_cast<int>(Frequency::secondly) == 0 &&
                static_cast<int>(Frequency::yearly) == 6);
  // The range is checked before the cast, because libical's value for no recurrence lies past
  // YEARLY and would become a Frequency that does not exist.
  if (recurrence.freq < ICAL_SECONDLY_RECURRENCE || recurrence.freq > ICAL_YEARLY_RECURRENCE)
    return std::nullopt;
  rule.frequency = static_cast<Frequency>(recurrence.freq);
  // iCalendar's values are case-insensitive.
  const char* scale = recurrence.rscale;
  // A missing or empty RSCALE means Gregorian. Under another calendar the month and day numbers
  // would mean other dates, so the rule is refused whole.
  if (scale && *scale && g_ascii_strcasecmp(scale, "GREGORIAN") != 0) return std::nullopt;
  rule.interval = recurrence.interval;
  // A count of 0 means that the rule has no COUNT, so the optional stays empty rather than
  // limiting the series to nothing.
  if (recurrence.count > 0) rule.count = recurrence.count;
  const icaltimetype& until = recurrence.until;
  if (!icaltime_is_null_time(until)) {
    using Form = recurrence::Until::Form;
    // The form is kept beside the clock fields because they alone do not name an instant;
    // until_instant needs it to choose the zone.
    rule.until = recurrence::Until{civil_of(until), until.is_date            ? Form::date
                                                    : icaltime_is_utc(until) ? Form::utc
                                                                             : Form::local};
  }
  // Without this check, libical's 0 for no weekday would come out of weekday as 5, a Saturday.
  // Monday, 2, becomes 0 and Sunday, 1, becomes 6.
  if (recurrence.week_start != ICAL_NO_WEEKDAY) rule.week_start = weekday(recurrence.week_start);
  rule.by_second = listed(recurrence.by_second);
  rule.by_minute = listed(recurrence.by_minute);
  rule.by_hour = listed(recurrence.by_hour);
  // libical packs a place and a weekday into one number: 2TU splits into position 2 and weekday 3,
  // which becomes 1 here. A plain TU has position 0.
  for (int day : listed(recurrence.by_day))
    rule.by_day.push_back({icalrecurrencetype_day_position(static_cast<short>(day)),
                           weekday(icalrecurrencetype_day_day_of_week(static_cast<short>(day)))});
  rule.by_month_day = listed(recurrence.by_month_day);
  rule.by_year_day = listed(recurrence.by_year_day);
  rule.by_week_no = listed(recurrence.by_week_no);
  for (int month : listed(recurrence.by_month)) {
    // The leap mark has to be tested on the packed value, since icalrecurrencetype_month_month
    // strips it and a leap month would pass for an ordinary one.
    if (icalrecurrencetype_month_is_leap(static_cast<short>(month))) return std::nullopt;
    rule.by_month.push_back(icalrecurrencetype_month_month(static_cast<short>(month)));
  }
  rule.by_set_pos = listed(recurrence.by_set_pos);
  return rule;
}

std::optional<RecurrenceRule> record_of(const recurrence::Rule& rule, const Zones& zones) {
  using recurrence::Frequency;
  RecurrenceRule record;
  switch (rule.frequency) {
    case Frequency::daily:
      record.frequency = kFrequencyDaily;
      break;
    case Frequency::weekly:
      record.frequency = kFrequencyWeekly;
      break;
    case Frequency::monthly:
      record.frequency = kFrequencyMonthly;
      break;
    case Frequency::yearly:
      record.frequency = kFrequencyYearly;
      break;
    // Frequencies shorter than a day end here: they have no record, though rule_for_reading
    // accepts them.
    default:
      return std::nullopt;
  }
  // A record that left these parts out would describe other occurrences than the rule does, so
  // none is made.
  if (!rule.by_second.empty() || !rule.by_minute.empty() || !rule.by_hour.empty() ||
      !rule.by_week_no.empty() || !rule.by_year_day.empty())
    return std::nullopt;
  // The reading takes some rules that iCalendar does not allow, and a reader
  // may drop the whole event for one: a place of a weekday for a frequency
  // that has no month or year to count in, days of the month in a weekly
  // rule, a position with nothing to count.
  const bool counted = rule.frequency == Frequency::monthly || rule.frequency == Frequency::yearly;
  // FREQ=WEEKLY;BYDAY=2TU stops here, while the same BYDAY under MONTHLY passes. Position 0, a
  // plain weekday, is fine for any frequency that got this far.
  for (const recurrence::WeekdayNum& day : rule.by_day)
    if (day.position != 0 && !counted) return std::nullopt;
  if ((!rule.by_month_day.empty() && rule.frequency == Frequency::weekly) ||
      (!rule.by_set_pos.empty() && rule.by_day.empty() && rule.by_month_day.empty() &&
       rule.by_month.empty()))
    return std::nullopt;

  record.interval = rule.interval;
  // Monday goes from 0 to 2 and Sunday from 6 to 1; the position is carried over unchanged.
  if (!rule.by_day.empty()) {
    std::vector<RecurrenceDayOfWeek> list;
    // The store numbers the weekdays from Sunday = 1.
    for (const recurrence::WeekdayNum& day : rule.by_day)
      list.push_back({(day.weekday + 1) % 7 + 1, day.position});
    record.days_of_the_week = std::move(list);
  }
  record.days_of_the_month = numbers(rule.by_month_day);
  record.months_of_the_year = numbers(rule.by_month);
  record.set_positions = numbers(rule.by_set_pos);
  // UNTIL wins if a rule has both limits. A rule with neither leaves recurrence_end unset, and so
  // has no end.
  if (rule.until)
    record.recurrence_end = RecurrenceEnd{until_instant(*rule.until, zones), 0};
  else if (rule.count)
    record.recurrence_end = RecurrenceEnd{std::nullopt, *rule.count};
  return record;
}

SeriesRules rules_of(icalcomponent* series, const Zones& zones) {
  icalproperty* dtstart = icalcomponent_get_first_property(series, ICAL_DTSTART_PROPERTY);
  // A series without a DTSTART counts as not dated.
  const bool dated = dtstart && icalproperty_get_dtstart(dtstart).is_date;
  SeriesRules rules;
  const auto read = [&](icalproperty_kind kind, auto get, std::vector<recurrence::Rule>& into) {
    // libical keeps the position of this walk inside the component, so nothing in the loop may
    // start another property walk on `series`.
    for (icalproperty* property = icalcomponent_get_first_property(series, kind); property;
         property = icalcomponent_get_next_property(series, kind)) {
      std::optional<recurrence::Rule> rule = rule_for_reading(get(property));
      // A rule that cannot be read is skipped by itself; the others of the item still count.
      if (!rule || !recurrence::readable(*rule, dated)) continue;
      // Only RRULEs leave records, since an EXRULE describes what is taken away. The record is
      // made before the rule is moved from below, and a rule without one still joins the list.
      if (kind == ICAL_RRULE_PROPERTY)
        if (std::optional<RecurrenceRule> record = record_of(*rule, zones))
          rules.records.push_back(*record);
      into.push_back(std::move(*rule));
    }
  };
  read(ICAL_RRULE_PROPERTY, icalproperty_get_rrule, rules.rules);
  read(ICAL_EXRULE_PROPERTY, icalproperty_get_exrule, rules.exclusion_rules);
  return rules;
}

std::optional<std::string> text(const char* value) {
  // A missing property gives no value, while an empty one still goes through normalized_text.
  if (!value) return std::nullopt;
  return normalized_text(value);
}

std::int64_t status_of(icalcomponent* item) {
  switch (icalcomponent_get_status(item)) {
    case ICAL_STATUS_CONFIRMED:
      return kStatusConfirmed;
    case ICAL_STATUS_TENTATIVE:
      return kStatusTentative;
    case ICAL_STATUS_CANCELLED:
      return kStatusCanceled;
    // A missing status and those that iCalendar defines for tasks or journals alone all come out
    // as none.
    default:
      return kStatusNone;
  }
}

bool is_detached(ICalComponent* item) {
  // This lookup resets the component's property walk, so it must not be called in the middle of
  // one.
  return icalcomponent_get_first_property(native<icalcomponent>(item),
                                          ICAL_RECURRENCEID_PROPERTY) != nullptr;
}

bool recurs(ICalComponent* item) {
  icalcomponent* own = native<icalcomponent>(item);
  // Exclusions do not count here, because they add no occurrence: an item with only an EXDATE
  // gives false, even though single passes it to recur.
  return icalcomponent_get_first_property(own, ICAL_RRULE_PROPERTY) ||
         icalcomponent_get_first_property(own, ICAL_RDATE_PROPERTY);
}

}  // namespace tamsa::reader
