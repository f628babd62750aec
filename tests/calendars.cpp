#include "tests/calendars.h"

#include "tests/session.h"

namespace tamsa::testing {

std::vector<std::vector<std::string>> mail_program_items() {
  const auto d = [](int offset) { return day(offset); };
  return {
      {"BEGIN:VTIMEZONE", "TZID:W. Europe Standard Time", "BEGIN:STANDARD",
       "DTSTART:16010101T030000", "TZOFFSETFROM:+0200", "TZOFFSETTO:+0100",
       "RRULE:FREQ=YEARLY;INTERVAL=1;BYDAY=-1SU;BYMONTH=10", "END:STANDARD", "BEGIN:DAYLIGHT",
       "DTSTART:16010101T020000", "TZOFFSETFROM:+0100", "TZOFFSETTO:+0200",
       "RRULE:FREQ=YEARLY;INTERVAL=1;BYDAY=-1SU;BYMONTH=3", "END:DAYLIGHT", "END:VTIMEZONE"},
      vevent({"UID:040000008200E00074C5B7101A82E0080000000010", "SUMMARY:Quarterly review",
              "LOCATION:Room 4.12", "DTSTART;TZID=W. Europe Standard Time:" + d(3) + "T140000",
              "DTEND;TZID=W. Europe Standard Time:" + d(3) + "T153000", "CLASS:PUBLIC",
              "PRIORITY:5", "TRANSP:OPAQUE", "X-MICROSOFT-CDO-BUSYSTATUS:BUSY",
              "ORGANIZER;CN=Ana:mailto:ana@example.org",
              "ATTENDEE;ROLE=REQ-PARTICIPANT;PARTSTAT=NEEDS-ACTION;RSVP=TRUE:mailto:bo@example.org",
              "DESCRIPTION:Agenda:\\n1. Figures\\n2. Plans", "BEGIN:VALARM", "ACTION:DISPLAY",
              "DESCRIPTION:Reminder", "TRIGGER:-PT15M", "END:VALARM"}),
      vevent({"UID:7kukuqrfedlm2f9t0vs6psfnhc@google.com", "SUMMARY:Call",
              "DTSTART;TZID=America/New_York:" + d(5) + "T090000",
              "DTEND;TZID=America/New_York:" + d(5) + "T093000", "STATUS:CONFIRMED", "SEQUENCE:2",
              "X-GOOGLE-CONFERENCE:https://meet.example.org/abc", "CREATED:20240101T000000Z"}),
      vevent({"UID:4c0d6b8e-moz", "SUMMARY:Holiday", "DTSTART;VALUE=DATE:" + d(8),
              "DTEND;VALUE=DATE:" + d(10), "X-MOZ-GENERATION:3", "STATUS:TENTATIVE"}),
      vevent({"UID:duration", "SUMMARY:Workshop", "DTSTART:" + d(12) + "T080000Z",
              "DURATION:PT2H30M"}),
      vevent({"UID:no-end", "SUMMARY:Reminder day", "DTSTART;VALUE=DATE:" + d(13)}),
      vevent({"UID:floating", "SUMMARY:Dinner", "LOCATION:Chez Nous",
              "DTSTART:" + d(14) + "T200000", "DTEND:" + d(14) + "T223000", "STATUS:CANCELLED"}),
  };
}

}  // namespace tamsa::testing
