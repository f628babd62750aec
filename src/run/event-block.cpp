#include "src/run/event-block.h"

#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "src/ical/echapper.h"
#include "src/ical/lendemain.h"
#include "src/ical/rrule.h"
#include "src/run/state.h"

namespace tamsa {

bool append_event_block(const Event& item) {
  if (item.status == kStatusCanceled) return true;
  // Built apart and appended whole: a block the run gives up on leaves no
  // line behind.
  std::vector<std::string> bloc;
  bloc.push_back("BEGIN:VEVENT");
  bloc.push_back("UID:" + echapper(item.calendar_item_identifier.value_or(std::string())));
  // The line stays without a title: SUMMARY is there in every block.
  bloc.push_back("SUMMARY:" + echapper(item.title.value_or(std::string())));
  if (item.is_all_day) {
    const std::optional<Instant> suivant = lendemain(item.start_date, item.end_date);
    // No end day means no block that can be true: the run stops rather than
    // write a wrong one.
    if (!suivant) return false;
    bloc.push_back("DTSTART;VALUE=DATE:" + jour.string_from_date(item.start_date));
    bloc.push_back("DTEND;VALUE=DATE:" + jour.string_from_date(*suivant));
  } else {
    // Paris wall-clock time whatever zone the event was made in.
    bloc.push_back("DTSTART;TZID=Europe/Paris:" + heure.string_from_date(item.start_date));
    bloc.push_back("DTEND;TZID=Europe/Paris:" + heure.string_from_date(item.end_date));
  }
  if (item.has_recurrence_rules && item.recurrence_rules && !item.recurrence_rules->empty())
    bloc.push_back(rrule(item.recurrence_rules->front(), item.is_all_day, jour, utc));
  if (item.location && !item.location->empty())
    bloc.push_back("LOCATION:" + echapper(*item.location));
  bloc.push_back("END:VEVENT");
  lignes.insert(lignes.end(), std::make_move_iterator(bloc.begin()),
                std::make_move_iterator(bloc.end()));
  return true;
}

}  // namespace tamsa
