// The shared answer fixtures of tests/fixtures/bridge/: one JSON file per recorded answer,
// checked against the real commands by bridge_fixture_test, so the fake bridge cannot drift.
//
// A recorded answer file: {"command": name, "args": {...}, "setup": {...}, "match": "exact" |
// "keys_and_types", "answer": {"ok": true, "value": ...} | {"ok": false, "error": "..."}}.
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { materialise, recentActivities, type ActivityFixture } from '../../scripts/materialise.mjs';
import type { Activity } from '../../src/types';
import type { ScriptedAnswer } from './harness';

export const FIXTURE_DIR = resolve(__dirname, '../../../tests/fixtures/bridge');

export interface RecordedAnswer {
  command: string;
  args: Record<string, unknown>;
  setup?: Record<string, unknown>;
  match: 'exact' | 'keys_and_types';
  answer: { ok: true; value: unknown } | { ok: false; error: string };
}

// recordedFile(name) → the parsed file tests/fixtures/bridge/<name>.json.
export function recordedFile(name: string): RecordedAnswer {
  return JSON.parse(readFileSync(resolve(FIXTURE_DIR, `${name}.json`), 'utf8')) as RecordedAnswer;
}

// recorded(name) → the file's answer as a scripted answer for the fake bridge.
export function recorded(name: string): ScriptedAnswer {
  const { answer } = recordedFile(name);
  return answer.ok ? { value: answer.value } : { error: answer.error };
}

// activityFixture(name) → tests/fixtures/bridge/activities/<name>.json.
export function activityFixture(name: string): ActivityFixture {
  return JSON.parse(readFileSync(resolve(FIXTURE_DIR, 'activities', `${name}.json`), 'utf8')) as ActivityFixture;
}

// activityRows(name, {day, zone}) → the stored rows of the fixture placed on that day and zone.
export function activityRows(name: string, where: { day: string; zone: string }): Activity[] {
  return materialise(activityFixture(name), where);
}

// recentActivitiesAnswer(name, {day, zone}) → a scripted get_recent_activities answer.
export function recentActivitiesAnswer(name: string, where: { day: string; zone: string }): ScriptedAnswer {
  return { value: recentActivities(activityRows(name, where)) };
}
