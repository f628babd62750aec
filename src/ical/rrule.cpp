#include "src/ical/rrule.h"

#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "src/store/text.h"

namespace tamsa {
namespace {

std::string_view frequence(std::int64_t frequency) {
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
constexpr std::array<std::string_view, 7> kJours = {"SU", "MO", "TU", "WE", "TH", "FR", "SA"};

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
  std::string text;
  for (const std::string& part : parts) {
    if (!text.empty()) text += separator;
    text += part;
  }
  return text;
}

// "BYDAY=MO,-1FR"; nothing when no entry has a day of the week it can name.
std::optional<std::string> par_jour(const std::optional<std::vector<RecurrenceDayOfWeek>>& days) {
  if (!days) return std::nullopt;
  std::vector<std::string> rendered;
  for (const RecurrenceDayOfWeek& day : *days) {
    // A day with no code would make the whole rule unreadable; it is left out.
    if (day.day_of_the_week < 1 || day.day_of_the_week > 7) continue;
    std::string entry = day.week_number != 0 ? decimal_text(day.week_number) : std::string();
    entry += kJours[static_cast<size_t>(day.day_of_the_week - 1)];
    rendered.push_back(std::move(entry));
  }
  if (rendered.empty()) return std::nullopt;
  return "BYDAY=" + joined(rendered, ",");
}

// "PREFIX=1,-1"; nothing for an absent or empty list.
std::optional<std::string> par_nombres(std::string_view prefix,
                                       const std::optional<std::vector<Number>>& numbers) {
  if (!numbers || numbers->empty()) return std::nullopt;
  std::vector<std::string> rendered;
  for (const Number& number : *numbers) rendered.push_back(number.description());
  return std::string(prefix) + joined(rendered, ",");
}

}  // namespace

std::string rrule(const RecurrenceRule& regle, bool journee, const DateFormatter& jour,
                  const DateFormatter& utc) {
  std::vector<std::string> parts;
  parts.push_back("FREQ=" + std::string(frequence(regle.frequency)));
  if (regle.interval > 1) parts.push_back("INTERVAL=" + decimal_text(regle.interval));
  for (std::optional<std::string> part :
       {par_jour(regle.days_of_the_week), par_nombres("BYMONTHDAY=", regle.days_of_the_month),
        par_nombres("BYMONTH=", regle.months_of_the_year),
        par_nombres("BYSETPOS=", regle.set_positions)}) {
    if (part) parts.push_back(std::move(*part));
  }
  if (const std::optional<RecurrenceEnd>& fin = regle.recurrence_end) {
    // An end date wins over a count. An all-day event ends on a date, a
    // timed one at a UTC date-time; the instant goes in as the store gave it.
    if (fin->end_date)
      parts.push_back("UNTIL=" + (journee ? jour : utc).string_from_date(*fin->end_date));
    else if (fin->occurrence_count > 0)
      parts.push_back("COUNT=" + decimal_text(fin->occurrence_count));
  }
  return "RRULE:" + joined(parts, ";");
}

}  // namespace tamsa
