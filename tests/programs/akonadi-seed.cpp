// Gives the ical resources of a throwaway Akonadi their files, in order
// (akonadi_ical_resource_0 the first file, and so on), and returns once
// each has loaded its file's items into the server, so that the program run
// next reads them all; `--patience S` is how long a resource may take to
// load before it counts as stuck (an hour by default: a calendar of 100,000
// events takes minutes, and its resource reports no progress meanwhile). `--offline` then takes
// every resource offline, as a resource without its network is; `--disable N` disables the
// collections of the Nth file's resource, as a calendar unticked in the desktop's settings is.
// `--uncached` has the server drop every payload it holds, as a collection whose cache policy keeps
// none does, so that a reading asks the resources for them; `--stray TEXT` then adds an event item
// to the first file's collection that the file does not hold, with TEXT for its payload as the
// server holds it, none when empty. Exit status 0, or 1 and why on standard error.
#include <Akonadi/AgentInstance>
#include <Akonadi/AgentManager>
#include <Akonadi/CollectionFetchJob>
#include <Akonadi/CollectionFetchScope>
#include <Akonadi/CollectionModifyJob>
#include <Akonadi/Item>
#include <Akonadi/ItemCreateJob>
#include <Akonadi/ItemFetchJob>
#include <Akonadi/ItemFetchScope>
#include <Akonadi/ItemModifyJob>
#include <Akonadi/ServerManager>
#include <QByteArray>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QObject>
#include <QString>
#include <QThread>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

bool fail(const QString& why) {
  std::fprintf(stderr, "akonadi_seed: %s\n", why.toLocal8Bit().constData());
  return false;
}

QString resource(int index) { return QStringLiteral("akonadi_ical_resource_%1").arg(index); }

// Counts the resource's "synchronized" signals over the bus.
class Synchronized : public QObject {
  Q_OBJECT

 public:
  int count = 0;

 public Q_SLOTS:
  void seen() { ++count; }
};

// Waits for `service` to be owned by another than `former`: the resource
// (re)started is on the bus.
bool wait_on_bus(const QString& service, const QString& former) {
  QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
  // The server is up before its agents are: a busy machine may be slow to
  // bring the resource onto the bus.
  QDeadlineTimer deadline(60'000);
  while (!deadline.hasExpired()) {
    if (const QDBusReply<QString> owner = bus->serviceOwner(service);
        owner.isValid() && owner.value() != former)
      return true;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    QThread::msleep(50);
  }
  return false;
}

bool configure(const QString& service, const QString& file) {
  QDBusInterface settings(service, QStringLiteral("/Settings"),
                          QStringLiteral("org.kde.Akonadi.ICal.Settings"));
  if (!settings.isValid()) return fail(service + QStringLiteral(" is not on the bus"));
  if (const QDBusMessage reply = settings.call(QStringLiteral("setPath"), file);
      reply.type() == QDBusMessage::ErrorMessage)
    return fail(reply.errorMessage());
  // Read-only and unwatched, the resource never writes the file back nor
  // loads it again while a test reads it.
  for (const char* setting : {"setReadOnly", "setMonitorFile"})
    if (const QDBusMessage reply =
            settings.call(QString::fromLatin1(setting), std::strcmp(setting, "setReadOnly") == 0);
        reply.type() == QDBusMessage::ErrorMessage)
      return fail(reply.errorMessage());
  if (const QDBusMessage reply = settings.call(QStringLiteral("save"));
      reply.type() == QDBusMessage::ErrorMessage)
    return fail(reply.errorMessage());
  return true;
}

// Given its file, the resource loads it and synchronises its collection,
// and says so once done: that end is waited for, no second synchronisation
// asked (one asked meanwhile would run on after this returns, the server
// held while a test reads). On a busy machine a resource given its file
// just after its start may hang for good on its first task, the cache of a
// collection it has not made yet, before any synchronisation: after
// `patience` seconds with no end it is restarted and asked to synchronise,
// up to twice.
bool seed(int index, const QString& file, int patience) {
  const QString id = resource(index);
  const QString service =
      Akonadi::ServerManager::agentServiceName(Akonadi::ServerManager::Resource, id);
  constexpr int kAttempts = 3;
  QString former;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    if (!wait_on_bus(service, former)) return fail(id + QStringLiteral(" is not on the bus"));
    Akonadi::AgentInstance instance = Akonadi::AgentManager::self()->instance(id);
    if (!instance.isValid()) return fail(id + QStringLiteral(" is unknown to the server"));
    Synchronized done;
    if (!QDBusConnection::sessionBus().connect(service, QStringLiteral("/"),
                                               QStringLiteral("org.freedesktop.Akonadi.Resource"),
                                               QStringLiteral("synchronized"), &done, SLOT(seen())))
      return fail(QStringLiteral("cannot watch ") + id);
    if (attempt == 0) {
      if (!configure(service, file)) return false;
      instance.reconfigure();
    } else {
      instance.synchronize();
    }
    QDeadlineTimer deadline(patience * 1000LL);
    while (done.count == 0 && !deadline.hasExpired())
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    if (done.count > 0) return true;
    if (attempt + 1 == kAttempts) break;
    std::fprintf(stderr, "akonadi_seed: %s did not load its file; restarted\n",
                 id.toLocal8Bit().constData());
    former = QDBusConnection::sessionBus().interface()->serviceOwner(service).value();
    instance.restart();
  }
  return fail(id + QStringLiteral(" did not load its file"));
}

bool collections_of(int index, Akonadi::Collection::List& collections) {
  Akonadi::CollectionFetchJob fetch(Akonadi::Collection::root(),
                                    Akonadi::CollectionFetchJob::Recursive);
  fetch.setAutoDelete(false);
  fetch.fetchScope().setResource(resource(index));
  if (!fetch.exec()) return fail(fetch.errorString());
  collections = fetch.collections();
  return true;
}

bool disable(int index) {
  Akonadi::Collection::List collections;
  if (!collections_of(index, collections)) return false;
  for (Akonadi::Collection collection : collections) {
    collection.setEnabled(false);
    Akonadi::CollectionModifyJob modify(collection);
    modify.setAutoDelete(false);
    if (!modify.exec()) return fail(modify.errorString());
  }
  return true;
}

// The server's copy keeps the items, their payloads emptied; the resources
// are not told, and give them again when asked.
bool uncache(int count) {
  for (int index = 0; index < count; ++index) {
    Akonadi::Collection::List collections;
    if (!collections_of(index, collections)) return false;
    for (const Akonadi::Collection& collection : collections) {
      Akonadi::ItemFetchJob fetch(collection);
      fetch.setAutoDelete(false);
      if (!fetch.exec()) return fail(fetch.errorString());
      for (Akonadi::Item item : fetch.items()) {
        item.clearPayload();
        Akonadi::ItemModifyJob modify(item);
        modify.setAutoDelete(false);
        modify.setIgnorePayload(true);
        if (!modify.exec()) return fail(modify.errorString());
      }
    }
  }
  return true;
}

// Made here, not by the resource, the item is one whose remote identifier
// the file does not know: the resource, asked for its payload, finds none.
// A payload is stored as the bytes given, so that one which is not
// iCalendar stays so in the server's copy.
bool add_stray(const QByteArray& payload) {
  const QString event = QStringLiteral("application/x-vnd.akonadi.calendar.event");
  Akonadi::Collection::List collections;
  if (!collections_of(0, collections)) return false;
  for (const Akonadi::Collection& collection : collections) {
    if (!collection.contentMimeTypes().contains(event)) continue;
    Akonadi::Item item(event);
    item.setRemoteId(QStringLiteral("stray"));
    if (!payload.isEmpty()) item.setPayload(payload);
    Akonadi::ItemCreateJob create(item, collection);
    create.setAutoDelete(false);
    if (!create.exec()) return fail(create.errorString());
    return true;
  }
  return fail(QStringLiteral("no collection of events"));
}

bool is_resource(const Akonadi::AgentInstance& instance) {
  return instance.type().capabilities().contains(QStringLiteral("Resource"));
}

// Returns once every resource says it is offline: a run that started while
// one still went would find its items being fetched from it.
bool take_offline() {
  Akonadi::AgentManager* agents = Akonadi::AgentManager::self();
  for (Akonadi::AgentInstance instance : agents->instances())
    if (is_resource(instance)) instance.setIsOnline(false);
  QDeadlineTimer deadline(30'000);
  while (!deadline.hasExpired()) {
    bool all = true;
    for (const Akonadi::AgentInstance& instance : agents->instances())
      if (is_resource(instance) && agents->instance(instance.identifier()).isOnline()) all = false;
    if (all) return true;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    QThread::msleep(20);
  }
  return fail(QStringLiteral("a resource stayed online"));
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  bool offline = false, uncached = false;
  std::vector<int> disabled;
  std::optional<QByteArray> stray;
  std::vector<QString> files;
  int patience = 3600;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--patience") == 0 && i + 1 < argc)
      patience = std::atoi(argv[++i]);
    else if (std::strcmp(argv[i], "--offline") == 0)
      offline = true;
    else if (std::strcmp(argv[i], "--uncached") == 0)
      uncached = true;
    else if (std::strcmp(argv[i], "--stray") == 0 && i + 1 < argc)
      stray = QByteArray(argv[++i]);
    else if (std::strcmp(argv[i], "--disable") == 0 && i + 1 < argc)
      disabled.push_back(std::atoi(argv[++i]));
    else
      files.push_back(QString::fromLocal8Bit(argv[i]));
  }
  for (size_t i = 0; i < files.size(); ++i)
    if (!seed(static_cast<int>(i), files[i], patience)) return 1;
  for (int index : disabled)
    if (!disable(index)) return 1;
  if (uncached && !uncache(static_cast<int>(files.size()))) return 1;
  if (stray && !add_stray(*stray)) return 1;
  if (offline && !take_offline()) return 1;
  return 0;
}

#include "akonadi-seed.moc"
