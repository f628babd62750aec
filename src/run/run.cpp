#include "src/run/run.h"

#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/run/event-block.h"
#include "src/run/formatters.h"
#include "src/run/state.h"

namespace tamsa {
namespace {

// The document and its final LF in one write, resumed after partial and
// interrupted writes.
bool write_all(int fd, std::string_view text, std::string_view terminator) {
  iovec pieces[2] = {{const_cast<char*>(text.data()), text.size()},
                     {const_cast<char*>(terminator.data()), terminator.size()}};
  iovec* next = pieces;
  int left = 2;
  while (left > 0) {
    const ssize_t n = ::writev(fd, next, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    auto written = static_cast<size_t>(n);
    for (; left > 0 && written >= next->iov_len; ++next, --left) written -= next->iov_len;
    if (left > 0) {
      next->iov_base = static_cast<char*>(next->iov_base) + written;
      next->iov_len -= written;
    }
  }
  return true;
}

}  // namespace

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
  if (!end) return kNoDate;
  fin = *end;

  setup_formatters();
  lignes.clear();
  for (std::string_view line : {"BEGIN:VCALENDAR", "VERSION:2.0", "PRODID:-//Oskel//Tamsa//FR"})
    lignes.push_back(line);

  // The items live until the process ends, unfreed: releasing a hundred
  // thousand of them one by one just before it does costs a good part of
  // the run.
  static auto* const kept = new std::vector<Matches>();
  kept->push_back(magasin->events_matching(magasin->predicate_for_events(debut, fin)));
  const Matches& matches = kept->back();
  // A calendar that could not be read must not pass for an empty one.
  if (matches.failed) return kStoreUnreadable;
  if (matches.events) {
    for (const Event& item : *matches.events)
      if (!append_event_block(item)) return kNoDate;
  }
  lignes.push_back("END:VCALENDAR");

  if (!write_all(output, lignes.text(), "\n")) return kOutputFailed;
  return kExported;
}

}  // namespace tamsa
