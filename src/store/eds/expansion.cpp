#include "src/store/eds/expansion.h"

#include <exception>
#include <utility>

#include "src/store/eds/glib.h"
#include "src/store/eds/zones.h"

namespace tamsa::eds {

namespace {

void add(const CalendarContext& context, ICalComponent* item, ICalTime* start, ICalTime* end,
         Expansion& expansion) {
  const Instant from = instant_of(start, context.zones.current, context.zones);
  icalcomponent* own = native<icalcomponent>(item);
  keep(context, own, from, end_of(context, own, *native<icaltimetype>(end), from, expansion.recurs),
       i_cal_time_is_date(start), expansion);
}

// Called by libecal for each occurrence; what goes wrong here waits in
// the expansion until libecal has returned.
gboolean occurrence(ICalComponent* item, ICalTime* start, ICalTime* end, gpointer data,
                    GCancellable*, GError**) {
  auto* expansion = static_cast<Expansion*>(data);
  try {
    add(*expansion->context, item, start, end, *expansion);
  } catch (...) {
    expansion->failure = std::current_exception();
    return FALSE;
  }
  return TRUE;
}

}  // namespace

void generate(const CalendarContext& context, ICalComponent* item, Expansion expansion) {
  ICalTimezone* utc = i_cal_timezone_get_utc_timezone();
  const Ref<ICalTime> from(
      i_cal_time_new_from_timet_with_zone(static_cast<time_t>(context.from), FALSE, utc));
  const Ref<ICalTime> to(
      i_cal_time_new_from_timet_with_zone(static_cast<time_t>(context.to), FALSE, utc));
  expansion.recurs = e_cal_util_component_has_recurrences(item);
  GError* error = nullptr;
  const gboolean ok = e_cal_recur_generate_instances_sync(
      item, from.get(), to.get(), occurrence, &expansion, CalendarZones::resolve,
      &context.calendar_zones, context.zones.current, context.cancellable, &error);
  if (expansion.failure) {
    g_clear_error(&error);
    std::rethrow_exception(expansion.failure);
  }
  check(ok, error);
}

}  // namespace tamsa::eds
