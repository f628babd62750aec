# How Python's icalendar takes a document: one line of fields for
# tools/readers-table: the zone, the missing DTSTAMP, the weekly meeting.
# Arguments: the document, the instant the weekly meeting's first start
# names, in seconds.
import sys

from dateutil.rrule import rrulestr
from icalendar import Calendar

text = open(sys.argv[1], "rb").read()
expected = int(sys.argv[2])
calendar = Calendar.from_ical(text)
events = calendar.walk("VEVENT")
meetings = [e for e in events if str(e.get("UID")) == "demo-meeting"]

start = meetings[0].decoded("DTSTART")
if start.tzinfo is None:
    placed = "floating: a naive time"
elif int(start.timestamp()) == expected:
    placed = "resolved, from the system's zone database (%s)" % start.tzinfo
else:
    placed = "misplaced in %s" % start.tzinfo

# It has no validator; what it could not parse it lists in `errors`.
errors = [error for e in events for error in getattr(e, "errors", [])]
dtstamp = "read without a word (no validation)" if not errors else "parse errors: %s" % errors

# It does not expand rules itself; its rule values feed dateutil, as the
# programs built on it do.
starts = []
for meeting in meetings:
    rule = meeting.get("RRULE").to_ical().decode()
    starts += list(rrulestr(rule, dtstart=meeting.decoded("DTSTART")))
expands = (
    "keeps each block with its rule; expanded through dateutil: %d occurrences, on %d dates"
    % (len(starts), len(set(starts)))
)

print("|".join([placed, dtstamp, expands]))
