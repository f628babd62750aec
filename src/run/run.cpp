#include "src/run/run.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <string_view>

#include "src/run/event-block.h"
#include "src/run/formatters.h"
#include "src/run/state.h"

namespace tamsa {
namespace {

// Waits until `fd` takes bytes again: a parent may hand over a
// non-blocking descriptor, which answers EAGAIN while the reader is behind.
bool wait_writable(int fd) {
  pollfd ready{fd, POLLOUT, 0};
  while (::poll(&ready, 1, -1) < 0)
    if (errno != EINTR) return false;
  return (ready.revents & (POLLERR | POLLHUP | POLLNVAL)) == 0;
}

// All of `bytes`, resumed after partial and interrupted writes.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n >= 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (!wait_writable(fd)) return false;
    } else if (errno != EINTR) {
      return false;
    }
  }
  return true;
}

}  // namespace

void open_document() {
  lignes.clear();
  for (std::string_view line : {"BEGIN:VCALENDAR", "VERSION:2.0", "PRODID:-//Oskel//Tamsa//FR"})
    lignes.push_back(line);
}

void close_document() { lignes.push_back("END:VCALENDAR"); }

int run(const std::function<std::unique_ptr<Store>()>& new_store, int output) {
  magasin = new_store();
  fini.emplace(0);
  autorise = false;

  // The answer arrives on a thread of the store's; the semaphore orders the
  // write of `autorise` before the main thread reads it.
  const AccessHandler handler = [](bool granted, const std::optional<std::string>&) {
    autorise = granted;
    fini->release();
  };
  if (magasin->operating_system_at_least(14, 0, 0))
    magasin->request_full_access_to_events(handler);
  else
    magasin->request_access(EntityType::event, handler);
  fini->acquire();
  if (!autorise) return kAccessRefused;

  // The window starts when access is granted, not when the process started.
  debut = current_instant();
  const std::optional<Instant> end = Calendar::current().adding_days(debut, JOURS);
  // Stamps have four-digit years, and a window that runs into the year
  // 10000 in Paris cannot be queried or written: no date, not an empty one.
  if (!end || *end > kYear10000InParis) return kNoDate;
  fin = *end;

  setup_formatters();
  open_document();

  // The items live until the process ends, unfreed: releasing a hundred
  // thousand of them one by one just before it does costs a good part of
  // the run. A process that runs the export again (a test, the fuzzer)
  // releases the items of the run before, so that runs never pile up.
  static auto* const kept = new Matches();
  *kept = magasin->events_matching(magasin->predicate_for_events(debut, fin));
  const Matches& matches = *kept;
  // A calendar that could not be read must not pass for an empty one.
  if (matches.refused) return kAccessRefused;
  if (matches.error) return kStoreUnreadable;
  if (matches.events) {
    for (const Event& item : *matches.events)
      if (!append_event_block(item)) return kNoDate;
  }
  close_document();

  if (!write_all(output, lignes.document())) return kOutputFailed;
  return kExported;
}

}  // namespace tamsa
