// The reading of every enabled calendar collection of the session's
// Akonadi, and where its threads and bounds are set down.
//
// Threads. Access is a question to the session bus alone: whether the
// Akonadi server owns its name right now (Akonadi is never started here,
// for its start brings up a database server). It is asked as Detached work
// (bound.h), waited for no longer than kAccessBound. The reading is
// Detached work too, waited for no longer than kReadBound: its thread makes
// the process's one QCoreApplication and runs every job of the client
// library in a nested event loop of its own; a job that never ends leaves
// that thread behind, and the run ends without it. Each fetch's items are
// written as text and read on one more thread (item-batches.h), ended
// with its fetch, and on the fetch's own where none is to be had. With no
// thread to be had the reading runs on the caller's, bounded by nothing
// but the server. A
// caller that stops waiting calls the reading off (CallOff), and gives its
// thread a moment to end.
//
// Items. Akonadi's fetch has no time range: every event item of each
// collection comes, in batches that go once read. The client library hands
// each payload over parsed into KCalendarCore's objects; each batch is made
// iCalendar text again and read as the other store reads its calendars, so
// that what a reading holds is the window's events and the collection's
// series, not its whole history. Each collection's items are listed again
// once read, without their payloads: a resource that wrote meanwhile (one
// reloading a changed file empties its collection and fills it again, and
// the server shows each batch) has the reading begin again, until the
// bound.
#ifndef TAMSA_AKONADI_READING_H_
#define TAMSA_AKONADI_READING_H_

#include <mutex>
#include <string>
#include <vector>

#include "src/store/store.h"

class KJob;

namespace tamsa::akonadi {

// What calls a reading off from another thread, once its caller has stopped
// waiting: the job it waits on ends at once with an error, and none starts
// after, so that its thread ends before the process does (a thread left
// inside Qt's event loop at the process's exit would crash it).
class CallOff {
 public:
  // From any thread.
  void now();
  // On the reading thread: the job it now waits on, or none. Throws a
  // StoreError once the reading is called off.
  void waiting_on(KJob* job);

 private:
  std::mutex mutex_;
  KJob* job_ = nullptr;
  bool called_off_ = false;
};

// The bus name of the session's Akonadi server, which names its instance
// (AKONADI_INSTANCE) where the session runs one of several.
std::string server_name();

// The events of every enabled calendar collection in the window, merged
// in export order, or why some collection could not be read.
Matches read_collections(EventQuery window, CallOff& call_off);

}  // namespace tamsa::akonadi

#endif  // TAMSA_AKONADI_READING_H_
