// Opens the built page on the main layout with the fixture day loaded, for the view scenarios:
// signed in (or in demo mode), a fixed zone, the page clock paused at `now`.

import type { Browser } from 'playwright-core';
import { afterAll, beforeAll } from 'vitest';
import type { Activity } from '../../src/types';
import { activityRows, recentActivitiesAnswer, recorded } from './fixtures';
import { launchBrowser, openScenario, type Answers, type Scenario, type ScenarioOptions } from './harness';
import { signedInAnswers, signedOutAnswers } from './root-support';

export const ZONE = 'America/New_York';
export const DAY = '2025-03-04';
// Midday of the fixture day, a Tuesday.
export const NOW = '2025-03-04T12:00:00-05:00';

// sharedBrowser() → the file's one browser, launched before its tests and closed after them.
export function sharedBrowser(): () => Browser {
  let browser: Browser | undefined;
  beforeAll(async () => {
    browser = await launchBrowser();
  });
  afterAll(async () => {
    await browser?.close();
  });
  return () => browser!;
}

// fixtureDay() → the stored rows of the shared fixture day, in insertion order.
export function fixtureDay(): Activity[] {
  return activityRows('day', { day: DAY, zone: ZONE });
}

export interface ViewsOptions extends Omit<ScenarioOptions, 'answers'> {
  answers?: Answers;
  activities?: Activity[];
  demo?: boolean;
}

// The answers a signed-in (or signed-out, for demo mode) boot needs, with the fixture day; the
// view scenarios add or replace their own.
export function bootAnswers(demo: boolean): Answers {
  return {
    ...(demo ? signedOutAnswers() : signedInAnswers()),
    get_config_info: recorded(demo ? 'get_config_info.demo' : 'get_config_info.normal'),
    set_app_category: { value: 'Category updated' },
    get_recent_activities: recentActivitiesAnswer('day', { day: DAY, zone: ZONE }),
  };
}

// openViews(browser, options) → a scenario on the main layout, the day dashboard shown.
export async function openViews(browser: Browser, options: ViewsOptions = {}): Promise<Scenario> {
  const demo = options.demo ?? false;
  const answers = { ...bootAnswers(demo), ...(options.answers ?? {}) };
  if (options.activities) answers.get_recent_activities = { value: options.activities };
  const s = await openScenario(browser, { timezoneId: ZONE, now: NOW, ...options, answers });
  await s.page.locator('.sidebar').waitFor();
  if (demo) {
    await s.page.getByText('👁️ Try Demo Mode').click();
  }
  await s.waitForCall('get_recent_activities');
  await s.page.clock.runFor(600);
  return s;
}

// text(s, selector) → the trimmed text of every match.
export async function texts(s: Scenario, selector: string): Promise<string[]> {
  return (await s.page.locator(selector).allInnerTexts()).map((t) => t.replace(/\s+/g, ' ').trim());
}
