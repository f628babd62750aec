#include "src/reader/calendar-reader.h"

#include <map>
#include <string>

#include "src/reader/records.h"
#include "src/reader/series.h"

namespace tamsa::reader {

std::vector<Event> CalendarReader::events(std::vector<Ref<ICalComponent>> items) {
  // A series is its master and the occurrences detached from it, which
  // share its identifier; an item without one stands alone.
  std::vector<Series> series;
  std::map<std::string, size_t> by_uid;
  std::vector<ICalComponent*> singles;
  for (Ref<ICalComponent>& item : items) {
    if (i_cal_component_isa(item.get()) != I_CAL_VEVENT_COMPONENT) continue;
    const char* uid = i_cal_component_get_uid(item.get());
    const bool detached = is_detached(item.get());
    if (!detached && !recurs(item.get())) {
      singles.push_back(item.get());
      continue;
    }
    Series* entry = nullptr;
    if (uid) {
      const auto [at, added] = by_uid.try_emplace(uid, series.size());
      if (!added) entry = &series[at->second];
    }
    // A second master under one identifier is exported as it stands.
    if (!entry || (!detached && entry->master)) entry = &series.emplace_back();
    if (detached)
      entry->detached.push_back(std::move(item));
    else
      entry->master = std::move(item);
  }

  std::vector<Event> events;
  for (const Series& entry : series) expand(entry, events);
  const std::vector<RecurrenceRule> none;
  for (ICalComponent* item : singles) single(context_, item, Expansion{&none, &events});
  return events;
}

void CalendarReader::expand(const Series& entry, std::vector<Event>& events) {
  // Only the master holds the rules; the service returns every recurring
  // master, so a detached occurrence without one belongs to no rule.
  const SeriesRules rules =
      entry.master ? rules_of(native<icalcomponent>(entry.master.get()), context_.zones)
                   : SeriesRules{};
  // One override for each original start that a RECURRENCE-ID names: of two
  // that name the same, the one of the later SEQUENCE, else the one handed
  // over last, as a later copy supersedes an earlier one.
  std::vector<Override> overrides;
  std::map<Instant, size_t> by_start;
  for (const Ref<ICalComponent>& detached : entry.detached) {
    icalcomponent* own = native<icalcomponent>(detached.get());
    icalproperty* id = icalcomponent_get_first_property(own, ICAL_RECURRENCEID_PROPERTY);
    icalparameter* range =
        id ? icalproperty_get_first_parameter(id, ICAL_RANGE_PARAMETER) : nullptr;
    const Override override{detached.get(), recurrence_id(context_, detached.get()),
                            range && icalparameter_get_range(range) == ICAL_RANGE_THISANDFUTURE};
    const auto [at, added] = by_start.try_emplace(override.replaces, overrides.size());
    if (added)
      overrides.push_back(override);
    else if (icalcomponent_get_sequence(own) >=
             icalcomponent_get_sequence(native<icalcomponent>(overrides[at->second].item)))
      overrides[at->second] = override;
  }
  if (entry.master) {
    Expansion expansion{&rules.records, &events};
    recur(context_, native<icalcomponent>(entry.master.get()), rules, overrides, expansion);
  }
  for (const Override& override : overrides)
    single(context_, override.item, Expansion{&rules.records, &events});
}

std::vector<Event> read_batches(std::vector<std::vector<Ref<ICalComponent>>> batches,
                                EventQuery window, const Zones& zones, Resolver resolver,
                                GCancellable* cancellable) {
  CalendarReader reader(std::move(resolver), window, zones, cancellable);
  std::vector<Event> events;
  for (std::vector<Ref<ICalComponent>>& batch : batches)
    append(events, reader.events(std::move(batch)));
  return events;
}

void append(std::vector<Event>& events, std::vector<Event> more) {
  if (events.empty() && events.capacity() < more.size())
    events.swap(more);
  else
    events.insert(events.end(), std::make_move_iterator(more.begin()),
                  std::make_move_iterator(more.end()));
}

}  // namespace tamsa::reader
