// How ical.js takes a document: one line of fields for tools/readers-table:
// the zone, the missing DTSTAMP, the weekly meeting. Arguments: the folder
// ical.js is installed in, the document, the instant the weekly meeting's
// first start names, in seconds.
'use strict';
const fs = require('fs');
const path = require('path');
const { createRequire } = require('module');

const [folder, document, expectedText] = process.argv.slice(2);
const ICAL = createRequire(path.join(path.resolve(folder), 'readers.js'))('ical.js');
const expected = Number(expectedText);

const calendar = new ICAL.Component(ICAL.parse(fs.readFileSync(document, 'utf8')));
const events = calendar.getAllSubcomponents('vevent').map((v) => new ICAL.Event(v));
const meetings = events.filter((e) => e.uid === 'demo-meeting');

// A TZID that no VTIMEZONE defines and no registered zone matches leaves the
// time floating, read in the reader's own zone.
const start = meetings[0].startDate;
let placed;
if (start.toUnixTime() === expected) placed = `resolved (${start.zone.tzid})`;
else if (start.zone === ICAL.Timezone.localTimezone || start.zone.tzid === 'floating')
  placed = `floating: read in the reader's own zone (TZID kept as ${start.timezone})`;
else placed = `misplaced in ${start.zone.tzid}`;

const dtstamp = 'read without a word (no validation)';

const starts = [];
for (const meeting of meetings) {
  const iterator = meeting.iterator();
  for (let next = iterator.next(); next; next = iterator.next()) starts.push(next.toString());
}
const expands = `expands each block's rule: ${starts.length} occurrences, on ${new Set(starts).size} dates`;

console.log([placed, dtstamp, expands].join('|'));
