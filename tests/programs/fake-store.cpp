// A store module for the tests of how the tool loads, picks and merges its
// modules: it stands for a second desktop's store beside the real one, read
// where the session bus has that store's service. It grants access and
// serves the events that TAMSA_FAKE_EVENTS lists, "UID START END" (seconds
// since the epoch) with ';' between, each titled "UID (fake)". Its name and
// the shape it claims are set when it is built.
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "src/store/module.h"
#include "src/store/store-memory.h"

namespace {

std::vector<tamsa::Event> listed() {
  std::vector<tamsa::Event> events;
  const char* list = std::getenv("TAMSA_FAKE_EVENTS");
  std::istringstream items(list ? list : "");
  std::string item;
  while (std::getline(items, item, ';')) {
    std::istringstream fields(item);
    std::string uid;
    double start = 0, end = 0;
    if (!(fields >> uid >> start >> end)) continue;
    tamsa::Event event;
    event.calendar_item_identifier = uid;
    event.title = uid + " (fake)";
    event.start_date = tamsa::Instant(tamsa::Instant::duration(start * 1000));
    event.end_date = tamsa::Instant(tamsa::Instant::duration(end * 1000));
    events.push_back(event);
  }
  return events;
}

std::unique_ptr<tamsa::Store> create() {
  return std::make_unique<tamsa::MemoryStore>(tamsa::MemoryStore::Script{.events = listed()});
}

}  // namespace

extern "C" const tamsa::StoreModule* tamsa_store_module() {
  static const tamsa::StoreModule module{
      .version = TAMSA_FAKE_VERSION, .name = TAMSA_FAKE_NAME, .create = create};
  return &module;
}
