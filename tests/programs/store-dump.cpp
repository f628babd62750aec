// Prints what the Evolution Data Server store gives for the next 90 days, one
// record a line, so that the tests can check the records themselves and not
// only the document made of them. Exit status: 0 read, 1 refused, 2 failed (and why,
// on standard error).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <semaphore>
#include <string>
#include <vector>

#include "src/base/dates.h"
#include "src/store/module.h"
#include "src/store/store.h"

namespace {

std::string seconds(tamsa::Instant instant) {
  return std::to_string(
      static_cast<std::int64_t>(std::floor(instant.time_since_epoch().count() / 1000)));
}

std::string numbers(const char* name, const std::optional<std::vector<tamsa::Number>>& list) {
  if (!list) return "";
  std::string text = std::string(" ") + name + "=";
  for (size_t i = 0; i < list->size(); ++i) {
    if (i) text += ',';
    text += (*list)[i].description();
  }
  return text;
}

std::string rule_text(const tamsa::RecurrenceRule& rule) {
  std::string text =
      "freq=" + std::to_string(rule.frequency) + " interval=" + std::to_string(rule.interval);
  if (rule.days_of_the_week) {
    text += " days=";
    for (size_t i = 0; i < rule.days_of_the_week->size(); ++i) {
      const tamsa::RecurrenceDayOfWeek& day = (*rule.days_of_the_week)[i];
      if (i) text += ',';
      text += std::to_string(day.week_number) + ":" + std::to_string(day.day_of_the_week);
    }
  }
  text += numbers("monthdays", rule.days_of_the_month);
  text += numbers("months", rule.months_of_the_year);
  text += numbers("positions", rule.set_positions);
  if (rule.recurrence_end) {
    if (rule.recurrence_end->end_date)
      text += " until=" + seconds(*rule.recurrence_end->end_date);
    else
      text += " count=" + std::to_string(rule.recurrence_end->occurrence_count);
  }
  return text;
}

}  // namespace

int main() {
  // The store module of this build, linked in: the store itself, whatever
  // the session runs.
  std::unique_ptr<tamsa::Store> store = tamsa_store_module()->create();
  std::binary_semaphore answered(0);
  bool granted = false;
  store->request_full_access_to_events([&](bool yes, const std::optional<std::string>&) {
    granted = yes;
    answered.release();
  });
  answered.acquire();
  if (!granted) return 1;

  const tamsa::Instant start = tamsa::current_instant();
  const tamsa::Instant end = *tamsa::Calendar::current().adding_days(start, 90);
  const tamsa::Matches matches = store->events_matching(store->predicate_for_events(start, end));
  if (matches.error) {
    std::fprintf(stderr, "%s\n", matches.error->c_str());
    return 2;
  }
  for (const tamsa::Event& event : matches.events.value_or(std::vector<tamsa::Event>{})) {
    std::string line = event.calendar_item_identifier.value_or("<none>") + "|" +
                       event.title.value_or("<none>") + "|" + event.location.value_or("<none>") +
                       "|status=" + std::to_string(event.status) + "|" +
                       (event.is_all_day ? "day" : "time") + "|" + seconds(event.start_date) + "|" +
                       seconds(event.end_date) + "|";
    if (!event.has_recurrence_rules) line += "-";
    for (const tamsa::RecurrenceRule& rule :
         event.recurrence_rules.value_or(std::vector<tamsa::RecurrenceRule>{}))
      line += (line.back() == '|' ? "" : "; ") + rule_text(rule);
    std::printf("%s\n", line.c_str());
  }
  return 0;
}
