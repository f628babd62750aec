// The reading of every enabled calendar, and the one place where the
// threads and bounds of the Linux store are set down.
//
// Threads. Access is asked for on a thread of the store's own, which
// connects to the registry as Detached work (bound.h) and waits for it no
// longer than kAccessBound. A query runs read_calendars as Detached work and
// waits for it no longer than kReadBound. That reader thread starts up to
// kFetchThreads fetching threads, or fetches on its own when it can have
// none. A fetching thread opens one calendar at a time, its client and
// views in a main context of the thread's own (fetch.h), and hands its
// items over a batch at a time. The reader thread alone reads them
// (calendar-reader.h), and so alone touches libical's zones, which every
// calendar shares and which are not safe to expand in from two threads at
// once; a calendar's TZIDs are looked up through its client, which comes
// over with its first batch.
//
// Ownership. What the fetching threads use (Fetches: the sources, the
// waiting batches, the first error) is shared with them, for a thread left
// waiting on a call that never returns outlives the reading; it frees what
// it holds if that call ever ends.
//
// Bounds. kReadBound bounds the caller's wait for the reader, and also the
// reader's own: for each next batch, and after a failure for the fetches
// under way, once called off. The hand-over (hand-over.h) holds no more
// than kWaitingItems parsed items; a fetch that is ahead of the reader
// waits for room. A failure, or a caller that stops waiting, cancels the reading's
// GCancellable, which calls off every fetch, view and wait of the service.
#ifndef TAMSA_EDS_READING_H_
#define TAMSA_EDS_READING_H_

#include <libedataserver/libedataserver.h>

#include <optional>
#include <string>
#include <vector>

#include "src/eds/glib.h"
#include "src/store/bound.h"
#include "src/store/store.h"

namespace tamsa::eds {

// What reading the calendars gave.
struct Reading {
  std::vector<Event> events;
  std::optional<std::string> error;
  bool refused = false;  // the error is a server's refusal of the credentials
};

// Fetches the calendars on a few threads, for most of a reading is waiting
// on the service, and reads their times as they come, on this thread alone:
// libical's zones are shared by every calendar and are not safe to expand
// in from two threads at once. With no thread to be had the calendars are
// fetched here, one after the other, and read as they come.
Reading read_calendars(const std::vector<Ref<ESource>>& sources, EventQuery window,
                       GCancellable* cancellable, Bound bound);

}  // namespace tamsa::eds

#endif  // TAMSA_EDS_READING_H_
