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

// ";BYDAY=MO,-1FR"; nothing when no entry has a day of the week it can name.
void par_jour(const std::optional<std::vector<RecurrenceDayOfWeek>>& days, TextBuffer& ligne) {
  if (!days) return;
  const size_t avant = ligne.size();
  ligne += ";BYDAY=";
  const size_t premier = ligne.size();
  for (const RecurrenceDayOfWeek& day : *days) {
    // A day with no code would make the whole rule unreadable; it is left out.
    if (day.day_of_the_week < 1 || day.day_of_the_week > 7) continue;
    if (ligne.size() > premier) ligne += ',';
    if (day.week_number != 0) ligne += decimal_text(day.week_number);
    ligne += kJours[static_cast<size_t>(day.day_of_the_week - 1)];
  }
  if (ligne.size() == premier) ligne.truncate(avant);
}

// ";PREFIX=1,-1"; nothing for an absent or empty list.
void par_nombres(std::string_view prefix, const std::optional<std::vector<Number>>& numbers,
                 TextBuffer& ligne) {
  if (!numbers || numbers->empty()) return;
  ligne += prefix;
  for (size_t i = 0; i < numbers->size(); ++i) {
    if (i > 0) ligne += ',';
    ligne += (*numbers)[i].description();
  }
}

}  // namespace

void rrule(const RecurrenceRule& regle, bool journee, const DateFormatter& jour,
           const DateFormatter& utc, TextBuffer& ligne) {
  ligne += "RRULE:FREQ=";
  ligne += frequence(regle.frequency);
  if (regle.interval > 1) {
    ligne += ";INTERVAL=";
    ligne += decimal_text(regle.interval);
  }
  par_jour(regle.days_of_the_week, ligne);
  par_nombres(";BYMONTHDAY=", regle.days_of_the_month, ligne);
  par_nombres(";BYMONTH=", regle.months_of_the_year, ligne);
  par_nombres(";BYSETPOS=", regle.set_positions, ligne);
  if (const std::optional<RecurrenceEnd>& fin = regle.recurrence_end) {
    // An end date wins over a count. An all-day event ends on a date, a
    // timed one at a UTC date-time; the instant goes in as the store gave it.
    if (fin->end_date) {
      ligne += ";UNTIL=";
      (journee ? jour : utc).append_string_from_date(*fin->end_date, ligne);
    } else if (fin->occurrence_count > 0) {
      ligne += ";COUNT=";
      ligne += decimal_text(fin->occurrence_count);
    }
  }
}

std::string rrule(const RecurrenceRule& regle, bool journee, const DateFormatter& jour,
                  const DateFormatter& utc) {
  TextBuffer ligne;
  rrule(regle, journee, jour, utc, ligne);
  return std::string(ligne.view());
}

}  // namespace tamsa
