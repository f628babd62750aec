#include "src/store/akonadi/collection-reader.h"

#include <libical/ical.h>

#include <string_view>
#include <utility>

#include "src/store/reader/calendar-reader.h"
#include "src/store/reader/records.h"

namespace tamsa::akonadi {

using reader::Ref;

namespace {

// A calendar's events, taken out of it whole rather than copied: the rest
// of it goes once read.
std::vector<Ref<ICalComponent>> take_events(ICalComponent* calendar) {
  icalcomponent* own = reader::native<icalcomponent>(calendar);
  std::vector<icalcomponent*> found;
  for (icalcomponent* item = icalcomponent_get_first_component(own, ICAL_VEVENT_COMPONENT); item;
       item = icalcomponent_get_next_component(own, ICAL_VEVENT_COMPONENT))
    found.push_back(item);
  std::vector<Ref<ICalComponent>> events;
  events.reserve(found.size());
  for (icalcomponent* item : found) {
    icalcomponent_remove_component(own, item);
    events.emplace_back(static_cast<ICalComponent*>(i_cal_object_construct(
        I_CAL_TYPE_COMPONENT, item, reinterpret_cast<GDestroyNotify>(icalcomponent_free), FALSE,
        nullptr)));
  }
  return events;
}

}  // namespace

void CollectionReader::add(std::string text) {
  if (text.empty()) return;
  const std::vector<std::string> first_met = drop_zones_met(text);
  Ref<ICalComponent> root(i_cal_component_new_from_string(text.c_str()));
  if (!root) {
    // Its zones define nothing: a later text's own copies are read.
    for (const std::string& tzid : first_met) zones_met_.erase(tzid);
    return;
  }
  std::vector<Ref<ICalComponent>> items;
  if (i_cal_component_isa(root.get()) == I_CAL_VEVENT_COMPONENT) {
    items.push_back(std::move(root));
  } else {
    keep_zones(root.get());
    items = take_events(root.get());
  }
  std::vector<Ref<ICalComponent>> singles;
  for (Ref<ICalComponent>& item : items) {
    const bool series = reader::is_detached(item.get()) || reader::recurs(item.get());
    (series ? series_ : singles).push_back(std::move(item));
  }
  if (!singles.empty()) read(std::move(singles));
}

std::vector<Event> CollectionReader::finish() {
  if (!series_.empty()) read(std::exchange(series_, {}));
  return std::move(events_);
}

void CollectionReader::read(std::vector<Ref<ICalComponent>> items) {
  std::vector<std::vector<Ref<ICalComponent>>> batches;
  batches.push_back(std::move(items));
  reader::append(events_, reader::read_batches(std::move(batches), window_, zones_, resolver()));
}

reader::Resolver CollectionReader::resolver() {
  return [this](const char* tzid, GCancellable*, GError**) -> ICalTimezone* {
    if (const auto found = holder_of_zone_.find(tzid); found != holder_of_zone_.end())
      if (ICalTimezone* own = i_cal_component_get_timezone(found->second.get(), tzid)) {
        kept_.emplace_back(own);
        return own;
      }
    if (ICalTimezone* known = i_cal_timezone_get_builtin_timezone_from_tzid(tzid)) return known;
    return i_cal_timezone_get_builtin_timezone(tzid);
  };
}

// Each zone alone in a calendar of its own, so that the text it came in
// goes once read, and no zone handed to a reader moves as another is added.
void CollectionReader::keep_zones(ICalComponent* root) {
  for (Ref<ICalComponent> zone(
           i_cal_component_get_first_component(root, I_CAL_VTIMEZONE_COMPONENT));
       zone; zone.reset(i_cal_component_get_next_component(root, I_CAL_VTIMEZONE_COMPONENT))) {
    Ref<ICalProperty> id(i_cal_component_get_first_property(zone.get(), I_CAL_TZID_PROPERTY));
    const char* tzid = id ? i_cal_property_get_tzid(id.get()) : nullptr;
    if (!tzid || holder_of_zone_.count(tzid)) continue;
    Ref<ICalComponent> holder(i_cal_component_new_vcalendar());
    i_cal_component_take_component(holder.get(), i_cal_component_clone(zone.get()));
    holder_of_zone_.emplace(tzid, std::move(holder));
  }
}

// Each text carries the VTIMEZONEs it names, mostly the same few in a
// collection, and their parsing is most of a small text's: a zone whose
// identifier an earlier text defined is cut from the text unparsed, as the
// earlier definition is the one the reader is given. Only whole lines count,
// so that a value that quotes them (a description) stays whole. Gives the
// identifiers met first here.
std::vector<std::string> CollectionReader::drop_zones_met(std::string& text) {
  static constexpr std::string_view kBegin = "\nBEGIN:VTIMEZONE", kEnd = "\nEND:VTIMEZONE",
                                    kId = "\nTZID:";
  std::vector<std::string> first_met;
  // `at` is the line feed before the next zone's first line.
  for (size_t at = text.find(kBegin); at != std::string::npos; at = text.find(kBegin, at)) {
    const size_t begin = at + 1;
    size_t end = text.find(kEnd, begin);
    if (end == std::string::npos) break;
    end = text.find('\n', end + 1);
    end = end == std::string::npos ? text.size() : end + 1;  // past the END line
    const size_t id = text.find(kId, begin);
    if (id == std::string::npos || id > end) {
      at = end - 1;
      continue;
    }
    const size_t from = id + kId.size();
    std::string tzid = text.substr(from, text.find_first_of("\r\n", from) - from);
    if (zones_met_.insert(tzid).second) {
      first_met.push_back(std::move(tzid));
      at = end - 1;
    } else {
      text.erase(begin, end - begin);
      at = begin - 1;
    }
  }
  return first_met;
}

std::vector<Event> read_payloads(std::vector<std::string> texts, EventQuery window,
                                 const reader::Zones& zones) {
  CollectionReader reader(window, zones);
  for (std::string& text : texts) reader.add(std::move(text));
  return reader.finish();
}

}  // namespace tamsa::akonadi
