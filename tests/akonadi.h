// A throwaway Akonadi for the tests of the KDE store: akonaditest runs a
// server of its own on a private bus, with one ical resource for each
// calendar given, and the runs of a test one after the other in it, so that
// one start of the server (a second or more) serves many checks.
#ifndef TAMSA_TESTS_AKONADI_H_
#define TAMSA_TESTS_AKONADI_H_

#include <optional>
#include <string>
#include <vector>

#include "tests/session.h"

namespace tamsa::testing {

// Why akonaditest cannot run here (a package missing), or nothing.
std::string akonadi_missing();

// One run of a program in the throwaway Akonadi, in `zone`.
struct AkonadiRun {
  std::string program = AKONADI_RUN;
  std::string zone = "Europe/Paris";
  // Its arguments, as the shell reads them.
  std::string arguments;
  // Shell lines run just before and just after the program.
  std::string before;
  std::string after;
};

struct AkonadiConditions {
  // The resources are taken offline once loaded, as without their network.
  bool offline = false;
  // The indexes of the calendars whose collections are disabled.
  std::vector<int> disabled;
  // The server drops the payloads it holds, and asks the resources for them
  // when read.
  bool uncached = false;
  // An event item in the first calendar's collection that its file does not
  // hold, added after the payloads are dropped: this text is its payload as
  // the server holds it, none when empty.
  std::optional<std::string> stray;
};

// Starts Akonadi with a resource for each of `calendars` (iCalendar
// texts), waits until each has loaded its items, then runs `runs` in turn
// with no display and no Qt platform named: their outcomes, in order. Only
// the runs' own standard streams are theirs; what the server and its
// resources write goes to a log of their own.
std::vector<Outcome> run_in_akonadi(const std::vector<std::string>& calendars,
                                    const std::vector<AkonadiRun>& runs,
                                    const AkonadiConditions& conditions = {});

}  // namespace tamsa::testing

#endif  // TAMSA_TESTS_AKONADI_H_
