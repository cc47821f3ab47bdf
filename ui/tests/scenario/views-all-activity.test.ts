import { expect, test } from 'vitest';
import type { Activity } from '../../src/types';
import { fixtureDay, openViews, sharedBrowser, texts } from './views';

const browser = sharedBrowser();

async function openAllActivity(activities?: Activity[]) {
  const s = await openViews(browser(), activities ? { activities } : {});
  await s.page.getByRole('button', { name: /All Activity/ }).click();
  await s.page.locator('.all-activity-view').waitFor();
  return s;
}

// 250 rows newest first: a Chrome window every third row, the rest an editor, at one-minute steps.
function manyRows(): Activity[] {
  const [template] = fixtureDay();
  return Array.from({ length: 250 }, (_, i) => ({
    ...template,
    id: i + 1,
    app_name: i % 3 === 0 ? 'Google Chrome' : 'Code',
    window_title: `row ${i + 1}`,
    timestamp: new Date(Date.UTC(2025, 2, 4, 14, 0) + i * 60_000).toISOString().replace('.000Z', '+00:00'),
  })).reverse();
}

test('a search matches app names and window titles in any case', async () => {
  const rows = fixtureDay();
  rows.push({ ...rows[0], id: 99, app_name: 'Terminal', window_title: 'open CHROME://flags', timestamp: '2025-03-04T20:00:00+00:00' });
  const s = await openAllActivity(rows);
  try {
    await s.page.getByPlaceholder('Search activities...').fill('chrome');
    const apps = await texts(s, '.activity-body .activity-app');
    expect(apps.sort()).toEqual(['Google Chrome', 'Google Chrome', 'Terminal']);
    expect(await texts(s, '.activity-count')).toEqual(['Showing 1-3 of 3 activities']);
  } finally {
    await s.close();
  }
});

test('the pager walks 250 rows, and typing on page 3 goes back to page 1', async () => {
  const s = await openAllActivity(manyRows());
  try {
    const p = s.page;
    const pager = p.locator('.pager');
    expect(await texts(s, '.pager-label')).toEqual(['Page 1 of 3']);
    await pager.getByRole('button', { name: 'Last page' }).click();
    expect(await texts(s, '.activity-count')).toEqual(['Showing 201-250 of 250 activities']);
    expect(await texts(s, '.pager-label')).toEqual(['Page 3 of 3']);
    expect(await pager.getByRole('button', { name: 'Next page' }).isDisabled()).toBe(true);
    expect(await pager.getByRole('button', { name: 'Last page' }).isDisabled()).toBe(true);

    await p.getByPlaceholder('Search activities...').fill('row');
    expect(await texts(s, '.pager-label')).toEqual(['Page 1 of 3']);
    expect(await texts(s, '.activity-count')).toEqual(['Showing 1-100 of 250 activities']);

    await p.getByPlaceholder('Search activities...').fill('nothing matches this');
    expect(await texts(s, '.pager-label')).toEqual(['Page 1 of 1']);
    for (const name of ['First page', 'Previous page', 'Next page', 'Last page']) expect(await pager.getByRole('button', { name, exact: true }).isDisabled()).toBe(true);
  } finally {
    await s.close();
  }
});

test('picking Design for Slack persists, changes the figures at once, keeps meetings, and survives a reload', async () => {
  const rows = fixtureDay();
  // A Slack call flagged as a meeting stays "Meetings" whatever the override.
  rows.push({ ...rows[2], id: 98, app_name: 'Slack', window_title: 'Call', is_meeting: true, timestamp: '2025-03-04T21:00:00+00:00' });
  const s = await openAllActivity(rows);
  try {
    const p = s.page;
    const slackRow = p.locator('.activity-row[data-app="Slack"]', { hasText: 'general' });
    await slackRow.locator('select').selectOption('Design');
    await s.waitForCall('set_app_category');
    expect(s.calls('set_app_category').map((c) => c.args)).toEqual([{ appName: 'Slack', category: 'Design' }]);
    expect(JSON.parse((await p.evaluate(() => localStorage.getItem('categoryOverrides')))!)).toEqual({ slack: 'Design' });

    const slackCategories = await p
      .locator('.activity-row[data-app="Slack"] select')
      .evaluateAll((els) => els.map((e) => (e as HTMLSelectElement).value));
    expect(slackCategories.sort()).toEqual(['Design', 'Design', 'Design', 'Meetings']);

    // The sidebar's breakdown counts Slack's non-meeting time as Design at once.
    const design = () => texts(s, '.breakdown-row[data-category="Design"]');
    await expect.poll(design).toEqual(['21% Design 54m']);

    await p.reload();
    await p.locator('.sidebar').waitFor();
    await p.clock.runFor(600);
    await expect.poll(design).toEqual(['21% Design 54m']);
  } finally {
    await s.close();
  }
});
