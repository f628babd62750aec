// A calendar read from its iCalendar text as the service would hand it
// over, for the tests and the fuzzer of the reading: no service, no bus.
#ifndef TAMSA_READER_TEXT_CALENDAR_H_
#define TAMSA_READER_TEXT_CALENDAR_H_

#include <glib.h>
#include <libical-glib/libical-glib.h>
#include <libical/ical.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "src/reader/glib.h"
#include "src/reader/records.h"
#include "src/reader/zones.h"

namespace tamsa::reader {

// Its series with their detached occurrences in one batch, its single items
// in another, each item parsed again from its own text as the client parses
// what the service sends; its zones from its own VTIMEZONEs, else libical's.
class TextCalendar {
 public:
  // The text of one VCALENDAR, of several one after the other, or of bare
  // components.
  explicit TextCalendar(const std::string& text)
      : root_(i_cal_component_new_from_string(text.c_str())) {
    if (!root_) return;
    holders_.push_back(root_.get());
    // libical gathers several components of one text under a root of its own.
    if (i_cal_component_isa(root_.get()) != I_CAL_XROOT_COMPONENT) return;
    for (ICalComponent* inner =
             i_cal_component_get_first_component(root_.get(), I_CAL_VCALENDAR_COMPONENT);
         inner;
         inner = i_cal_component_get_next_component(root_.get(), I_CAL_VCALENDAR_COMPONENT)) {
      inner_.emplace_back(inner);
      holders_.push_back(inner);
    }
  }

  // The resolver holds on to the calendar where it is.
  TextCalendar(const TextCalendar&) = delete;
  TextCalendar& operator=(const TextCalendar&) = delete;

  bool parsed() const { return root_ != nullptr; }

  std::vector<std::vector<Ref<ICalComponent>>> batches() const {
    std::vector<Ref<ICalComponent>> series, singles;
    const auto take = [&](ICalComponent* item) {
      char* text = i_cal_component_as_ical_string(item);
      Ref<ICalComponent> own(i_cal_component_new_from_string(text));
      g_free(text);
      if (!own || i_cal_component_isa(own.get()) != I_CAL_VEVENT_COMPONENT) return;
      // The service's test for a series takes its detached occurrences too.
      (is_detached(own.get()) || recurs(own.get()) ? series : singles).push_back(std::move(own));
    };
    if (root_ && i_cal_component_isa(root_.get()) == I_CAL_VEVENT_COMPONENT) take(root_.get());
    for (ICalComponent* holder : holders_)
      for (Ref<ICalComponent> item(
               i_cal_component_get_first_component(holder, I_CAL_VEVENT_COMPONENT));
           item; item.reset(i_cal_component_get_next_component(holder, I_CAL_VEVENT_COMPONENT)))
        take(item.get());
    std::vector<std::vector<Ref<ICalComponent>>> batches;
    batches.push_back(std::move(series));
    batches.push_back(std::move(singles));
    return batches;
  }

  // Looks a TZID up in the text's VTIMEZONEs, then among libical's zones by
  // identifier and by location, as the service does.
  Resolver resolver() const {
    return [this](const char* tzid, GCancellable*, GError**) -> ICalTimezone* {
      for (ICalComponent* holder : holders_)
        if (ICalTimezone* own = i_cal_component_get_timezone(holder, tzid)) {
          // The reader does not own what it is given: the zone lives here.
          kept_->emplace_back(own);
          return own;
        }
      if (ICalTimezone* known = i_cal_timezone_get_builtin_timezone_from_tzid(tzid)) return known;
      return i_cal_timezone_get_builtin_timezone(tzid);
    };
  }

 private:
  Ref<ICalComponent> root_;
  std::vector<Ref<ICalComponent>> inner_;  // the VCALENDARs under libical's root
  // The components whose VEVENTs and VTIMEZONEs are the calendar's.
  std::vector<ICalComponent*> holders_;
  std::shared_ptr<std::vector<Ref<ICalTimezone>>> kept_ =
      std::make_shared<std::vector<Ref<ICalTimezone>>>();
};

}  // namespace tamsa::reader

#endif  // TAMSA_READER_TEXT_CALENDAR_H_
