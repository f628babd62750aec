# How libical (through its GObject binding) takes a document: one line of
# fields for tools/readers-table: the zone, the missing DTSTAMP, the weekly
# meeting. Arguments: the document, the instant the weekly meeting's first
# start names, in seconds.
import sys

import gi

gi.require_version("ICalGLib", "3.0")
from gi.repository import ICalGLib as ical  # noqa: E402

text = open(sys.argv[1], encoding="utf-8").read()
expected = int(sys.argv[2])
calendar = ical.Component.new_from_string(text)


def components(parent, kind):
    child = parent.get_first_component(kind)
    while child is not None:
        yield child
        child = parent.get_next_component(kind)


def properties(parent, kind):
    prop = parent.get_first_property(kind)
    while prop is not None:
        yield prop
        prop = parent.get_next_property(kind)


events = list(components(calendar, ical.ComponentKind.VEVENT_COMPONENT))
meetings = [e for e in events if e.get_uid() == "demo-meeting"]

start = meetings[0].get_dtstart()
zone = start.get_timezone()
if zone is None:
    placed = "floating: no zone attached"
elif start.as_timet_with_zone(zone) == expected:
    placed = "resolved, from its built-in %s" % zone.get_location()
else:
    placed = "misplaced in %s" % zone.get_tzid()

# The validator writes what it finds as X-LIC-ERROR properties; it checks
# the properties that the document's METHOD requires.
ical.restriction_check(calendar)
stamp = [
    p
    for e in events
    for p in properties(e, ical.PropertyKind.XLICERROR_PROPERTY)
    if "DTSTAMP" in (p.get_value_as_string() or "")
]
dtstamp = (
    "its validator reports it in %d of %d blocks" % (len(stamp), len(events))
    if stamp
    else "read without a word; its validator, which goes by METHOD, reports nothing"
)

starts = []
for meeting in meetings:
    rule = meeting.get_first_property(ical.PropertyKind.RRULE_PROPERTY).get_rrule()
    iterator = ical.RecurIterator.new(rule, meeting.get_dtstart())
    while True:
        t = iterator.next()
        if t is None or t.is_null_time():
            break
        starts.append(t.as_ical_string())
expands = "expands each block's rule: %d occurrences, on %d dates" % (len(starts), len(set(starts)))

print("|".join([placed, dtstamp, expands]))
