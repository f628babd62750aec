#include "src/eds/fetch.h"

#include <time.h>

#include <algorithm>
#include <ctime>
#include <exception>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>
#include <utility>

#include "src/base/civil.h"
#include "src/eds/refresh.h"
#include "src/reader/calendar-reader.h"
#include "src/reader/zones.h"

namespace tamsa::eds {

namespace {

// Two days of margin on each side of the window.
constexpr std::int64_t kMargin = 2 * kDay;
// Any wait for a backend to reach its remote data store makes a local
// calendar block for the whole wait, and does not spare the reading of a
// remote calendar its wait on a silent server; -1 asks for no wait at all.
constexpr guint32 kNoConnectWait = static_cast<guint32>(-1);

// The first span of days whose single events are asked for, the longest,
// and the number of them past which a window counts as dense.
constexpr std::int64_t kFirstSpan = 2 * kDay;
constexpr std::int64_t kLongestSpan = 16 * kDay;
constexpr double kDense = 3000;
// The series items past which a span costs the service more than it spares
// it: each query of single events tests every series that its days reach,
// a few microseconds each, and finds none of them.
constexpr size_t kManySeries = 1000;
// Wider than any zone's offset from UTC.
constexpr std::int64_t kZoneSpread = kDay;

std::string utc_stamp(std::int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm parts{};
  gmtime_r(&t, &parts);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &parts);
  return stamp;
}

// The items of a query, in the service's order.
std::vector<Ref<ICalComponent>> query(ECalClient* calendar, const std::string& expression,
                                      GCancellable* cancellable) {
  GError* error = nullptr;
  GSList* found = nullptr;
  check(
      e_cal_client_get_object_list_sync(calendar, expression.c_str(), &found, cancellable, &error),
      error);
  std::vector<Ref<ICalComponent>> items;
  for (GSList* link = found; link; link = link->next)
    items.emplace_back(static_cast<ICalComponent*>(link->data));
  g_slist_free(found);
  return items;
}

gboolean woken(GCancellable*, gpointer) { return G_SOURCE_REMOVE; }

// The items of a query, holding no more than their `fields`, as the service
// sends them through a view of the calendar: a few dozen at a time, each
// batch handed to `take` as it comes, where the plain query's whole answer
// is parsed at once, some 3 KB an item. The view's signals come in
// `context`, the thread's own, in which the client was made.
void stream(ECalClient* calendar, const std::string& expression,
            std::span<const char* const> fields, GMainContext* context, GCancellable* cancellable,
            const Take& take) {
  GError* error = nullptr;
  ECalClientView* made = nullptr;
  check(e_cal_client_get_view_sync(calendar, expression.c_str(), &made, cancellable, &error),
        error);
  const Ref<ECalClientView> view(made);
  GSList* interest = nullptr;
  for (const char* field : fields) interest = g_slist_prepend(interest, const_cast<char*>(field));
  e_cal_client_view_set_fields_of_interest(view.get(), interest, &error);
  g_slist_free(interest);
  check(error == nullptr, error);
  struct State {
    const Take& take;
    bool complete = false;
    std::optional<std::string> error;
    std::exception_ptr failure;
  } state{take};
  const auto added = +[](ECalClientView*, const GSList* objects, gpointer data) {
    auto* state = static_cast<State*>(data);
    if (state->failure) return;
    try {
      std::vector<Ref<ICalComponent>> items;
      for (const GSList* link = objects; link; link = link->next)
        items.push_back(share(static_cast<ICalComponent*>(link->data)));
      state->take(std::move(items));
    } catch (...) {
      state->failure = std::current_exception();
    }
  };
  const auto complete = +[](ECalClientView*, const GError* failed, gpointer data) {
    auto* state = static_cast<State*>(data);
    state->complete = true;
    if (failed) state->error = failed->message ? failed->message : "the calendar view failed";
  };
  const gulong on_added = g_signal_connect(view.get(), "objects-added", G_CALLBACK(added), &state);
  const gulong on_complete = g_signal_connect(view.get(), "complete", G_CALLBACK(complete), &state);
  // A service that stops sends no end to its view.
  const auto died = +[](EClient*, gpointer data) {
    auto* state = static_cast<State*>(data);
    state->complete = true;
    state->error = "the calendar service stopped";
  };
  const gulong on_died = g_signal_connect(calendar, "backend-died", G_CALLBACK(died), &state);
  // Calling the reading off wakes the loop below.
  GSource* wake = g_cancellable_source_new(cancellable);
  g_source_set_callback(wake, G_SOURCE_FUNC(woken), nullptr, nullptr);
  g_source_attach(wake, context);
  e_cal_client_view_start(view.get(), &error);
  if (!error)
    while (!state.complete && !state.failure && !g_cancellable_is_cancelled(cancellable))
      g_main_context_iteration(context, TRUE);
  g_source_destroy(wake);
  g_source_unref(wake);
  g_signal_handler_disconnect(view.get(), on_added);
  g_signal_handler_disconnect(view.get(), on_complete);
  g_signal_handler_disconnect(calendar, on_died);
  e_cal_client_view_stop(view.get(), nullptr);
  check(error == nullptr, error);
  if (state.failure) std::rethrow_exception(state.failure);
  if (state.error) throw StoreError(*state.error);
  if (!state.complete) throw StoreError("the reading was called off");
}

// The query for the single items that overlap [start, end). The service
// places a zoned time in its index as if it were UTC, and would miss an
// item near the edge of a short span: the range that its index is searched
// by is wider by a day on each side, as the always false due date test
// beside the time test makes it, while the time test itself decides on the
// span alone.
std::string singles_between(std::int64_t start, std::int64_t end) {
  const auto time = [](std::int64_t seconds) {
    return "(make-time \"" + utc_stamp(seconds) + "\")";
  };
  return "(and (not (has-recurrences?)) (or (occur-in-time-range? " + time(start) + " " +
         time(end) + ") (due-in-time-range? " + time(start - kZoneSpread) + " " +
         time(end + kZoneSpread) + ")))";
}

// The single events of [from, to), each once, handed to `take`, in a
// calendar of `series` series items. The service's time test costs it tens
// of microseconds an item, and the list it gathers them in grows by walking
// to its end, so that one answer of n items costs it n squared: the days
// are asked for a few at a time, in spans that grow while they are sparse.
// Where they are dense, every single item it holds is cheaper to take
// whole, streamed, and place on this side; what the spans found until then
// comes again in that stream. An event that spans several spans comes in
// each of them. Among many series the spans grow four times at each step
// and without end: a window holds three or four of them.
void fetch_singles(ECalClient* calendar, std::int64_t from, std::int64_t to, size_t series,
                   GMainContext* context, GCancellable* cancellable, const Take& take) {
  const auto take_all = [&] {
    stream(calendar, "(not (has-recurrences?))", reader::kSingleFields, context, cancellable, take);
  };
  // The service's time index holds 32-bit times: past January 2038 it
  // finds nothing, and every single item is taken whole instead.
  if (to > std::numeric_limits<std::int32_t>::max()) {
    take_all();
    return;
  }
  std::vector<Ref<ICalComponent>> sparse;
  std::unordered_set<std::string> seen;
  std::int64_t span = kFirstSpan;
  for (std::int64_t at = from; at < to;) {
    const std::int64_t until = std::min(at + span, to);
    std::vector<Ref<ICalComponent>> found =
        query(calendar, singles_between(at, until), cancellable);
    // What the rest of the window would hold as densely.
    const double ahead = static_cast<double>(found.size()) * static_cast<double>(to - until) /
                         static_cast<double>(until - at);
    if (found.size() > kDense || ahead > kDense) {
      // All of it comes again in the stream, and goes before it: thousands
      // of whole items.
      found = std::vector<Ref<ICalComponent>>();
      sparse = std::vector<Ref<ICalComponent>>();
      seen = std::unordered_set<std::string>();
      take_all();
      return;
    }
    for (Ref<ICalComponent>& item : found) {
      const char* uid = i_cal_component_get_uid(item.get());
      // The rare item without an identifier is known by its whole text.
      std::string key = uid ? uid : "\n";
      if (!uid) {
        char* whole = i_cal_component_as_ical_string(item.get());
        key += whole;
        g_free(whole);
      }
      if (seen.insert(std::move(key)).second) sparse.push_back(std::move(item));
    }
    at = until;
    span = series > kManySeries ? 4 * span : std::min(2 * span, kLongestSpan);
  }
  if (!sparse.empty()) take(std::move(sparse));
}

// A main context of the calling thread's own while it lives: a client and
// its views deliver their signals in the context that was the thread's
// default when they were made, and only this thread runs it.
class OwnContext {
 public:
  OwnContext() : context_(g_main_context_new()) { g_main_context_push_thread_default(context_); }
  ~OwnContext() {
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }
  OwnContext(const OwnContext&) = delete;
  OwnContext& operator=(const OwnContext&) = delete;
  GMainContext* get() const { return context_; }

 private:
  GMainContext* context_;
};

// Whether a calendar's copy may be read: a server that cannot be reached
// leaves the copy of its last sync, and any other failure leaves nothing.
void settle(const Refresh& refresh) {
  switch (refresh.freshness) {
    case Freshness::current:
    case Freshness::offline_copy:
      return;
    case Freshness::refused:
      throw Refused(refresh.reason);
    case Freshness::never_synced:
      throw StoreError("a remote calendar that was never synced: " + refresh.reason);
    case Freshness::failed:
      throw StoreError(refresh.reason);
  }
}

}  // namespace

Selection selection_of(EventQuery window) {
  return Selection{reader::to_seconds(window.start) - kMargin,
                   reader::to_seconds(window.end) + kMargin};
}

void fetch(ESource* source, size_t index, Selection selection, ICalTimezone* current,
           GCancellable* cancellable, const Deliver& deliver) {
  const OwnContext context;
  RefreshWatch watch(source, context.get());
  GError* error = nullptr;
  Ref<EClient> client = owned(e_cal_client_connect_sync(source, E_CAL_CLIENT_SOURCE_TYPE_EVENTS,
                                                        kNoConnectWait, cancellable, &error),
                              error);
  settle(watch.bring_up_to_date(client.get(), cancellable));
  ECalClient* calendar = E_CAL_CLIENT(client.get());
  // Floating times and dates then fall on the days that `jour` writes.
  e_cal_client_set_default_timezone(calendar, current);

  // Every recurring series with its detached occurrences wherever they
  // lie: one moved out of the window still removes its series' original
  // occurrence. This test alone costs the service little per item; had it
  // a time range beside it, the service would expand every series from its
  // first date to decide, before this side does the same. A series is read
  // with all its occurrences at once: this batch comes whole.
  Delivery first{index, std::move(client), query(calendar, "(has-recurrences?)", cancellable)};
  const size_t series = first.items.size();
  deliver(std::move(first));
  fetch_singles(calendar, selection.from, selection.to, series, context.get(), cancellable,
                [&](std::vector<Ref<ICalComponent>> items) {
                  deliver(Delivery{index, nullptr, std::move(items)});
                });
  deliver(Delivery{index, nullptr, {}, true});
}

}  // namespace tamsa::eds
