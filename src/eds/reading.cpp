#include "src/eds/reading.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>
#include <utility>

#include "src/eds/fetch.h"
#include "src/eds/hand-over.h"
#include "src/eds/readable.h"
#include "src/reader/calendar-reader.h"
#include "src/reader/zones.h"

namespace tamsa::eds {

namespace {

// The resolver of a calendar that the service holds: the client asks the
// service for the calendar's zones, which it hands items over without.
reader::Resolver client_resolver(Ref<EClient> client) {
  const std::shared_ptr<EClient> calendar(client.release(), Unref());
  return [calendar](const char* tzid, GCancellable* cancellable, GError** error) {
    GError* local = nullptr;
    ICalTimezone* zone =
        e_cal_client_tzlookup_cb(tzid, E_CAL_CLIENT(calendar.get()), cancellable, &local);
    if (g_error_matches(local, E_CAL_CLIENT_ERROR, E_CAL_CLIENT_ERROR_OBJECT_NOT_FOUND) ||
        g_error_matches(local, E_CAL_CLIENT_ERROR, E_CAL_CLIENT_ERROR_INVALID_OBJECT))
      g_clear_error(&local);
    if (local) g_propagate_error(error, local);
    return zone;
  };
}

// The parsed items that may wait for the reader, some 3 KB each: a fetch
// that is ahead of it waits in turn.
constexpr size_t kWaitingItems = 2048;

// The calendars of one reading, taken in order by the fetching threads,
// and what they have fetched, waiting for the reader; shared with threads
// that may outlive the reading.
struct Fetches {
  std::vector<Ref<ESource>> sources;
  Selection selection;
  ICalTimezone* current;
  Ref<GCancellable> cancellable;

  std::mutex mutex;
  std::condition_variable changed;
  size_t taken = 0;  // sources[0, taken) are fetched or being fetched
  size_t busy = 0;   // fetches under way
  // The fetched batches, and the first failure of a fetch.
  HandOver<Delivery> handed{kWaitingItems};
  // Whether a fetch failed as a server's refusal of the credentials, which
  // makes the reading's failure a refusal.
  std::atomic<bool> refused = false;
};

// Fetches the next calendar that nobody has taken; false when none is left,
// or the reading was called off. Its items go to `deliver` on this thread.
// `lock` holds the fetches' mutex, released during the fetch itself.
bool fetch_next(Fetches& fetches, std::unique_lock<std::mutex>& lock, const Deliver& deliver) {
  if (fetches.taken == fetches.sources.size() ||
      g_cancellable_is_cancelled(fetches.cancellable.get()))
    return false;
  const size_t index = fetches.taken++;
  ++fetches.busy;
  lock.unlock();
  std::optional<std::string> error;
  bool refused = false;
  try {
    fetch(fetches.sources[index].get(), index, fetches.selection, fetches.current,
          fetches.cancellable.get(), deliver);
  } catch (const Refused& refusal) {
    error = refusal.what();
    refused = true;
  } catch (const std::exception& failure) {
    // Out of memory on the way, too: a calendar that could not be read.
    error = failure.what();
  }
  // Known refused before the failure is handed over, so that the reader
  // that sees the one sees the other.
  if (refused) fetches.refused = true;
  if (error) fetches.handed.fail(std::move(*error));
  lock.lock();
  --fetches.busy;
  fetches.changed.notify_all();
  return true;
}

// Hands a fetched batch to the reader, once it has room for it.
void hand_over(Fetches& fetches, Delivery delivery) {
  const size_t items = delivery.items.size();
  if (g_cancellable_is_cancelled(fetches.cancellable.get()) ||
      !fetches.handed.put(std::move(delivery), items))
    throw StoreError("the reading was called off");
}

// Each fetching thread holds a stack and, in glibc, a malloc arena of its
// own: tens of MiB of address space apiece. The fetches mostly wait on the
// calendar factory, which opens calendars no faster for being asked for
// hundreds at once; a few threads keep it busy.
constexpr size_t kFetchThreads = 4;

}  // namespace

Reading read_calendars(const std::vector<Ref<ESource>>& sources, EventQuery window,
                       GCancellable* cancellable, Bound bound) {
  // Before any calendar is opened, so that a refused file is not only left
  // out but left as it is.
  for (const Ref<ESource>& source : sources)
    if (!readable(source.get())) return Reading{{}, "a calendar file that cannot be read"};
  const reader::Zones zones = reader::current_zones();
  const Selection selection = selection_of(window);
  const auto fetches = std::make_shared<Fetches>();
  for (const Ref<ESource>& source : sources) fetches->sources.push_back(share(source.get()));
  fetches->selection = selection;
  fetches->current = zones.current;
  fetches->cancellable = share(cancellable);
  const auto fetch_all = [fetches] {
    const Deliver deliver = [&fetches = *fetches](Delivery delivery) {
      hand_over(fetches, std::move(delivery));
    };
    std::unique_lock lock(fetches->mutex);
    while (fetch_next(*fetches, lock, deliver)) {
    }
  };
  size_t threads = 0;
  while (threads < std::min(kFetchThreads, sources.size()) && start_thread(fetch_all)) ++threads;

  // Each calendar's events in the order read, the calendars in the sources'
  // order.
  std::vector<std::unique_ptr<reader::CalendarReader>> readers(sources.size());
  std::vector<std::vector<Event>> events(sources.size());
  size_t ended = 0;
  const auto read = [&](Delivery delivery) {
    if (delivery.client)
      readers[delivery.calendar] = std::make_unique<reader::CalendarReader>(
          client_resolver(std::move(delivery.client)), window, zones, cancellable);
    reader::append(events[delivery.calendar],
                   readers[delivery.calendar]->events(std::move(delivery.items)));
    if (delivery.last) ++ended;
  };

  try {
    while (ended < sources.size()) {
      if (std::optional<std::string> failure = fetches->handed.failure()) {
        if (fetches->refused) throw Refused(*failure);
        throw StoreError(*failure);
      }
      if (std::optional<Delivery> delivery = fetches->handed.take()) {
        read(std::move(*delivery));
        continue;
      }
      // Without a fetching thread the calendars are fetched here.
      if (threads == 0) {
        std::unique_lock lock(fetches->mutex);
        if (fetch_next(*fetches, lock, read)) continue;
      }
      if (!fetches->handed.wait(bound)) throw StoreError("a calendar did not answer in time");
    }
    Reading reading;
    size_t total = 0;
    for (const std::vector<Event>& calendar : events) total += calendar.size();
    // The first calendar with events is taken whole and the others added to
    // it, so that the events of a calendar alone are never copied.
    for (std::vector<Event>& calendar : events) {
      if (reading.events.empty()) {
        reading.events.swap(calendar);
        reading.events.reserve(total);
      } else {
        reader::append(reading.events, std::move(calendar));
      }
    }
    return reading;
  } catch (const std::exception& failure) {
    // The calendars still being fetched are called off and, within the
    // bound, waited for: the run then ends with no call to the service
    // under way.
    g_cancellable_cancel(cancellable);
    fetches->handed.call_off();
    std::unique_lock lock(fetches->mutex);
    bound.wait(fetches->changed, lock, [&] { return fetches->busy == 0; });
    return Reading{{}, failure.what(), dynamic_cast<const Refused*>(&failure) != nullptr};
  }
}

}  // namespace tamsa::eds
