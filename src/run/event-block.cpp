#include "src/run/event-block.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "src/ical/echapper.h"
#include "src/ical/lendemain.h"
#include "src/ical/rrule.h"
#include "src/run/formatters.h"
#include "src/run/state.h"

namespace tamsa {
namespace {

// An absent text reads as empty.
std::string_view text_of(const std::optional<std::string>& text) {
  return text ? std::string_view(*text) : std::string_view();
}

void append_line(std::string_view opening, std::string_view value) {
  echapper(value, lignes.next_line(opening));
}

void append_stamp(std::string_view opening, const DateFormatter& formatter, Instant instant) {
  formatter.append_string_from_date(instant, lignes.next_line(opening));
}

}  // namespace

bool append_event_block(const Event& item) {
  if (item.status == kStatusCanceled) return true;
  // The end day comes first: without one no true block can be written, and
  // the run stops with no line of it behind.
  std::optional<Instant> end_day;
  if (item.is_all_day && !(end_day = lendemain(item.start_date, item.end_date))) return false;
  // A window near the end of 9999 may hold an event that ends in 10000,
  // whose stamp would need a fifth digit: that is no date either. The
  // current zone's new year is within a day of Paris's.
  if (item.is_all_day ? *end_day > kYear10000InParis - std::chrono::days(2) &&
                            !(*end_day < TimeZone::current().first_instant_of({10000, 1, 1}))
                      : !(item.start_date < kYear10000InParis && item.end_date < kYear10000InParis))
    return false;

  lignes.push_back("BEGIN:VEVENT");
  append_line("UID:", text_of(item.calendar_item_identifier));
  // The line stays without a title: SUMMARY is there in every block.
  append_line("SUMMARY:", text_of(item.title));
  if (item.is_all_day) {
    append_stamp("DTSTART;VALUE=DATE:", jour, item.start_date);
    append_stamp("DTEND;VALUE=DATE:", jour, *end_day);
  } else {
    // Paris wall-clock time whatever zone the event was made in.
    append_stamp("DTSTART;TZID=Europe/Paris:", heure, item.start_date);
    append_stamp("DTEND;TZID=Europe/Paris:", heure, item.end_date);
  }
  if (item.has_recurrence_rules && item.recurrence_rules && !item.recurrence_rules->empty())
    rrule(item.recurrence_rules->front(), item.is_all_day, jour, utc, lignes.next_line({}));
  if (item.location && !item.location->empty()) append_line("LOCATION:", *item.location);
  lignes.next_line("END:VEVENT");
  return true;
}

}  // namespace tamsa
