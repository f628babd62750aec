#include "src/store/akonadi/reading.h"

#include <gio/gio.h>

#include <Akonadi/AgentInstance>
#include <Akonadi/AgentManager>
#include <Akonadi/Collection>
#include <Akonadi/CollectionFetchJob>
#include <Akonadi/CollectionFetchScope>
#include <Akonadi/Item>
#include <Akonadi/ItemFetchJob>
#include <Akonadi/ItemFetchScope>
#include <Akonadi/ServerManager>
#include <Akonadi/Session>
#include <KJob>
#include <QByteArray>
#include <QCoreApplication>
#include <QMetaObject>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "src/store/glib-session.h"
#include "src/store/reader/calendar-reader.h"
#include "src/store/reader/glib.h"
#include "src/store/reader/records.h"
#include "src/store/reader/zones.h"

namespace tamsa::akonadi {

namespace {

using reader::Ref;
using reader::StoreError;

// The mime type of an event item; to-dos and journals have their own.
const QString kEventType = QStringLiteral("application/x-vnd.akonadi.calendar.event");

// The client library's jobs run in the event loop of a QCoreApplication,
// made once, on the thread that reads, and kept for the process's life.
void ensure_application() {
  if (QCoreApplication::instance()) return;
  static int argc = 1;
  static char name[] = "tamsa";
  static char* argv[] = {name, nullptr};
  new QCoreApplication(argc, argv);
}

// Every job goes through here: what it failed on becomes the one error
// of the reading (status 2), whatever the job was.
void run(KJob& job, CallOff& call_off) {
  job.setAutoDelete(false);  // it lives on the caller's stack
  call_off.waiting_on(&job);
  const bool done = job.exec();
  call_off.waiting_on(nullptr);
  if (!done) throw StoreError(job.errorString().toStdString());
}

// One collection's payloads parsed, with the zones they define.
class Payloads {
 public:
  explicit Payloads(std::vector<std::string> texts) {
    for (std::string& text : texts) add(std::move(text));
  }

  Payloads(const Payloads&) = delete;
  Payloads& operator=(const Payloads&) = delete;

  // Its series with their detached occurrences in one batch, its single
  // items in another, as the reader takes them.
  std::vector<std::vector<Ref<ICalComponent>>> take_batches() {
    std::vector<std::vector<Ref<ICalComponent>>> batches(2);
    for (Ref<ICalComponent>& item : events_) {
      const bool series = reader::is_detached(item.get()) || reader::recurs(item.get());
      batches[series ? 0 : 1].push_back(std::move(item));
    }
    events_.clear();
    return batches;
  }

  // A TZID is looked up in the VTIMEZONEs of the collection's items, then
  // among libical's zones, as the other store's service looks it up.
  reader::Resolver resolver() {
    return [this](const char* tzid, GCancellable*, GError**) -> ICalTimezone* {
      if (const auto found = holder_of_zone_.find(tzid); found != holder_of_zone_.end())
        if (ICalTimezone* own = i_cal_component_get_timezone(found->second, tzid)) {
          kept_.emplace_back(own);
          return own;
        }
      if (ICalTimezone* known = i_cal_timezone_get_builtin_timezone_from_tzid(tzid)) return known;
      return i_cal_timezone_get_builtin_timezone(tzid);
    };
  }

 private:
  void add(std::string text) {
    if (text.empty()) return;
    const std::vector<std::string> first_met = drop_zones_met(text);
    Ref<ICalComponent> root(i_cal_component_new_from_string(text.c_str()));
    if (!root) {
      // Its zones define nothing: a later item's own copies are read.
      for (const std::string& tzid : first_met) zones_met_.erase(tzid);
      return;
    }
    if (i_cal_component_isa(root.get()) == I_CAL_VEVENT_COMPONENT) {
      events_.push_back(std::move(root));
      return;
    }
    for (Ref<ICalComponent> zone(
             i_cal_component_get_first_component(root.get(), I_CAL_VTIMEZONE_COMPONENT));
         zone;
         zone.reset(i_cal_component_get_next_component(root.get(), I_CAL_VTIMEZONE_COMPONENT))) {
      Ref<ICalProperty> id(i_cal_component_get_first_property(zone.get(), I_CAL_TZID_PROPERTY));
      if (const char* tzid = id ? i_cal_property_get_tzid(id.get()) : nullptr)
        holder_of_zone_.try_emplace(tzid, root.get());
    }
    for (Ref<ICalComponent> item(
             i_cal_component_get_first_component(root.get(), I_CAL_VEVENT_COMPONENT));
         item; item.reset(i_cal_component_get_next_component(root.get(), I_CAL_VEVENT_COMPONENT)))
      events_.emplace_back(i_cal_component_clone(item.get()));
    roots_.push_back(std::move(root));
  }

  // Each item carries the VTIMEZONEs it names, mostly the same few in a
  // collection, and their parsing is most of an item's: a zone whose
  // identifier an earlier item defined is cut from the text unparsed, as the
  // earlier definition is the one the reader is given. Only whole lines
  // count, so that a value that quotes them (a description) stays whole.
  // Gives the identifiers met first here.
  std::vector<std::string> drop_zones_met(std::string& text) {
    static constexpr std::string_view kBegin = "\nBEGIN:VTIMEZONE", kEnd = "\nEND:VTIMEZONE",
                                      kId = "\nTZID:";
    std::vector<std::string> first_met;
    // `at` is the line feed before the next zone's first line.
    for (size_t at = text.find(kBegin); at != std::string::npos; at = text.find(kBegin, at)) {
      const size_t begin = at + 1;
      size_t end = text.find(kEnd, begin);
      if (end == std::string::npos) break;
      end = text.find('\n', end + 1);
      end = end == std::string::npos ? text.size() : end + 1;  // past the END line
      const size_t id = text.find(kId, begin);
      if (id == std::string::npos || id > end) {
        at = end - 1;
        continue;
      }
      const size_t from = id + kId.size();
      std::string tzid = text.substr(from, text.find_first_of("\r\n", from) - from);
      if (zones_met_.insert(tzid).second) {
        first_met.push_back(std::move(tzid));
        at = end - 1;
      } else {
        text.erase(begin, end - begin);
        at = begin - 1;
      }
    }
    return first_met;
  }

  std::vector<Ref<ICalComponent>> roots_;  // each item's VCALENDAR, its zones' holder
  std::set<std::string, std::less<>> zones_met_;
  std::map<std::string, ICalComponent*, std::less<>> holder_of_zone_;
  std::vector<Ref<ICalComponent>> events_;
  std::vector<Ref<ICalTimezone>> kept_;  // the zones handed to the reader
};

// The enabled collections that hold events; a virtual one (a search, say)
// only shows items that their own collections hold.
Akonadi::Collection::List event_collections(Akonadi::Session& session, CallOff& call_off) {
  Akonadi::CollectionFetchJob job(Akonadi::Collection::root(),
                                  Akonadi::CollectionFetchJob::Recursive, &session);
  job.fetchScope().setContentMimeTypes({kEventType});
  job.fetchScope().setListFilter(Akonadi::CollectionFetchScope::Enabled);
  run(job, call_off);
  Akonadi::Collection::List collections;
  for (const Akonadi::Collection& collection : job.collections())
    if (collection.contentMimeTypes().contains(kEventType) && !collection.isVirtual())
      collections.push_back(collection);
  return collections;
}

// The iCalendar text of every event item of a collection, as the server
// holds it (cache_only), or as its resource gives the payloads the server
// lacks. An item whose payload did not parse, as the server's serializer
// reads it, has none. `complete` says whether every event item had one.
std::vector<std::string> payloads_of(const Akonadi::Collection& collection, bool cache_only,
                                     Akonadi::Session& session, CallOff& call_off, bool& complete) {
  Akonadi::ItemFetchJob job(collection, &session);
  job.fetchScope().fetchFullPayload();
  job.fetchScope().setCacheOnly(cache_only);
  job.fetchScope().setAncestorRetrieval(Akonadi::ItemFetchScope::None);
  job.fetchScope().setFetchModificationTime(false);
  job.fetchScope().setFetchRemoteIdentification(false);
  run(job, call_off);
  std::vector<std::string> payloads;
  complete = true;
  for (const Akonadi::Item& item : job.items()) {
    if (item.mimeType() != kEventType) continue;
    if (!item.hasPayload()) {
      complete = false;
      continue;
    }
    const QByteArray data = item.payloadData();
    payloads.emplace_back(data.constData(), data.size());
  }
  return payloads;
}

// A collection's payloads from the server's copy, which holds a calendar's
// items whole as a rule. Where it lacks some, the resource is asked for them
// if it is online; an offline one would hold the reading until the bound,
// and its collection is what the server holds of it.
std::vector<std::string> payloads_of(const Akonadi::Collection& collection,
                                     Akonadi::Session& session, CallOff& call_off) {
  bool complete = true;
  std::vector<std::string> cached = payloads_of(collection, true, session, call_off, complete);
  if (complete || !Akonadi::AgentManager::self()->instance(collection.resource()).isOnline())
    return cached;
  return payloads_of(collection, false, session, call_off, complete);
}

// A server that goes away mid-reading calls the reading off at once. The
// session would hold its jobs until a server answers again: the bound's
// length if none does, and where the control process restarts it, a
// reading begun with one server and ended with another. Either its state
// leaves Running, or the session connects a second time, its first
// connection lost (a restart quicker than the bus tells the state).
void watch_server(Akonadi::Session& session, CallOff& call_off) {
  const auto connections = std::make_shared<int>(0);
  QObject::connect(&session, &Akonadi::Session::reconnected, &session, [connections, &call_off] {
    if (++*connections > 1) call_off.now();
  });
  QObject::connect(Akonadi::ServerManager::self(), &Akonadi::ServerManager::stateChanged, &session,
                   [&call_off](Akonadi::ServerManager::State state) {
                     if (state != Akonadi::ServerManager::Running) call_off.now();
                   });
}

}  // namespace

void CallOff::now() {
  std::lock_guard lock(mutex_);
  called_off_ = true;
  // Killed in its own thread's loop, where the job's caller waits on it; a
  // job gone by then takes the call with it.
  if (KJob* job = job_)
    QMetaObject::invokeMethod(
        job, [job] { job->kill(KJob::EmitResult); }, Qt::QueuedConnection);
}

void CallOff::waiting_on(KJob* job) {
  std::lock_guard lock(mutex_);
  job_ = job;
  if (called_off_ && job) throw StoreError("the reading was called off");
}

std::string server_name() {
  return Akonadi::ServerManager::serviceName(Akonadi::ServerManager::Server).toStdString();
}

bool server_running() {
  if (!session_bus_named()) return false;
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    g_clear_error(&error);
    return false;
  }
  const Ref<GDBusConnection> held(bus);
  const std::string name = server_name();
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NO_AUTO_START,
      -1, nullptr, &error);
  reader::check(reply != nullptr, error);
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  return owned;
}

std::vector<Event> read_payloads(std::vector<std::string> texts, EventQuery window,
                                 const reader::Zones& zones) {
  Payloads payloads(std::move(texts));
  return reader::read_batches(payloads.take_batches(), window, zones, payloads.resolver());
}

Matches read_collections(EventQuery window, CallOff& call_off) {
  ensure_application();
  Akonadi::Session session("tamsa");
  watch_server(session, call_off);
  const reader::Zones zones = reader::current_zones();
  std::vector<Event> events;
  for (const Akonadi::Collection& collection : event_collections(session, call_off))
    reader::append(events,
                   read_payloads(payloads_of(collection, session, call_off), window, zones));
  // The collections come one after the other: the document merges them.
  sort_in_export_order(events);
  return Matches{std::move(events), std::nullopt};
}

}  // namespace tamsa::akonadi
