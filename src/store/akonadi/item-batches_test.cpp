#include "src/store/akonadi/item-batches.h"

#include <gtest/gtest.h>

#include <KCalendarCore/Event>
#include <QDateTime>
#include <QTimeZone>

#include <algorithm>
#include <string>
#include <vector>

#include "src/store/dates-testing.h"

namespace tamsa::akonadi {
namespace {

KCalendarCore::Incidence::Ptr event(const QString& uid, int day, const QString& zone) {
  KCalendarCore::Event::Ptr e(new KCalendarCore::Event);
  e->setUid(uid);
  e->setSummary(uid);
  const QTimeZone in(zone.toUtf8());
  e->setDtStart(QDateTime(QDate(2030, 7, day), QTime(10, 0), in));
  e->setDtEnd(QDateTime(QDate(2030, 7, day), QTime(11, 0), in));
  return e;
}

TEST(ItemBatches, ReadsEveryEventOfEveryBatchEachOnceInItsZone) {
  // Two items of one UID are two events: a batch's calendar keeps both. A
  // zone named in two batches is written in each, and read from the first.
  const EventQuery window{utc_instant(2030, 7, 1), utc_instant(2030, 8, 1)};
  const reader::Zones zones = reader::current_zones();
  ItemBatches batches(window, zones);
  batches.add({event("twice", 2, "Europe/Berlin"), event("twice", 2, "Europe/Berlin")});
  batches.add({});
  batches.add({event("later", 3, "Europe/Berlin"), event("east", 3, "Asia/Tokyo")});
  std::vector<std::string> read;
  for (const Event& e : batches.finish())
    read.push_back(e.title.value_or("") + " " +
                   std::to_string(e.start_date.time_since_epoch().count()));
  std::sort(read.begin(), read.end());
  const auto at = [](int day, int hour) {
    return std::to_string(utc_instant(2030, 7, day, hour).time_since_epoch().count());
  };
  EXPECT_EQ(read, (std::vector<std::string>{"east " + at(3, 1), "later " + at(3, 8),
                                            "twice " + at(2, 8), "twice " + at(2, 8)}));
}

}  // namespace
}  // namespace tamsa::akonadi
