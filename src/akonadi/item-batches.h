// The event items of one fetch of a collection, made iCalendar text a batch
// at a time and read, on a thread of their own where one is to be had.
//
// The client library hands each batch over with every payload parsed into
// KCalendarCore's objects: that parsing is most of a fetch's time, and
// Akonadi's own. The writing of a batch as text and its reading go on
// meanwhile, beside it. Written together, a batch's items name each zone
// once, where written one by one each would carry its own (the most of
// that writing's cost).
#ifndef TAMSA_AKONADI_ITEM_BATCHES_H_
#define TAMSA_AKONADI_ITEM_BATCHES_H_

#include <KCalendarCore/Incidence>

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "src/akonadi/collection-reader.h"
#include "src/reader/zones.h"
#include "src/store/store.h"

namespace tamsa::akonadi {

using Incidences = std::vector<KCalendarCore::Incidence::Ptr>;

class ItemBatches {
 public:
  // `zones` outlives it.
  ItemBatches(EventQuery window, const reader::Zones& zones);
  // Stops the thread, at the end of the batch it is on.
  ~ItemBatches();

  ItemBatches(const ItemBatches&) = delete;
  ItemBatches& operator=(const ItemBatches&) = delete;

  // One batch's events, to be read in turn. Waits while two are waiting
  // already, so that a reading slower than the fetch holds its batches
  // few. The incidences are the reading's from here on.
  void add(Incidences batch);

  // Every event read, once every batch is; throws what a reading threw.
  std::vector<Event> finish();

 private:
  void work();
  void read(const Incidences& batch);

  CollectionReader reader_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Incidences> waiting_;
  bool ended_ = false;  // no more batches, or stopped
  std::exception_ptr error_;
  std::thread thread_;  // none where no thread is to be had: read in add()
};

}  // namespace tamsa::akonadi

#endif  // TAMSA_AKONADI_ITEM_BATCHES_H_
