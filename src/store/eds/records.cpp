#include "src/store/eds/records.h"

#include "src/store/text.h"

namespace tamsa::eds {

namespace {

std::optional<std::vector<Number>> numbers(const std::vector<short>& values) {
  if (values.empty()) return std::nullopt;
  std::vector<Number> list;
  for (short value : values) list.emplace_back(value);
  return list;
}

}  // namespace

std::optional<RecurrenceRule> rule_of(ICalRecurrence* recurrence, const Zones& zones) {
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
  if (!days.empty()) {
    std::vector<RecurrenceDayOfWeek> list;
    // libical numbers the weekdays from Sunday = 1, as the store does.
    for (short day : days)
      list.push_back({i_cal_recurrence_day_day_of_week(day), i_cal_recurrence_day_position(day)});
    rule.days_of_the_week = std::move(list);
  }
  rule.days_of_the_month =
      numbers(by_list(recurrence, I_CAL_BY_MONTHDAY_SIZE, i_cal_recurrence_get_by_month_day));
  std::vector<short> months =
      by_list(recurrence, I_CAL_BY_MONTH_SIZE, i_cal_recurrence_get_by_month);
  for (short& month : months) month = static_cast<short>(i_cal_recurrence_month_month(month));
  rule.months_of_the_year = numbers(months);
  rule.set_positions =
      numbers(by_list(recurrence, I_CAL_BY_SETPOS_SIZE, i_cal_recurrence_get_by_set_pos));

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

}  // namespace tamsa::eds
