// The reading of one Akonadi collection's items, given as iCalendar texts
// in the order they come, each of one item or of a batch of them.
#ifndef TAMSA_AKONADI_COLLECTION_READER_H_
#define TAMSA_AKONADI_COLLECTION_READER_H_

#include <map>
#include <set>
#include <string>
#include <vector>

#include "src/reader/glib.h"
#include "src/reader/zones.h"
#include "src/store/store.h"

namespace tamsa::akonadi {

// A collection read text by text, as its items arrive: each text's single
// events are read at once and its series kept, each with its detached
// occurrences wherever they came, to be read whole at the end. So what stays
// is the window's events and the collection's series, not its history.
//
// A TZID is looked up in the VTIMEZONEs of the collection's texts, the
// first to define it, then among libical's zones, as the other store's
// service looks it up. Texts that are not iCalendar, or hold no event,
// give none.
class CollectionReader {
 public:
  CollectionReader(EventQuery window, const reader::Zones& zones)
      : window_(window), zones_(zones) {}

  CollectionReader(const CollectionReader&) = delete;
  CollectionReader& operator=(const CollectionReader&) = delete;

  void add(std::string text);

  // Every event read: the single ones, then the series.
  std::vector<Event> finish();

 private:
  void read(std::vector<reader::Ref<ICalComponent>> items);
  reader::Resolver resolver();
  void keep_zones(ICalComponent* root);
  std::vector<std::string> drop_zones_met(std::string& text);

  EventQuery window_;
  const reader::Zones& zones_;
  std::set<std::string, std::less<>> zones_met_;
  // Each zone first defined, alone in a calendar of its own.
  std::map<std::string, reader::Ref<ICalComponent>, std::less<>> holder_of_zone_;
  std::vector<reader::Ref<ICalComponent>> series_;  // series and detached occurrences
  std::vector<Event> events_;
  std::vector<reader::Ref<ICalTimezone>> kept_;  // the zones handed to the reader
};

// The events of a collection's texts, read by one CollectionReader.
std::vector<Event> read_payloads(std::vector<std::string> texts, EventQuery window,
                                 const reader::Zones& zones);

}  // namespace tamsa::akonadi

#endif  // TAMSA_AKONADI_COLLECTION_READER_H_
