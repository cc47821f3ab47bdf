import { describe, expect, test } from 'vitest';
import type { Activity } from '../../src/types';
import { recorded } from './fixtures';
import { fixtureDay, openViews, sharedBrowser, texts } from './views';

const browser = sharedBrowser();

// Six apps with ten active minutes each, at 9:00 to 9:50 of the fixture day.
function sixEqualApps(): Activity[] {
  const [template] = fixtureDay();
  return ['Alpha', 'Bravo', 'Charlie', 'Delta', 'Echo', 'Foxtrot']
    .map((app_name, i) => ({
      ...template,
      id: i + 1,
      app_name,
      window_title: `${app_name} window`,
      timestamp: `2025-03-04T14:${String(i * 10).padStart(2, '0')}:00+00:00`,
      duration_seconds: 600,
      focus_duration_seconds: 600,
      is_active: true,
      is_meeting: false,
    }))
    .reverse();
}

describe('day dashboard and sidebar', () => {
  test('the sidebar, TIME BREAKDOWN and sessions show the fixture day', async () => {
    const s = await openViews(browser());
    try {
      const p = s.page;
      await expect.poll(() => p.locator('[data-figure="total-work"]').innerText()).toBe('4h 14m');
      expect(await p.locator('[data-figure="work-day-percent"]').innerText()).toBe('53%');
      expect(await p.locator('[data-figure="work-day-length"]').innerText()).toBe('of 8h 0m');
      expect(await texts(s, '.score .score-value')).toEqual(['67%', '11%', '3%']);
      expect(await texts(s, '.score .score-time')).toEqual(['2h 55m', '30m', '7m']);

      // At least 60 s and at most eight rows: System's 30 s is left out.
      expect(await texts(s, '.breakdown-row')).toEqual([
        '47% Code 2h 0m',
        '18% Meetings 45m',
        '12% Design 30m',
        '10% Documentation 25m',
        '6% Entertainment 15m',
        '4% Browsing 10m',
        '4% Communication 9m',
      ]);

      const rows = await texts(s, '.sessions-table tbody tr');
      expect(rows[0]).toBe('11:50 PM Code 30m 94%');
      expect(rows).toContain('10:30 AM Standup 30m 33%');
      expect(rows).toContain('1:25 PM Slack Huddle with Ana 15m 100%');
      expect(rows.at(-1)).toBe('8:55 AM Communication 5m 80%');
      const band = (text: string) =>
        p.locator('.session-score', { hasText: text }).first().evaluate((e) => getComputedStyle(e).color);
      expect(await band('94%')).toBe('rgb(0, 212, 212)');
      expect(await band('33%')).toBe('rgb(90, 90, 110)');
      expect(s.pageErrors).toEqual([]);
    } finally {
      await s.close();
    }
  });

  test('TOP APPS tooltips give the share of the six shown', async () => {
    const s = await openViews(browser());
    try {
      await s.page.locator('.top-app[data-app="Code"]').hover();
      const tip = s.page.locator('.custom-tooltip');
      await expect.poll(() => tip.innerText()).toContain('1h 48m (54%)');
      expect(await tip.innerText()).toContain('Recent windows:');
      expect(await tip.innerText()).toContain('• late.rs');
    } finally {
      await s.close();
    }

    const equal = await openViews(browser(), { activities: sixEqualApps() });
    try {
      expect(await texts(equal, '.top-app .top-app-time')).toEqual(Array(6).fill('10m'));
      await equal.page.locator('.top-app[data-app="Delta"]').hover();
      await expect.poll(() => equal.page.locator('.custom-tooltip').innerText()).toContain('10m (17%)');
    } finally {
      await equal.close();
    }
  });

  test('PEAK HOURS splits active and idle time and its tooltip names both', async () => {
    const s = await openViews(browser());
    try {
      await s.page.locator('.peak-column[data-bar="11a"] .peak-bar').hover();
      const tip = await s.page.locator('.custom-tooltip').innerText();
      expect(tip).toContain('11a');
      expect(tip).toMatch(/Active:\s*53m/);
      expect(tip).toMatch(/Idle:\s*7m/);
    } finally {
      await s.close();
    }
  });

  test('an empty day keeps PEAK HOURS of the whole list and empties the other cards', async () => {
    const s = await openViews(browser(), { now: '2025-03-06T12:00:00-05:00' });
    try {
      const p = s.page;
      await p.getByText('No activities yet. Start tracking!').waitFor();
      expect(await p.getByText('No work sessions recorded yet today').count()).toBe(1);
      expect(await p.locator('.top-app').count()).toBe(0);
      expect(await p.locator('.timeline-segment').count()).toBe(0);
      expect(await p.locator('.peak-active').count()).toBeGreaterThan(0);
      expect(await p.locator('[data-figure="total-work"]').innerText()).toBe('0m');
    } finally {
      await s.close();
    }
  });

  test('the version corner reads v0.1.0 until the configuration arrives, then its text and DEMO', async () => {
    const s = await openViews(browser(), {
      answers: { get_config_info: { ...recorded('get_config_info.demo'), delayMs: 5_000 } },
    });
    try {
      const corner = s.page.locator('.version-corner');
      expect(await corner.innerText()).toBe('v0.1.0');
      await s.page.clock.runFor(5_000);
      await expect.poll(() => corner.innerText()).toBe('0.1.0 DEMO');
      expect(await corner.locator('.version-demo').evaluate((e) => getComputedStyle(e).color)).toBe('rgb(251, 191, 36)');
    } finally {
      await s.close();
    }
  });
});

describe('week dashboard', () => {
  test('overview, heatmap and productivity; a day click opens that day', async () => {
    const s = await openViews(browser());
    try {
      const p = s.page;
      await p.getByRole('button', { name: 'Week', exact: true }).click();
      await p.locator('.week-dashboard').waitFor();

      expect(await texts(s, '.overview-column .overview-day-name')).toEqual(['Sun', 'Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat']);
      expect(await p.locator('.overview-column.today').getAttribute('data-day')).toBe('Tue');

      // The busiest cell is the brightest; an empty one is slate.
      const colors = await p.locator('.heatmap-cell').evaluateAll((cells) => cells.map((c) => getComputedStyle(c).backgroundColor));
      expect(colors).toHaveLength(7 * 24);
      expect(colors).toContain('rgb(34, 211, 238)');
      expect(colors[0]).toBe('rgb(30, 41, 59)');

      const chart = p.locator('.productivity-card');
      expect(await chart.locator('.recharts-line-dot').count()).toBe(7);
      expect(await chart.getByText('Avg: 35%').count()).toBe(1);
      await chart.scrollIntoViewIfNeeded();
      const box = await chart.locator('.recharts-surface').boundingBox();
      // Hover over Tuesday, the third of seven points.
      await p.mouse.move(box!.x + 45 + ((box!.width - 55) * 2) / 6, box!.y + 60);
      // The chart follows the pointer on animation frames, which run on the page's clock.
      await p.clock.runFor(100);
      const hover = chart.locator('.productivity-hover');
      await expect.poll(() => hover.innerText()).toContain('Mar 4');
      expect(await hover.innerText()).toContain('76% productive');
      expect(await hover.innerText()).toContain('3.3h active / 4.4h total');

      await p.locator('.overview-column[data-day="Mon"]').click();
      await p.locator('.day-dashboard').waitFor();
      await expect.poll(() => texts(s, '.feed-row')).toEqual(['4:00 PM Code yesterday.go']);
    } finally {
      await s.close();
    }
  });
});
