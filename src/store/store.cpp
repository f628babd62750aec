#include "src/store/store.h"

#include <algorithm>
#include <string_view>

namespace tamsa {

void sort_in_export_order(std::vector<Event>& events) {
  // An absent identifier sorts as an empty one.
  const auto identifier = [](const Event& event) {
    return event.calendar_item_identifier ? std::string_view(*event.calendar_item_identifier)
                                          : std::string_view();
  };
  std::stable_sort(events.begin(), events.end(), [&](const Event& a, const Event& b) {
    if (a.start_date != b.start_date) return a.start_date < b.start_date;
    if (a.end_date != b.end_date) return a.end_date < b.end_date;
    return identifier(a) < identifier(b);
  });
}

}  // namespace tamsa
