#include "src/store/akonadi/item-batches.h"

#include <KCalendarCore/Event>
#include <KCalendarCore/ICalFormat>
#include <KCalendarCore/MemoryCalendar>
#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QTime>
#include <QTimeZone>

#include <mutex>
#include <string>
#include <system_error>
#include <utility>

namespace tamsa::akonadi {

namespace {

constexpr size_t kMostWaiting = 2;

// A batch's events written as one calendar, on the calling thread: its
// calendar is made there, and gone with the batch.
std::string text_of(const Incidences& batch) {
  const KCalendarCore::MemoryCalendar::Ptr calendar(
      new KCalendarCore::MemoryCalendar(QTimeZone::utc()));
  for (const KCalendarCore::Incidence::Ptr& incidence : batch) calendar->addIncidence(incidence);
  const QByteArray text = KCalendarCore::ICalFormat().toString(calendar).toUtf8();
  return std::string(text.constData(), text.size());
}

// KCalendarCore sets a date of its own, unguarded, the first time it reads
// or writes a zone's changes: it is set here, on the fetch's thread, before
// a thread that writes starts beside the fetch that reads.
void set_zone_horizon() {
  static std::once_flag once;
  std::call_once(once, [] {
    const KCalendarCore::Event::Ptr event(new KCalendarCore::Event);
    event->setDtStart(QDateTime(QDate(2000, 1, 1), QTime(0, 0), QTimeZone(3600)));
    static_cast<void>(text_of({event}));
  });
}

}  // namespace

ItemBatches::ItemBatches(EventQuery window, const reader::Zones& zones) : reader_(window, zones) {
  set_zone_horizon();
  try {
    thread_ = std::thread([this] { work(); });
  } catch (const std::system_error&) {
    // Read on the caller's thread, each batch as it comes.
  }
}

ItemBatches::~ItemBatches() {
  {
    std::lock_guard lock(mutex_);
    ended_ = true;
    waiting_.clear();
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void ItemBatches::add(Incidences batch) {
  if (batch.empty()) return;
  if (!thread_.joinable()) {
    if (!error_) try {
        read(batch);
      } catch (...) {
        error_ = std::current_exception();
      }
    return;
  }
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return waiting_.size() < kMostWaiting || error_; });
  if (error_) return;
  waiting_.push_back(std::move(batch));
  changed_.notify_all();
}

std::vector<Event> ItemBatches::finish() {
  if (thread_.joinable()) {
    // The thread reads what waits, then ends.
    {
      std::lock_guard lock(mutex_);
      ended_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  if (error_) std::rethrow_exception(error_);
  return reader_.finish();
}

void ItemBatches::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return !waiting_.empty() || ended_; });
    if (waiting_.empty()) return;
    Incidences batch = std::move(waiting_.front());
    waiting_.pop_front();
    changed_.notify_all();
    lock.unlock();
    std::exception_ptr error;
    try {
      read(batch);
    } catch (...) {
      error = std::current_exception();
    }
    batch.clear();  // the incidences go here, off the fetch's thread
    lock.lock();
    if (error) {
      error_ = error;
      waiting_.clear();
    }
    changed_.notify_all();
    if (error_) return;
  }
}

void ItemBatches::read(const Incidences& batch) { reader_.add(text_of(batch)); }

}  // namespace tamsa::akonadi
