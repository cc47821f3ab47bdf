// What a screen reader is given: roles, names, pressed states, headings, the charts' figures as
// tables, and texts the engine can expose (a span laid out as a block loses its text there).

import { expect, test } from 'vitest';
import { recorded } from './fixtures';
import type { Scenario } from './harness';
import { openViews, sharedBrowser, texts } from './views';

const browser = sharedBrowser();

type View = 'day' | 'previous day' | 'week' | 'all activity' | 'all activity in week' | 'ai' | 'settings';

async function openView(view: View, viewport = { width: 1100, height: 650 }): Promise<Scenario> {
  const s = await openViews(browser(), { viewport, answers: { get_ai_contexts: recorded('get_ai_contexts.day') } });
  const p = s.page;
  const click = (name: string) => p.getByRole('button', { name, exact: true }).click();
  if (view === 'previous day') await click('Previous day');
  if (view === 'week' || view === 'all activity in week') await click('Week');
  if (view === 'all activity' || view === 'all activity in week') await click('All Activity');
  if (view === 'ai') await click('AI Analysis');
  if (view === 'settings') await click('Settings');
  await p.clock.runFor(600);
  return s;
}

// Texts of the elements that match, as the DOM has them.
function domTexts(s: Scenario, selector: string): Promise<string[]> {
  return s.page.locator(selector).evaluateAll((els) => els.map((e) => (e.textContent ?? '').trim()));
}

test.each<[View, string[]]>([
  ['day', ['Today']],
  ['previous day', ['Day']],
  ['week', ['Week']],
  ['all activity', ['All Activity', 'Today']],
  ['all activity in week', ['All Activity', 'Week']],
  ['ai', ['AI Analysis', 'Today']],
  ['settings', ['Today']],
])('%s: the buttons drawn as active, and no others, are pressed', async (view, pressed) => {
  const s = await openView(view);
  try {
    expect(await domTexts(s, '[aria-pressed="true"]')).toEqual(pressed);
    expect(await domTexts(s, '.active')).toEqual(pressed);
    // Every other view toggle says it is not pressed.
    const toggles = await s.page.locator('.view-btn').evaluateAll((els) => els.map((e) => e.getAttribute('aria-pressed')));
    expect(toggles.filter((v) => v === 'false')).toHaveLength(toggles.length - pressed.length);
  } finally {
    await s.close();
  }
});

// The elements that can take the focus yet have no name with a letter in it (a label or a text).
// Focusable is what the focus lands on, whatever made it so (a tabindex, or a focus listener the
// engine counts), and what says it is.
function unnamedFocusable(s: Scenario): Promise<string[]> {
  return s.page.evaluate(() =>
    [...document.querySelectorAll<HTMLElement | SVGElement>('body *')]
      .filter((e) => {
        e.focus({ preventScroll: true });
        return document.activeElement === e || e.hasAttribute('tabindex') || e.getAttribute('focusable') === 'true';
      })
      .filter((e) => !e.closest('[aria-hidden="true"]'))
      .filter((e) => !/\p{L}/u.test(e.getAttribute('aria-label') ?? e.textContent ?? ''))
      .map((e) => e.outerHTML.slice(0, 80)),
  );
}

test.each<[View, Array<[Parameters<Scenario['page']['getByRole']>[0], string]>]>([
  [
    'day',
    [
      ['button', 'Previous day'],
      ['button', 'Next day'],
      ['button', 'Sync'],
      ['button', 'Logout'],
      ['button', 'Settings'],
      ['region', 'Summary'],
      ['region', 'Day dashboard'],
      ['heading', 'Timeline ℹ'],
      ['heading', 'Top Apps ℹ'],
      ['heading', 'Peak Hours ℹ'],
      ['heading', 'Activity ℹ'],
      ['heading', 'Work Hours ℹ'],
      ['heading', 'Scores ℹ'],
      ['heading', 'Time Breakdown ℹ'],
      ['table', 'Timeline'],
      ['table', 'Peak Hours'],
    ],
  ],
  [
    'week',
    [
      ['button', 'Previous week'],
      ['button', 'Next week'],
      ['heading', 'Weekly Overview ℹ'],
      ['heading', 'Peak Days'],
      ['heading', 'Heatmap ℹ'],
      ['heading', 'Productivity ℹ'],
      ['application', 'Productivity chart'],
      ['table', 'Peak Days'],
      ['table', 'Heatmap'],
    ],
  ],
  [
    'all activity',
    [
      ['heading', 'All Activity'],
      ['combobox', 'Category for Code'],
      ['combobox', 'Category for Slack'],
      ['button', 'First page'],
      ['button', 'Previous page'],
      ['button', 'Next page'],
      ['button', 'Last page'],
    ],
  ],
  [
    'ai',
    [
      ['heading', 'AI Analysis Results'],
      ['region', 'AI Analysis results'],
    ],
  ],
])('%s: controls, areas, headings and charts have their names', async (view, named) => {
  const s = await openView(view);
  try {
    for (const [role, name] of named) {
      const found = s.page.getByRole(role, { name, exact: true });
      await expect.poll(() => found.count(), { message: `${role} "${name}"` }).toBeGreaterThan(0);
    }
    // Every control a keyboard reaches has a name with a letter in it.
    expect(await unnamedFocusable(s)).toEqual([]);
  } finally {
    await s.close();
  }
});

test('headings keep the look of the card titles', async () => {
  const s = await openView('day');
  try {
    const looks = await s.page.locator('h2.card-title').evaluateAll((els) =>
      els.map((e) => {
        const c = getComputedStyle(e);
        return `${c.fontSize} ${c.fontWeight} ${c.marginTop} ${c.marginBottom} ${c.textTransform}`;
      }),
    );
    expect(new Set(looks)).toEqual(new Set(['11px 600 0px 12px uppercase']));
    expect(looks).toHaveLength(7);
  } finally {
    await s.close();
  }
});

test('the sync button is named after what it shows', async () => {
  const s = await openView('day');
  s.answer('force_sync', [{ value: 'Synced 3 activities', delayMs: 1000 }, { error: 'boom' }]);
  try {
    const sync = s.page.locator('.sync-btn');
    const named = async () => [(await sync.textContent()) ?? '', (await sync.getAttribute('aria-label')) ?? ''];
    expect(await named()).toEqual(['↻', 'Sync']);
    await sync.click();
    await expect.poll(named).toEqual(['Syncing...', 'Syncing']);
    await s.page.clock.runFor(1000);
    await expect.poll(named).toEqual(['✓ Synced', 'Synced']);
    await s.page.clock.runFor(2000);
    await sync.click();
    await expect.poll(named).toEqual(['✗ Failed', 'Sync failed']);
  } finally {
    await s.close();
  }
});

test('only the week overview column of today is the current date', async () => {
  const s = await openView('week');
  try {
    expect(await domTexts(s, '.overview-column[aria-current="date"]')).toEqual([
      (await domTexts(s, '.overview-column.today'))[0],
    ]);
    expect(await s.page.locator('.overview-column[aria-current]').count()).toBe(1);
    expect(await s.page.locator('.overview-column.today').getAttribute('data-day')).toBe('Tue');
  } finally {
    await s.close();
  }
});

// A chart's hidden table (its caption begins with the chart's title): the row with the heading, its
// cells.
async function tableRow(s: Scenario, title: string, heading: string): Promise<string[]> {
  const table = s.page.locator('.sr-only table', { has: s.page.locator('caption', { hasText: new RegExp(`^${title}`) }) });
  const row = table.locator('tbody tr', { has: s.page.locator(`th:text-is("${heading}")`) });
  return row.locator('th, td').allTextContents();
}

const tip = (s: Scenario, part: string) => texts(s, `.custom-tooltip ${part}`);

test.each<{ chart: string; view: View; hover: string; check: (s: Scenario) => Promise<void> }>([
  {
    chart: 'TIMELINE',
    view: 'day',
    hover: '.timeline-column[data-hour="10"] .timeline-segment >> nth=0',
    check: async (s) => {
      const [category, duration] = [await tip(s, '.tt-category'), await tip(s, '.tt-duration')];
      expect((await tableRow(s, 'Timeline', '10a'))[1]).toContain(`${category[0]} ${duration[0]}`);
      expect(await tableRow(s, 'Timeline', '3a')).toEqual(['3a', 'No activity']);
    },
  },
  {
    chart: 'PEAK HOURS',
    view: 'day',
    hover: '.peak-card .peak-column[data-bar="10a"] .peak-bar',
    check: async (s) => {
      const [active, idle] = (await tip(s, '.tt-row')).map((t) => t.replace(/^(Active|Idle): /, ''));
      expect(await tableRow(s, 'Peak Hours', '10a')).toEqual(['10a', active, idle]);
      expect(active).not.toBe('0m');
    },
  },
  {
    chart: 'PEAK DAYS',
    view: 'week',
    hover: '.peak-card .peak-column[data-bar="Tue 4"] .peak-bar',
    check: async (s) => {
      const [active, idle] = (await tip(s, '.tt-row')).map((t) => t.replace(/^(Active|Idle): /, ''));
      expect(await tableRow(s, 'Peak Days', 'Tue 4')).toEqual(['Tue 4', active, idle]);
      expect(active).toBe('4h 14m');
    },
  },
  {
    chart: 'HEATMAP',
    view: 'week',
    // Tuesday's row (after the ticks row), 10 a.m.
    hover: '.heatmap-row >> nth=3 >> .heatmap-cell >> nth=10',
    check: async (s) => {
      expect(await tip(s, '.tt-category')).toEqual(['Tue 10a']);
      const [duration] = await tip(s, '.tt-duration');
      expect(duration).not.toBe('0m active');
      expect((await tableRow(s, 'Heatmap', 'Tue'))[11]).toBe(duration);
      expect((await tableRow(s, 'Heatmap', 'Mon'))[11]).toBe('0m active');
    },
  },
])('$chart: the hidden table gives the figures the hover box shows', async ({ view, hover, check }) => {
  const s = await openView(view);
  try {
    await s.page.locator(hover).hover();
    await s.page.locator('.custom-tooltip').waitFor();
    await check(s);
    // Read by assistive technology only.
    const boxes = await s.page.locator('.sr-only:has(table)').evaluateAll((els) => els.map((e) => e.getBoundingClientRect().width));
    expect(boxes.every((w) => w <= 1)).toBe(true);
  } finally {
    await s.close();
  }
});

test('PRODUCTIVITY: the arrow keys move the hover box and each move is announced; the pointer is not', async () => {
  const s = await openView('week');
  try {
    const p = s.page;
    const chart = p.getByRole('application', { name: 'Productivity chart' });
    const said = () => domTexts(s, '.productivity-card [aria-live="polite"] > *');
    const box = async () => (await texts(s, '.productivity-hover'))[0];

    await p.keyboard.press('Shift');
    await chart.focus();
    await p.keyboard.press('ArrowRight');
    await p.clock.runFor(100);
    await expect.poll(said).toHaveLength(1);
    const first = (await said())[0];
    // The engine announces elements added to a live region, not text rewritten in place.
    const live = p.locator('.productivity-card [aria-live="polite"]');
    await live.locator('> *').evaluate((e) => e.setAttribute('data-said', ''));
    await p.keyboard.press('ArrowRight');
    await p.clock.runFor(100);
    await expect.poll(async () => (await said())[0]).not.toBe(first);
    const [now] = await said();
    expect(await live.locator('[data-said]').count()).toBe(0);
    // The box's own words, and the day's row of the hidden table.
    expect(now.replace(':', '').replace(',', '')).toBe(await box());
    const day = now.slice(0, now.indexOf(':'));
    const [, productive, active, total] = await tableRow(s, 'Productivity', day);
    expect(now).toBe(`${day}: ${productive} productive, ${active} active / ${total} total`);

    // The pointer moves the box to another day: nothing more is said.
    const surface = await p.locator('.productivity-card .recharts-surface').boundingBox();
    await p.mouse.move(surface!.x + 50, surface!.y + 60);
    await p.clock.runFor(100);
    await expect.poll(box).not.toContain(day);
    expect(await said()).toEqual([now]);
  } finally {
    await s.close();
  }
});

test('a tooltip opened by the pointer closes when the keyboard switches the view', async () => {
  const s = await openView('day');
  try {
    const p = s.page;
    await p.locator('.top-app').first().hover();
    await p.locator('.custom-tooltip').waitFor();
    await p.getByRole('button', { name: 'All Activity', exact: true }).focus();
    await p.keyboard.press('Enter');
    await p.locator('.all-activity-view').waitFor();
    await expect.poll(() => p.locator('.custom-tooltip').count()).toBe(0);
  } finally {
    await s.close();
  }
});

test.each<[View, string]>([
  ['day', 'Summary'],
  ['day', 'Day dashboard'],
])('%s: the "%s" area scrolls by keyboard to its end', async (view, name) => {
  const s = await openView(view);
  try {
    const area = s.page.getByRole('region', { name, exact: true });
    await area.focus();
    const left = () => area.evaluate((e) => e.scrollHeight - e.clientHeight - e.scrollTop);
    expect(await left()).toBeGreaterThan(0);
    for (let i = 0; i < 10 && (await left()) > 1; i++) await s.page.keyboard.press('PageDown');
    expect(await left()).toBeLessThanOrEqual(1);
  } finally {
    await s.close();
  }
});

test.each<View>(['day', 'week', 'all activity', 'ai', 'settings'])(
  '%s: no span that holds text is laid out as a block',
  async (view) => {
    const s = await openView(view);
    try {
      if (view === 'day') await s.page.locator('.top-app').first().hover();
      const blocks = await s.page.evaluate(() =>
        [...document.querySelectorAll('span')]
          .filter((e) => e.id !== 'recharts_measurement_span' && !e.closest('button'))
          .filter((e) => [...e.childNodes].some((n) => n.nodeType === Node.TEXT_NODE && n.textContent!.trim() !== ''))
          .filter((e) => getComputedStyle(e).display !== 'inline')
          .map((e) => `${e.className || e.parentElement?.className}: ${e.textContent}`),
      );
      expect(blocks).toEqual([]);
    } finally {
      await s.close();
    }
  },
);

test('week: with the hover layers of the chart drawn, whatever can take the focus has a name', async () => {
  const s = await openView('week');
  try {
    await s.page.locator('.productivity-card .recharts-surface').hover();
    await s.page.clock.runFor(100);
    expect(await unnamedFocusable(s)).toEqual([]);
  } finally {
    await s.close();
  }
});

test('PRODUCTIVITY: a click on the line or on a dot focuses the named chart, without a ring', async () => {
  const s = await openView('week');
  try {
    const p = s.page;
    const focused = () =>
      p.evaluate(() => {
        const e = document.activeElement;
        return `${e?.getAttribute('aria-label') ?? e?.tagName} ${e?.matches(':focus-visible')}`;
      });
    for (const part of ['.recharts-line-curve', '.recharts-line-dot >> nth=3']) {
      await p.locator('.sidebar').focus();
      await p.locator(`.productivity-card ${part}`).click({ force: true });
      expect(await focused(), part).toBe('Productivity chart false');
    }
    // The arrow keys move the hover box from there.
    await p.keyboard.press('ArrowRight');
    await p.clock.runFor(100);
    await expect.poll(async () => (await texts(s, '.productivity-hover')).length).toBe(1);
  } finally {
    await s.close();
  }
});
