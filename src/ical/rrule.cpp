#include "src/ical/rrule.h"

#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "src/base/text.h"

namespace tamsa {
namespace {

std::string_view frequency_name(std::int64_t frequency) {
  switch (frequency) {
    case kFrequencyWeekly:
      return "WEEKLY";
    case kFrequencyMonthly:
      return "MONTHLY";
    case kFrequencyYearly:
      return "YEARLY";
    default:
      // Daily, and any value the store may add later.
      return "DAILY";
  }
}

// Indexed by the store's day of the week minus one: 1 is Sunday.
constexpr std::array<std::string_view, 7> kWeekdayCodes = {"SU", "MO", "TU", "WE",
                                                           "TH", "FR", "SA"};

// ";BYDAY=MO,-1FR"; nothing when no entry has a day of the week it can name.
void append_days(const std::optional<std::vector<RecurrenceDayOfWeek>>& days, TextBuffer& line) {
  if (!days) return;
  const size_t before = line.size();
  line += ";BYDAY=";
  const size_t first = line.size();
  for (const RecurrenceDayOfWeek& day : *days) {
    // A day with no code would make the whole rule unreadable; it is left out.
    if (day.day_of_the_week < 1 || day.day_of_the_week > 7) continue;
    if (line.size() > first) line += ',';
    if (day.week_number != 0) line += decimal_text(day.week_number);
    line += kWeekdayCodes[static_cast<size_t>(day.day_of_the_week - 1)];
  }
  if (line.size() == first) line.truncate(before);
}

// ";PREFIX=1,-1"; nothing for an absent or empty list.
void append_numbers(std::string_view prefix, const std::optional<std::vector<Number>>& numbers,
                    TextBuffer& line) {
  if (!numbers || numbers->empty()) return;
  line += prefix;
  for (size_t i = 0; i < numbers->size(); ++i) {
    if (i > 0) line += ',';
    line += (*numbers)[i].description();
  }
}

}  // namespace

void rrule(const RecurrenceRule& rule, bool journee, const DateFormatter& jour,
           const DateFormatter& utc, TextBuffer& line) {
  line += "RRULE:FREQ=";
  line += frequency_name(rule.frequency);
  if (rule.interval > 1) {
    line += ";INTERVAL=";
    line += decimal_text(rule.interval);
  }
  append_days(rule.days_of_the_week, line);
  append_numbers(";BYMONTHDAY=", rule.days_of_the_month, line);
  append_numbers(";BYMONTH=", rule.months_of_the_year, line);
  append_numbers(";BYSETPOS=", rule.set_positions, line);
  if (const std::optional<RecurrenceEnd>& end = rule.recurrence_end) {
    // An end date wins over a count. An all-day event ends on a date, a
    // timed one at a UTC date-time; the instant goes in as the store gave it.
    if (end->end_date) {
      line += ";UNTIL=";
      (journee ? jour : utc).append_string_from_date(*end->end_date, line);
    } else if (end->occurrence_count > 0) {
      line += ";COUNT=";
      line += decimal_text(end->occurrence_count);
    }
  }
}

std::string rrule(const RecurrenceRule& rule, bool journee, const DateFormatter& jour,
                  const DateFormatter& utc) {
  TextBuffer line;
  rrule(rule, journee, jour, utc, line);
  return std::string(line.view());
}

}  // namespace tamsa
