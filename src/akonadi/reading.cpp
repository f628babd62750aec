#include "src/akonadi/reading.h"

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
#include <KCalendarCore/Incidence>
#include <KJob>
#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVector>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "src/akonadi/item-batches.h"
#include "src/reader/calendar-reader.h"
#include "src/reader/glib.h"
#include "src/reader/zones.h"

namespace tamsa::akonadi {

namespace {

using reader::StoreError;

// The mime type of an event item; to-dos and journals have their own.
const QString kEventType = QStringLiteral("application/x-vnd.akonadi.calendar.event");

// The events read as one text: enough that each zone they name is written
// once for many, few enough that the reading keeps pace with the fetch.
constexpr size_t kBatchItems = 256;

// How long a reading that saw a collection change waits to read it again.
constexpr std::chrono::milliseconds kRereadPause{200};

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

// The items of a collection as a reading saw them: each one's identifier
// and revision, which every change to it raises.
using Versions = std::vector<std::pair<Akonadi::Item::Id, int>>;

// The items that a collection holds now, without their payloads.
Versions versions_of(const Akonadi::Collection& collection, Akonadi::Session& session,
                     CallOff& call_off) {
  Akonadi::ItemFetchJob job(collection, &session);
  job.fetchScope().fetchFullPayload(false);
  job.fetchScope().setCacheOnly(true);
  job.fetchScope().setAncestorRetrieval(Akonadi::ItemFetchScope::None);
  job.fetchScope().setFetchModificationTime(false);
  job.fetchScope().setFetchRemoteIdentification(false);
  run(job, call_off);
  Versions versions;
  for (const Akonadi::Item& item : job.items()) versions.emplace_back(item.id(), item.revision());
  return versions;
}

// The events of a collection in the window, read as the server holds its
// items (cache_only), or as its resource gives the payloads the server
// lacks. `lacking` gets the event items that came without their payload,
// `seen` the items read and `now` those the collection holds once read.
std::vector<Event> events_of(const Akonadi::Collection& collection, bool cache_only,
                             EventQuery window, const reader::Zones& zones,
                             Akonadi::Session& session, CallOff& call_off,
                             QVector<Akonadi::Item::Id>& lacking, Versions& seen, Versions& now) {
  ItemBatches batches(window, zones);
  Akonadi::ItemFetchJob job(collection, &session);
  job.fetchScope().fetchFullPayload();
  job.fetchScope().setCacheOnly(cache_only);
  job.fetchScope().setAncestorRetrieval(Akonadi::ItemFetchScope::None);
  job.fetchScope().setFetchModificationTime(false);
  job.fetchScope().setFetchRemoteIdentification(false);
  // The items come one by one and go in batches once read, rather than
  // all held. The client library's own batches come on a timer, which the
  // stream of the fetch's answers holds off until its end.
  job.setDeliveryOption(Akonadi::ItemFetchJob::EmitItemsIndividually);
  lacking.clear();
  seen.clear();
  Incidences batch;
  QObject::connect(&job, &Akonadi::ItemFetchJob::itemsReceived, &job,
                   [&](const Akonadi::Item::List& items) {
                     for (const Akonadi::Item& item : items) {
                       seen.emplace_back(item.id(), item.revision());
                       if (item.mimeType() != kEventType) continue;
                       // One whose payload did not parse, as the server's
                       // serializer reads it, has none.
                       if (!item.hasPayload()) {
                         lacking.push_back(item.id());
                         continue;
                       }
                       if (!item.hasPayload<KCalendarCore::Incidence::Ptr>()) continue;
                       auto incidence = item.payload<KCalendarCore::Incidence::Ptr>();
                       if (incidence->type() != KCalendarCore::IncidenceBase::TypeEvent) continue;
                       batch.push_back(std::move(incidence));
                       if (batch.size() == kBatchItems) batches.add(std::exchange(batch, {}));
                     }
                   });
  run(job, call_off);
  batches.add(std::move(batch));
  // Listed while the last batches are read.
  now = versions_of(collection, session, call_off);
  return batches.finish();
}

// Whether the server holds a payload for each of `items`: those came
// without one, as theirs did not parse.
bool held(const QVector<Akonadi::Item::Id>& items, Akonadi::Session& session, CallOff& call_off) {
  Akonadi::ItemFetchJob job(items, &session);
  job.fetchScope().fetchFullPayload();
  job.fetchScope().setCacheOnly(true);
  job.fetchScope().setCheckForCachedPayloadPartsOnly();
  job.fetchScope().setAncestorRetrieval(Akonadi::ItemFetchScope::None);
  run(job, call_off);
  for (const Akonadi::Item& item : job.items())
    if (item.cachedPayloadParts().isEmpty()) return false;
  return true;
}

// A collection's events from the server's copy, which holds a calendar's
// items whole as a rule. Where it lacks some, the resource is asked for them
// if it is online; an offline one would hold the reading until the bound,
// and its collection is what the server holds of it. A resource may answer
// that it gave a payload it did not (one for an item its file no longer
// holds): the server lacks it still, and the collection cannot be read
// whole. A payload that came and did not parse is left out, as it is from
// the server's copy.
//
// The server shows what a resource writes a batch at a time, and a resource
// that loads a file it finds changed empties its collection and fills it
// again: the collection's items, listed again once read, must be those
// read, else `changed` is set.
std::vector<Event> events_of(const Akonadi::Collection& collection, EventQuery window,
                             const reader::Zones& zones, Akonadi::Session& session,
                             CallOff& call_off, bool& changed) {
  QVector<Akonadi::Item::Id> lacking;
  Versions seen, now;
  std::vector<Event> events =
      events_of(collection, true, window, zones, session, call_off, lacking, seen, now);
  bool missing = false;
  if (!lacking.empty() &&
      Akonadi::AgentManager::self()->instance(collection.resource()).isOnline()) {
    events = events_of(collection, false, window, zones, session, call_off, lacking, seen, now);
    missing = !lacking.empty() && !held(lacking, session, call_off);
  }
  std::sort(seen.begin(), seen.end());
  std::sort(now.begin(), now.end());
  changed = seen != now;
  // Items that a resource is writing may have no payload yet.
  if (missing && !changed) throw StoreError("the resource did not give every payload");
  return events;
}

// Whether two listings name the same collections, in the same order.
bool same_collections(const Akonadi::Collection::List& a, const Akonadi::Collection::List& b) {
  return std::equal(
      a.begin(), a.end(), b.begin(), b.end(),
      [](const Akonadi::Collection& x, const Akonadi::Collection& y) { return x.id() == y.id(); });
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

Matches read_collections(EventQuery window, CallOff& call_off) {
  ensure_application();
  Akonadi::Session session("tamsa");
  watch_server(session, call_off);
  const reader::Zones zones = reader::current_zones();
  // Read again while a collection changes under the reading, until the
  // reading's bound calls it off.
  for (;;) {
    const Akonadi::Collection::List collections = event_collections(session, call_off);
    std::vector<Event> events;
    bool changed = false;
    try {
      for (const Akonadi::Collection& collection : collections) {
        reader::append(events, events_of(collection, window, zones, session, call_off, changed));
        if (changed) break;
      }
    } catch (const StoreError&) {
      // A collection removed as it was read fails its fetch; any other
      // failure is the reading's.
      if (same_collections(collections, event_collections(session, call_off))) throw;
      changed = true;
    }
    if (!changed) {
      // The collections come one after the other: the document merges them.
      sort_in_export_order(events);
      return Matches{std::move(events), std::nullopt};
    }
    // The resource is still writing: it gets a moment before the next reading.
    QEventLoop pause;
    QTimer::singleShot(kRereadPause, &pause, &QEventLoop::quit);
    pause.exec();
  }
}

}  // namespace tamsa::akonadi
