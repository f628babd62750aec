// The baseline of the Akonadi benchmark (`make bench-akonadi`): Akonadi's
// own full-payload fetch of every event item of the enabled calendar
// collections, through its client library, and nothing else; with any
// argument, each item's payload also made iCalendar text again, one by one
// (the tool writes them a batch at a time). Prints the number of items fetched and the bytes of
// that text.
#include <Akonadi/CollectionFetchJob>
#include <Akonadi/CollectionFetchScope>
#include <Akonadi/ItemFetchJob>
#include <Akonadi/ItemFetchScope>
#include <QCoreApplication>
#include <QString>

#include <cstdio>

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  const QString event = QStringLiteral("application/x-vnd.akonadi.calendar.event");
  auto* collections = new Akonadi::CollectionFetchJob(Akonadi::Collection::root(),
                                                      Akonadi::CollectionFetchJob::Recursive);
  collections->fetchScope().setContentMimeTypes({event});
  collections->fetchScope().setListFilter(Akonadi::CollectionFetchScope::Enabled);
  if (!collections->exec()) return 1;
  long items = 0, bytes = 0;
  for (const Akonadi::Collection& collection : collections->collections()) {
    if (!collection.contentMimeTypes().contains(event) || collection.isVirtual()) continue;
    auto* fetch = new Akonadi::ItemFetchJob(collection);
    fetch->fetchScope().fetchFullPayload();
    if (!fetch->exec()) return 1;
    items += fetch->items().size();
    if (argc > 1)
      for (const Akonadi::Item& item : fetch->items()) bytes += item.payloadData().size();
  }
  std::printf("%ld %ld\n", items, bytes);
  return 0;
}
