import { readdirSync, readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { expect, test } from 'vitest';
import { localToUtc, materialise, recentActivities, rfc3339 } from '../../scripts/materialise.mjs';

const FIXTURES = resolve(__dirname, '../../../tests/fixtures/bridge');

test.each([
  ['America/New_York', 2025, 3, 4, 9, 5, '2025-03-04T14:05:00+00:00'],
  ['America/New_York', 2025, 3, 9, 3, 0, '2025-03-09T07:00:00+00:00'], // first hour after the change
  ['America/New_York', 2025, 7, 1, 0, 30, '2025-07-01T04:30:00+00:00'],
  ['Asia/Kolkata', 2025, 3, 4, 0, 15, '2025-03-03T18:45:00+00:00'],
  ['UTC', 2025, 3, 4, 9, 5, '2025-03-04T09:05:00+00:00'],
  ['UTC+05:30', 2025, 3, 4, 0, 15, '2025-03-03T18:45:00+00:00'],
  ['UTC-03:00', 2025, 12, 31, 22, 0, '2026-01-01T01:00:00+00:00'],
])('%s %d-%d-%d %d:%d → %s', (zone, y, mo, d, h, mi, text) => {
  expect(rfc3339(localToUtc(zone, Date.UTC(y, mo - 1, d, h, mi)))).toBe(text);
});

test('rows keep insertion order and ids; the answer is newest first; shell names become "System"', () => {
  const rows = materialise(
    {
      activities: [
        { at: '09:00', app_name: 'Code', duration_seconds: 60 },
        { day: -1, at: '23:30:15.250', app_name: 'loginwindow', is_active: false },
        { day: 1, at: '00:10', app_name: 'Slack', window_title: 'general', is_meeting: true },
      ],
    },
    { day: '2025-03-01', zone: 'UTC' },
  );
  expect(rows.map((r) => [r.id, r.timestamp, r.app_name])).toEqual([
    [1, '2025-03-01T09:00:00+00:00', 'Code'],
    [2, '2025-02-28T23:30:15.250+00:00', 'System'],
    [3, '2025-03-02T00:10:00+00:00', 'Slack'],
  ]);
  expect(Object.keys(rows[0])).toEqual([
    'id', 'timestamp', 'app_name', 'window_title', 'url', 'file_path', 'duration_seconds',
    'focus_duration_seconds', 'is_active', 'is_meeting', 'meeting_platform', 'category',
    'project_name', 'synced_to_cloud', 'last_synced_at', 'cloud_id',
  ]);
  expect(recentActivities(rows).map((r) => r.id)).toEqual([3, 1, 2]);
  expect(recentActivities(rows, 1).map((r) => r.id)).toEqual([3]);
});

// Every recorded activity answer is what materialise gives for its fixture, so the fake bridge
// (which materialises) answers what the real store answered.
test.each(
  readdirSync(FIXTURES)
    .filter((f) => f.startsWith('get_recent_activities.') && f.endsWith('.json'))
    .map((f) => [f]),
)('%s matches its fixture', (file) => {
  const recorded = JSON.parse(readFileSync(resolve(FIXTURES, file), 'utf8'));
  const { activities, day, zone } = recorded.setup;
  const fixture = JSON.parse(readFileSync(resolve(FIXTURES, activities), 'utf8'));
  expect(recentActivities(materialise(fixture, { day, zone }), recorded.args.limit)).toEqual(recorded.answer.value);
});
