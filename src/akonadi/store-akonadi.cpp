// The calendar store of the KDE desktop: Akonadi, read through its client
// library. Access is granted when the session's Akonadi server is running;
// the query reads every enabled calendar collection, each item's payload
// as iCalendar text, through the reading that the other Linux store uses.
// The reading itself is in akonadi/, reading.h first.
#include <QByteArray>
#include <QtGlobal>

#include <chrono>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "src/akonadi/reading.h"
#include "src/store/bound.h"
#include "src/store/glib-session.h"
#include "src/store/linux-store.h"
#include "src/store/module.h"
#include "src/store/session-bus.h"
#include "src/store/store.h"

namespace tamsa {
namespace {

// How long a reading that was called off has to end its jobs.
constexpr std::chrono::seconds kEndingBound{2};

// Whether the server still runs, as the bus says within `length`: it may
// have gone since the run chose this store.
std::optional<bool> ask_server(Clock::duration length) {
  const std::optional<std::vector<OnBus>> on_bus =
      ask_session_bus({akonadi::server_name()}, length);
  if (!on_bus) return std::nullopt;
  return on_bus->front().running;
}

class AkonadiStore final : public LinuxStore {
 public:
  AkonadiStore() = default;
  ~AkonadiStore() override { finish_answering(); }

  Matches events_matching(const EventQuery& query) override {
    if (!granted_) return Matches{std::nullopt, "no access to the calendars was granted"};
    try {
      const auto call_off = std::make_shared<akonadi::CallOff>();
      Detached<Matches> reading([query, call_off] {
        try {
          return akonadi::read_collections(query, *call_off);
        } catch (const std::exception& failure) {
          return Matches{std::nullopt, failure.what()};
        }
      });
      Bound bound(kReadBound);
      std::optional<Matches> read = reading.wait(bound);
      if (read) return std::move(*read);
      call_off->now();
      Bound ending(kEndingBound);
      reading.wait(ending);
      return Matches{std::nullopt, "the calendars were not read in time"};
    } catch (const std::exception& failure) {
      // Out of memory on the way: the calendars could not be read.
      return Matches{std::nullopt, failure.what()};
    }
  }

 private:
  bool connect(std::optional<std::string>& error) override {
    const std::optional<bool> running = ask_server(kAccessBound);
    granted_ = running && *running;
    if (!granted_)
      error =
          running ? "the session runs no Akonadi server" : "the session bus did not answer in time";
    return granted_;
  }

  bool granted_ = false;  // set before the handler says granted
};

// The tool writes nothing but the document: Qt's messages, the client
// library's among them, would go to standard error.
void discard(QtMsgType, const QMessageLogContext&, const QString&) {}

// Before the module asks or reads anything: Qt and GLib (the bus, the
// reading's libical) silenced.
void quiet() {
  quiet_glib();
  static std::once_flag silenced;
  std::call_once(silenced, [] {
    qInstallMessageHandler(discard);
    // Qt's own event loop, not one over GLib's: the reading's thread makes
    // Qt's application and ends, and Qt's loop over GLib's contexts
    // complains then. Set before the reading's threads start.
    qputenv("QT_NO_GLIB", QByteArray("1"));
  });
}

std::unique_ptr<Store> create() {
  quiet();
  return std::make_unique<AkonadiStore>();
}

}  // namespace
}  // namespace tamsa

extern "C" const tamsa::StoreModule* tamsa_store_module() {
  static const tamsa::StoreModule module{.name = "akonadi", .create = tamsa::create};
  return &module;
}
