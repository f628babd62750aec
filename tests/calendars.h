// Calendars that the whole-binary tests of both Linux stores share, so that
// each store is held to the same document for the same calendar.
#ifndef TAMSA_TESTS_CALENDARS_H_
#define TAMSA_TESTS_CALENDARS_H_

#include <string>
#include <vector>

namespace tamsa::testing {

// Single items as mail and calendar programs write them (an Exchange
// meeting in a zone of the calendar's own, a Google call, a Thunderbird
// holiday), with much that the document leaves out: alarms, attendees,
// descriptions, their own properties; and a duration, a day with no end, a
// cancelled dinner. Days are counted from today in Paris.
std::vector<std::vector<std::string>> mail_program_items();

}  // namespace tamsa::testing

#endif  // TAMSA_TESTS_CALENDARS_H_
