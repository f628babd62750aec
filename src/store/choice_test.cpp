#include "src/store/choice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tamsa {
namespace {

TEST(StoresToRead, EveryInstalledStoreWhoseServiceTheSessionRuns) {
  struct Store {
    bool installed, in_session;
  };
  struct Case {
    const char* name;
    Store akonadi, eds;
    std::vector<std::string> read;
  };
  const Case cases[] = {
      {"nothing installed", {false, false}, {false, false}, {}},
      {"installed, no service in the session", {true, false}, {true, false}, {}},
      {"a GNOME session", {false, false}, {true, true}, {"eds"}},
      {"a GNOME session with the KDE module too", {true, false}, {true, true}, {"eds"}},
      {"a KDE session", {true, true}, {false, false}, {"akonadi"}},
      {"a KDE session whose bus could start the registry",
       {true, true},
       {true, true},
       {"akonadi", "eds"}},
      {"a KDE session with the GNOME module alone", {false, false}, {true, false}, {}},
      // A module that did not load says nothing of the session.
      {"not installed, said to be in the session", {false, true}, {false, true}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(stores_to_read({{"akonadi", c.akonadi.installed, c.akonadi.in_session},
                              {"eds", c.eds.installed, c.eds.in_session}}),
              c.read);
  }
}

}  // namespace
}  // namespace tamsa
