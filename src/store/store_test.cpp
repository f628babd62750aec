#include "src/store/store.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tamsa {
namespace {

Instant at(double seconds) { return Instant(Instant::duration(seconds * 1000)); }

TEST(SortInExportOrder, ByStartThenEndThenIdentifierKeepingTies) {
  const auto event = [](double start, double end, std::optional<std::string> id,
                        std::string title) {
    Event e;
    e.start_date = at(start);
    e.end_date = at(end);
    e.calendar_item_identifier = std::move(id);
    e.title = std::move(title);
    return e;
  };
  std::vector<Event> events = {
      event(20, 30, "a", "later start"),   event(10, 40, "a", "longer"),
      event(10, 30, "b", "second id"),     event(10, 30, "a", "first of a tie"),
      event(10, 30, std::nullopt, "none"), event(10, 30, "a", "second of a tie"),
      event(10, 30, "", "empty"),
  };
  sort_in_export_order(events);
  std::vector<std::string> order;
  for (const Event& e : events) order.push_back(*e.title);
  // No identifier sorts as an empty one, and ties keep the order they came in.
  EXPECT_EQ(order, (std::vector<std::string>{"none", "empty", "first of a tie", "second of a tie",
                                             "second id", "longer", "later start"}));
}

}  // namespace
}  // namespace tamsa
