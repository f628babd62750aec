#include "src/akonadi/collection-reader.h"

#include <libical/ical.h>

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>

#include "src/reader/calendar-reader.h"
#include "src/reader/records.h"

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

namespace {

// A text's lines, each with its line break, as they come.
class Lines {
 public:
  explicit Lines(const std::string& text) : text_(text) {}

  // The next line without its line break, false at the end.
  bool next(std::string_view& line) {
    if (next_ >= text_.size()) return false;
    at_ = next_;
    const size_t feed = text_.find('\n', at_);
    next_ = feed == std::string::npos ? text_.size() : feed + 1;
    line = std::string_view(text_).substr(at_, next_ - at_);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    return true;
  }
  // Whether the line after the current one continues it (a folded line).
  bool folded() const {
    return next_ < text_.size() && (text_[next_] == ' ' || text_[next_] == '\t');
  }
  size_t start() const { return at_; }  // of the current line
  size_t end() const { return next_; }  // past the current line's break
  // Goes on from `from`, once the text has changed there.
  void resume(size_t from) { next_ = from; }

 private:
  const std::string& text_;
  size_t at_ = 0, next_ = 0;
};

bool starts_with(std::string_view line, std::string_view prefix) {
  return line.substr(0, prefix.size()) == prefix;
}

struct Zone {
  size_t begin, end;  // from its BEGIN line to past its END line's break
  std::string tzid;   // unfolded; empty when it has none
};

// The VTIMEZONE whose BEGIN line `lines` is on, read to its END line; none
// when the text ends first.
std::optional<Zone> zone_at(Lines& lines) {
  Zone zone{lines.start(), 0, {}};
  int depth = 1;  // within the zone: 1 for its own properties
  for (std::string_view line; lines.next(line);) {
    if (starts_with(line, "BEGIN:")) {
      ++depth;
    } else if (starts_with(line, "END:")) {
      if (--depth == 0) {
        zone.end = lines.end();
        return zone;
      }
    } else if (depth == 1 && zone.tzid.empty() && starts_with(line, "TZID:")) {
      zone.tzid = line.substr(5);
      while (lines.folded()) {
        lines.next(line);
        zone.tzid += line.substr(1);
      }
    }
  }
  return std::nullopt;
}

}  // namespace

// Each text carries the VTIMEZONEs it names, mostly the same few in a
// collection, and their parsing is most of a small text's: a zone whose
// identifier an earlier text defined is cut from the text unparsed, as the
// earlier definition is the one the reader is given. Only whole lines count,
// so that a value that quotes them (a description) stays whole, and only a
// calendar's own zones: one inside another component is libical's to read.
// Gives the identifiers met first here.
std::vector<std::string> CollectionReader::drop_zones_met(std::string& text) {
  std::vector<std::string> first_met;
  int depth = 0;
  bool in_calendar = false;
  Lines lines(text);
  for (std::string_view line; lines.next(line);) {
    if (starts_with(line, "END:")) {
      depth = std::max(depth - 1, 0);
      continue;
    }
    if (!starts_with(line, "BEGIN:")) continue;
    if (depth == 0) in_calendar = line == "BEGIN:VCALENDAR";
    if (depth != 1 || !in_calendar || line != "BEGIN:VTIMEZONE") {
      ++depth;
      continue;
    }
    const std::optional<Zone> zone = zone_at(lines);
    if (!zone) break;
    if (zone->tzid.empty()) continue;
    if (zones_met_.insert(zone->tzid).second) {
      first_met.push_back(zone->tzid);
    } else {
      text.erase(zone->begin, zone->end - zone->begin);
      lines.resume(zone->begin);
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
