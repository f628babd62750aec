#include "src/akonadi/item-batches.h"

#include <KCalendarCore/Event>
#include <KCalendarCore/ICalFormat>
#include <KCalendarCore/MemoryCalendar>
#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QSet>
#include <QString>
#include <QTime>
#include <QTimeZone>

#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace tamsa::akonadi {

namespace {

constexpr size_t kMostWaiting = 2;

// An offset from UTC as a VTIMEZONE gives it: +0530, -0330, +001015.
std::string utc_offset(int seconds) {
  std::string text(1, seconds < 0 ? '-' : '+');
  seconds = std::abs(seconds);
  const auto two = [&text](int n) {
    text += static_cast<char>('0' + n / 10);
    text += static_cast<char>('0' + n % 10);
  };
  two(seconds / 3600);
  two(seconds / 60 % 60);
  if (seconds % 60) two(seconds % 60);
  return text;
}

// KCalendarCore writes a zone's changes from a year of its own on, and a
// zone with none since (one of a fixed offset, "UTC+05:30", as it reads
// Outlook's "Customized Time Zone"; Asia/Kolkata) as an empty VTIMEZONE,
// which libical reads as UTC. Each is given its one offset as its rule.
void fill_empty_zones(std::string& text) {
  static constexpr std::string_view kBegin = "\nBEGIN:VTIMEZONE\r\nTZID:",
                                    kEnd = "END:VTIMEZONE\r\n";
  for (size_t at = text.find(kBegin); at != std::string::npos; at = text.find(kBegin, at + 1)) {
    const size_t id = at + kBegin.size();
    const size_t id_end = text.find("\r\n", id);
    if (id_end == std::string::npos) return;
    const size_t next = id_end + 2;
    if (text.compare(next, kEnd.size(), kEnd) != 0) continue;
    const QTimeZone zone(QByteArray(text.data() + id, static_cast<int>(id_end - id)));
    if (!zone.isValid()) continue;
    const std::string offset = utc_offset(zone.offsetFromUtc(QDateTime::currentDateTimeUtc()));
    text.insert(next, "BEGIN:STANDARD\r\nDTSTART:19700101T000000\r\nTZOFFSETFROM:" + offset +
                          "\r\nTZOFFSETTO:" + offset + "\r\nEND:STANDARD\r\n");
  }
}

// A batch's events written as one calendar, on the calling thread: its
// calendar is made there, and gone with the batch.
std::string text_of(Incidences::const_iterator begin, Incidences::const_iterator end) {
  const KCalendarCore::MemoryCalendar::Ptr calendar(
      new KCalendarCore::MemoryCalendar(QTimeZone::utc()));
  for (auto at = begin; at != end; ++at) calendar->addIncidence(*at);
  const QByteArray written = KCalendarCore::ICalFormat().toString(calendar).toUtf8();
  std::string text(written.constData(), written.size());
  fill_empty_zones(text);
  return text;
}

// KCalendarCore sets a date of its own, unguarded, the first time it reads
// or writes a zone's changes: it is set here, on the fetch's thread, before
// a thread that writes starts beside the fetch that reads.
void set_zone_horizon() {
  static std::once_flag once;
  std::call_once(once, [] {
    const KCalendarCore::Event::Ptr event(new KCalendarCore::Event);
    event->setDtStart(QDateTime(QDate(2000, 1, 1), QTime(0, 0), QTimeZone(3600)));
    const Incidences one{event};
    static_cast<void>(text_of(one.begin(), one.end()));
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

// A calendar that KCalendarCore writes lists the events of one UID last
// given first, and the reader keeps the last of two copies of an
// occurrence: a batch that names a UID twice is written as several texts,
// in the order the store handed its events over.
void ItemBatches::read(const Incidences& batch) {
  QSet<QString> uids;
  auto from = batch.begin();
  for (auto at = batch.begin(); at != batch.end(); ++at) {
    if (uids.contains((*at)->uid())) {
      reader_.add(text_of(from, at));
      uids.clear();
      from = at;
    }
    uids.insert((*at)->uid());
  }
  reader_.add(text_of(from, batch.end()));
}

}  // namespace tamsa::akonadi
