// Reads arbitrary bytes as an Akonadi item's payload, as the KDE store gets
// it: parsed by KCalendarCore, its events handed to the store's batches a
// few at a time, written as text and read, the zones that an earlier batch
// defined cut from the later ones and the series kept to the end. What
// comes out must be what the same events give written and read as one
// calendar. An input is one byte for the batches' size, and the text.
#include <KCalendarCore/ICalFormat>
#include <KCalendarCore/Incidence>
#include <KCalendarCore/MemoryCalendar>
#include <QString>
#include <QTimeZone>
#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "src/akonadi/item-batches.h"
#include "src/base/dates.h"
#include "src/reader/zones.h"
#include "tests/fuzz/well-formed.h"

// KCalendarCore and Qt keep their zones and the library's own tables for
// the process's life.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libKF5CalendarCore.so\nleak:libQt5Core.so\n";
}

namespace tamsa {
namespace {

using akonadi::Incidences;
using akonadi::ItemBatches;

Instant utc(int year, unsigned month, unsigned day) {
  namespace chrono = std::chrono;
  return Instant(chrono::sys_days(
      chrono::year_month_day{chrono::year{year}, chrono::month{month}, chrono::day{day}}));
}

// An event as a line that tells two apart.
std::string key(const Event& e) {
  std::string text = e.calendar_item_identifier.value_or("") + '|' + e.title.value_or("") + '|' +
                     e.location.value_or("") + '|' + std::to_string(e.is_all_day) + '|' +
                     std::to_string(e.start_date.time_since_epoch().count()) + '|' +
                     std::to_string(e.end_date.time_since_epoch().count()) + '|' +
                     std::to_string(e.has_recurrence_rules) + '|' + std::to_string(e.status);
  if (e.recurrence_rules) text += '|' + std::to_string(e.recurrence_rules->size());
  return text;
}

// The events read from `events` given `per_batch` at a time, as sorted
// keys; none where a reading threw (the run would then export nothing).
std::optional<std::vector<std::string>> read(const Incidences& events, size_t per_batch,
                                             EventQuery window, const reader::Zones& zones) {
  std::vector<Event> read;
  try {
    ItemBatches batches(window, zones);
    for (size_t at = 0; at < events.size(); at += per_batch)
      batches.add(Incidences(
          events.begin() + static_cast<std::ptrdiff_t>(at),
          events.begin() + static_cast<std::ptrdiff_t>(std::min(events.size(), at + per_batch))));
    read = batches.finish();
  } catch (const std::exception&) {
    return std::nullopt;
  }
  std::vector<std::string> keys;
  for (const Event& e : read) {
    if (!std::isfinite(e.start_date.time_since_epoch().count()) ||
        !std::isfinite(e.end_date.time_since_epoch().count()))
      fail("an instant is not finite", e.calendar_item_identifier.value_or(""));
    keys.push_back(key(e));
  }
  std::sort(keys.begin(), keys.end());
  return keys;
}

}  // namespace
}  // namespace tamsa

// KCalendarCore warns of each zone it cannot map: Qt's messages are dropped,
// as the store drops them.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tamsa;
  static const reader::Zones zones = reader::zones_in(*TimeZone::named("Europe/Paris"));
  static const EventQuery window{utc(2024, 12, 1), utc(2026, 1, 1)};
  if (size < 1) return 0;
  const size_t per_batch = 1 + data[0] % 4;
  const QString text =
      QString::fromUtf8(reinterpret_cast<const char*>(data) + 1, static_cast<int>(size - 1));
  const KCalendarCore::MemoryCalendar::Ptr calendar(
      new KCalendarCore::MemoryCalendar(QTimeZone::utc()));
  if (!KCalendarCore::ICalFormat().fromString(calendar, text)) return 0;
  // The store takes events alone, as the client library hands them over.
  Incidences events;
  for (const KCalendarCore::Incidence::Ptr& incidence : calendar->incidences())
    if (incidence->type() == KCalendarCore::IncidenceBase::TypeEvent) events.push_back(incidence);
  if (events.empty()) return 0;
  const auto whole = read(events, events.size(), window, zones);
  const auto batched = read(events, per_batch, window, zones);
  if (whole && batched && *whole != *batched) {
    for (const std::string& line : *whole) std::fprintf(stderr, "whole:   %s\n", line.c_str());
    for (const std::string& line : *batched) std::fprintf(stderr, "batched: %s\n", line.c_str());
    fail("the batches read otherwise than one calendar", "");
  }
  return 0;
}
