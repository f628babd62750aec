// Opening a calendar of the service and fetching the items of a window
// from it, handed over a batch at a time.
#ifndef TAMSA_EDS_FETCH_H_
#define TAMSA_EDS_FETCH_H_

#include <libecal/libecal.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "src/eds/glib.h"
#include "src/store/store.h"

namespace tamsa::eds {

// What the service is asked to select and expand items over, in seconds
// from 1970: the window with a margin on each side, for the exact overlap is
// decided on the instants read here. Made once for a reading, for the
// fetches and the readers alike.
struct Selection {
  std::int64_t from;
  std::int64_t to;
};
Selection selection_of(EventQuery window);

// What a fetch hands the reader of one calendar: its open client first,
// then its stored items that concern the window, a batch at a time, and
// last its end.
struct Delivery {
  size_t calendar = 0;
  Ref<EClient> client;
  std::vector<Ref<ICalComponent>> items;
  bool last = false;
};

using Deliver = std::function<void(Delivery)>;
// Takes a batch of a calendar's items.
using Take = std::function<void(std::vector<Ref<ICalComponent>>)>;

// Opens one calendar and hands its items to `deliver` as they come. It
// touches no zone beyond handing the client its default one, so that
// several calendars can be fetched at once while their times are read on a
// single thread. A failure is thrown.
void fetch(ESource* source, size_t index, Selection selection, ICalTimezone* current,
           GCancellable* cancellable, const Deliver& deliver);

}  // namespace tamsa::eds

#endif  // TAMSA_EDS_FETCH_H_
