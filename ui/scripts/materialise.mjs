#!/usr/bin/env node
// Turns an activity fixture (local clock times on day offsets from a reference day) into the
// rows a store holds for a chosen reference day and time zone, with RFC 3339 UTC timestamps.
// One way to make the rows: the page's fake bridge and tests/support/seed_store both use it.
//
//   node scripts/materialise.mjs <fixture.json> --day YYYY-MM-DD --zone <IANA zone | UTC±hh:mm>
//        [--answer]      print the get_recent_activities answer (newest first, limit 10000)
//                        instead of the rows in insertion order
//
// Fixture: {"activities": [{"day": 0, "at": "09:05:00", "app_name": "Code", ...}, ...]}. "day"
// is a calendar-day offset from the reference day, "at" the local clock time (HH:MM or
// HH:MM:SS, optionally .mmm). Every other Activity field may be given; absent ones take the
// store's defaults.

import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

// Lower-case fragments of operating-system shell processes; the store keeps such an app name as
// "System". Kept equal to the store's list (bridge_fixture_test compares the two ends).
const SYSTEM_APP_FRAGMENTS = [
  'loginwindow', 'login window', 'windowserver', 'dock', 'finder', 'control center',
  'systemuiserver', 'notificationcenter', 'screensaverengine', 'lockscreen', 'lock screen',
  'lockapp.exe', 'logonui.exe', 'dwm.exe', 'explorer.exe', 'searchui.exe', 'sihost.exe',
  'taskhostw.exe', 'shellexperiencehost.exe', 'startmenuexperiencehost.exe',
  'applicationframehost.exe',
];

export function storedAppName(appName) {
  const lower = appName.toLowerCase();
  return SYSTEM_APP_FRAGMENTS.some((f) => lower.includes(f)) ? 'System' : appName;
}

const formatters = new Map();
function zoneFormatter(zone) {
  let f = formatters.get(zone);
  if (!f) {
    f = new Intl.DateTimeFormat('en-US', {
      timeZone: zone, hourCycle: 'h23', year: 'numeric', month: '2-digit', day: '2-digit',
      hour: '2-digit', minute: '2-digit', second: '2-digit',
    });
    formatters.set(zone, f);
  }
  return f;
}

// Offset of the zone from UTC, in milliseconds, at the UTC instant utcMs.
function zoneOffsetMs(zone, utcMs) {
  const fixed = /^UTC([+-])(\d{2}):(\d{2})$/.exec(zone);
  if (fixed) return (fixed[1] === '-' ? -1 : 1) * (Number(fixed[2]) * 60 + Number(fixed[3])) * 60_000;
  if (zone === 'UTC') return 0;
  const p = Object.fromEntries(zoneFormatter(zone).formatToParts(new Date(utcMs)).map((x) => [x.type, x.value]));
  const wall = Date.UTC(+p.year, +p.month - 1, +p.day, +p.hour, +p.minute, +p.second);
  return wall - Math.floor(utcMs / 1000) * 1000;
}

// The UTC instant of a local wall-clock time in the zone.
export function localToUtc(zone, wallMs) {
  let t = wallMs - zoneOffsetMs(zone, wallMs);
  t = wallMs - zoneOffsetMs(zone, t);
  return t;
}

// The store's RFC 3339 form: +00:00, fraction only when the second is not whole.
export function rfc3339(utcMs) {
  const iso = new Date(utcMs).toISOString();
  const ms = iso.slice(20, 23);
  return `${iso.slice(0, 19)}${ms === '000' ? '' : `.${ms}`}+00:00`;
}

const DEFAULTS = {
  window_title: null, url: null, file_path: null, duration_seconds: 0, focus_duration_seconds: null,
  is_active: true, is_meeting: false, meeting_platform: null, category: null, project_name: null,
};

function wallClock(day, offsetDays, at) {
  const d = /^(\d{4})-(\d{2})-(\d{2})$/.exec(day);
  const t = /^(\d{2}):(\d{2})(?::(\d{2})(?:\.(\d{3}))?)?$/.exec(at);
  if (!d) throw new Error(`reference day must be YYYY-MM-DD: ${day}`);
  if (!t) throw new Error(`"at" must be HH:MM[:SS[.mmm]]: ${at}`);
  return Date.UTC(+d[1], +d[2] - 1, +d[3] + offsetDays, +t[1], +t[2], +(t[3] ?? 0), +(t[4] ?? 0));
}

// materialise(fixture, {day, zone}) → the Activity records the store holds after inserting the
// fixture's rows in order into an empty store: ids 1..n, not synced.
export function materialise(fixture, { day, zone }) {
  return fixture.activities.map((row, i) => {
    const { day: offset = 0, at, ...fields } = row;
    const r = { ...DEFAULTS, ...fields };
    return {
      id: i + 1,
      timestamp: rfc3339(localToUtc(zone, wallClock(day, offset, at))),
      app_name: storedAppName(r.app_name ?? ''),
      window_title: r.window_title,
      url: r.url,
      file_path: r.file_path,
      duration_seconds: r.duration_seconds,
      focus_duration_seconds: r.focus_duration_seconds,
      is_active: r.is_active,
      is_meeting: r.is_meeting,
      meeting_platform: r.meeting_platform,
      category: r.category,
      project_name: r.project_name,
      synced_to_cloud: false,
      last_synced_at: null,
      cloud_id: null,
    };
  });
}

// recentActivities(rows, limit = 10000) → the get_recent_activities answer: newest first.
export function recentActivities(rows, limit = 10000) {
  const sorted = [...rows].sort((a, b) => (a.timestamp < b.timestamp ? 1 : a.timestamp > b.timestamp ? -1 : 0));
  return limit < 0 ? sorted : sorted.slice(0, limit);
}

function main(argv) {
  const args = { answer: false };
  const rest = [];
  for (let i = 0; i < argv.length; i++) {
    if (argv[i] === '--day') args.day = argv[++i];
    else if (argv[i] === '--zone') args.zone = argv[++i];
    else if (argv[i] === '--answer') args.answer = true;
    else rest.push(argv[i]);
  }
  if (rest.length !== 1 || !args.day || !args.zone) {
    process.stderr.write('usage: materialise.mjs <fixture.json> --day YYYY-MM-DD --zone ZONE [--answer]\n');
    process.exit(2);
  }
  const rows = materialise(JSON.parse(readFileSync(rest[0], 'utf8')), args);
  process.stdout.write(`${JSON.stringify(args.answer ? recentActivities(rows) : rows)}\n`);
}

if (process.argv[1] && fileURLToPath(import.meta.url) === resolve(process.argv[1])) main(process.argv.slice(2));
