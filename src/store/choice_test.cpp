#include "src/store/choice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tamsa {
namespace {

TEST(StoresToRead, TheRunningStoresElseThoseTheBusStartsOnDemand) {
  struct Case {
    const char* name;
    OnBus akonadi, eds;
    std::vector<std::string> read;
  };
  const Case cases[] = {
      {"no service at all", {false, false}, {false, false}, {}},
      {"a GNOME session", {false, false}, {true, true}, {"eds"}},
      {"cron, or a GNOME session whose service has not started",
       {false, false},
       {false, true},
       {"eds"}},
      {"a KDE session, GNOME's service installed", {true, false}, {false, true}, {"akonadi"}},
      {"a KDE session without GNOME's service", {true, false}, {false, false}, {"akonadi"}},
      {"a session running both", {true, false}, {true, true}, {"akonadi", "eds"}},
      // Akonadi's start brings up a database server: it is the desktop's.
      {"Akonadi installed, not running", {false, true}, {false, false}, {}},
      {"Akonadi installed, not running, beside GNOME's", {false, true}, {false, true}, {"eds"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> read;
    for (const KnownStore* store : stores_to_read(kKnownStores, {c.akonadi, c.eds}))
      read.emplace_back(store->name);
    EXPECT_EQ(read, c.read);
  }
}

}  // namespace
}  // namespace tamsa
