#include "src/store/reader/records.h"

#include "src/store/reader/glib.h"
#include "src/store/text.h"

namespace tamsa::reader {

namespace {

std::optional<std::vector<Number>> numbers(const std::vector<short>& values) {
  if (values.empty()) return std::nullopt;
  std::vector<Number> list;
  for (short value : values) list.emplace_back(value);
  return list;
}

// Whether every value lies in [-high, -1] or [1, high].
bool in_range(const std::vector<short>& values, int high) {
  for (short value : values)
    if (value == 0 || value < -high || value > high) return false;
  return true;
}

}  // namespace

bool gregorian(const icalrecurrencetype& recurrence) {
  // iCalendar's values are case-insensitive.
  const char* scale = recurrence.rscale;
  return !scale || !*scale || g_ascii_strcasecmp(scale, "GREGORIAN") == 0;
}

std::optional<RecurrenceRule> rule_of(ICalRecurrence* recurrence, const Zones& zones) {
  if (!gregorian(*native<icalrecurrencetype>(recurrence))) return std::nullopt;
  RecurrenceRule rule;
  switch (i_cal_recurrence_get_freq(recurrence)) {
    case I_CAL_DAILY_RECURRENCE:
      rule.frequency = kFrequencyDaily;
      break;
    case I_CAL_WEEKLY_RECURRENCE:
      rule.frequency = kFrequencyWeekly;
      break;
    case I_CAL_MONTHLY_RECURRENCE:
      rule.frequency = kFrequencyMonthly;
      break;
    case I_CAL_YEARLY_RECURRENCE:
      rule.frequency = kFrequencyYearly;
      break;
    default:
      return std::nullopt;
  }
  if (!by_list(recurrence, I_CAL_BY_SECOND_SIZE, i_cal_recurrence_get_by_second).empty() ||
      !by_list(recurrence, I_CAL_BY_MINUTE_SIZE, i_cal_recurrence_get_by_minute).empty() ||
      !by_list(recurrence, I_CAL_BY_HOUR_SIZE, i_cal_recurrence_get_by_hour).empty() ||
      !by_list(recurrence, I_CAL_BY_WEEKNO_SIZE, i_cal_recurrence_get_by_week_no).empty() ||
      !by_list(recurrence, I_CAL_BY_YEARDAY_SIZE, i_cal_recurrence_get_by_year_day).empty())
    return std::nullopt;

  rule.interval = i_cal_recurrence_get_interval(recurrence);
  const std::vector<short> days =
      by_list(recurrence, I_CAL_BY_DAY_SIZE, i_cal_recurrence_get_by_day);
  const std::vector<short> month_days =
      by_list(recurrence, I_CAL_BY_MONTHDAY_SIZE, i_cal_recurrence_get_by_month_day);
  std::vector<short> months =
      by_list(recurrence, I_CAL_BY_MONTH_SIZE, i_cal_recurrence_get_by_month);
  const std::vector<short> positions =
      by_list(recurrence, I_CAL_BY_SETPOS_SIZE, i_cal_recurrence_get_by_set_pos);
  // libical takes some rules that iCalendar does not allow, and a reader
  // may drop the whole event for one: a place of a weekday in the month or
  // year outside its range or for another frequency, days of the month in a
  // weekly rule, a month past December or a leap one, a position outside
  // the year or with nothing to count.
  std::vector<short> places;
  for (short day : days)
    if (const int place = i_cal_recurrence_day_position(day))
      places.push_back(static_cast<short>(place));
  const bool counted = rule.frequency == kFrequencyMonthly || rule.frequency == kFrequencyYearly;
  if ((!places.empty() && (!counted || !in_range(places, 53))) ||
      (!month_days.empty() && (rule.frequency == kFrequencyWeekly || !in_range(month_days, 31))))
    return std::nullopt;
  for (short& month : months) {
    if (i_cal_recurrence_month_is_leap(month)) return std::nullopt;
    month = static_cast<short>(i_cal_recurrence_month_month(month));
    if (month < 1 || month > 12) return std::nullopt;
  }
  if (!positions.empty() &&
      (!in_range(positions, 366) || (days.empty() && month_days.empty() && months.empty())))
    return std::nullopt;
  if (!days.empty()) {
    std::vector<RecurrenceDayOfWeek> list;
    // libical numbers the weekdays from Sunday = 1, as the store does.
    for (short day : days)
      list.push_back({i_cal_recurrence_day_day_of_week(day), i_cal_recurrence_day_position(day)});
    rule.days_of_the_week = std::move(list);
  }
  rule.days_of_the_month = numbers(month_days);
  rule.months_of_the_year = numbers(months);
  rule.set_positions = numbers(positions);

  const Ref<ICalTime> until(i_cal_recurrence_get_until(recurrence));
  if (until && !i_cal_time_is_null_time(until.get()))
    rule.recurrence_end = RecurrenceEnd{instant_of(until.get(), zones.current, zones), 0};
  else if (i_cal_recurrence_get_count(recurrence) > 0)
    rule.recurrence_end = RecurrenceEnd{std::nullopt, i_cal_recurrence_get_count(recurrence)};
  return rule;
}

std::vector<RecurrenceRule> rules_of(ICalComponent* series, const Zones& zones) {
  std::vector<RecurrenceRule> rules;
  for (Ref<ICalProperty> property(i_cal_component_get_first_property(series, I_CAL_RRULE_PROPERTY));
       property; property.reset(i_cal_component_get_next_property(series, I_CAL_RRULE_PROPERTY))) {
    const Ref<ICalRecurrence> recurrence(i_cal_property_get_rrule(property.get()));
    if (!recurrence) continue;
    if (std::optional<RecurrenceRule> rule = rule_of(recurrence.get(), zones))
      rules.push_back(*rule);
  }
  return rules;
}

std::optional<std::string> text(const char* value) {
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
    default:
      return kStatusNone;
  }
}

bool is_detached(ICalComponent* item) {
  return icalcomponent_get_first_property(native<icalcomponent>(item),
                                          ICAL_RECURRENCEID_PROPERTY) != nullptr;
}

bool recurs(ICalComponent* item) {
  icalcomponent* own = native<icalcomponent>(item);
  return icalcomponent_get_first_property(own, ICAL_RRULE_PROPERTY) ||
         icalcomponent_get_first_property(own, ICAL_RDATE_PROPERTY);
}

}  // namespace tamsa::reader
