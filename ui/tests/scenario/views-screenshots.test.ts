import type { Locator } from 'playwright-core';
import { expect, test } from 'vitest';
import type { ScreenshotSummary } from '../../src/types';
import { recorded } from './fixtures';
import type { Answers } from './harness';
import { openViews, sharedBrowser, texts } from './views';

const browser = sharedBrowser();

const screenshotAnswers: Answers = {
  get_recent_screenshots: recorded('get_recent_screenshots.day'),
  get_screenshot_stats: recorded('get_screenshot_stats.day'),
  get_screenshot_image: recorded('get_screenshot_image.day'),
  delete_screenshot: recorded('delete_screenshot.day'),
  get_ai_contexts: recorded('get_ai_contexts.day'),
  test_ai_analysis: recorded('test_ai_analysis.empty'),
};

// The success text of one analysis: nine lines, itself starting with ✅.
const NINE_LINES = [
  '✅ Successfully analyzed 3 screenshot(s)!',
  '',
  'Detected: Writing the stats module',
  'Category: Code',
  'Topics: typescript, statistics',
  'Sentiment: focused',
  'Confidence: 88%',
  '',
  'Processed in 812ms',
].join('\n');

async function openScreenshots(answers: Answers = {}) {
  const s = await openViews(browser(), { answers: { ...screenshotAnswers, ...answers } });
  await s.page.getByRole('button', { name: /View Screenshots/ }).click();
  await s.page.locator('.screenshots-view').waitFor();
  return s;
}

// Hovering scales the card up over 0.15 s of real time: CSS transitions do not run on the page clock.
// A click while it grows finds the delete button not stable and retries with the button scrolled to
// another edge of the grid, which moves the card from under the mouse and unmounts the button. So
// wait until the button is there and the growth has ended.
async function hoverCard(card: Locator) {
  await card.hover();
  await card.getByRole('button', { name: 'Delete screenshot' }).waitFor();
  await card.evaluate((element) => Promise.all(element.getAnimations().map((animation) => animation.finished)));
}

const counters = (s: Awaited<ReturnType<typeof openScreenshots>>) => texts(s, '.screenshot-counters [data-counter]');

test('the counters of the day, and a row both analysed and duplicate keeps Pending at zero', async () => {
  const s = await openScreenshots();
  try {
    await expect
      .poll(() => counters(s))
      .toEqual(['📊 Total: 10', '✅ Analyzed: 4', '⏳ Pending: 3', '🔄 Duplicates: 3', '🗑️ Deleted: 1']);
    expect(await s.page.locator('.screenshot-card').count()).toBe(10);
  } finally {
    await s.close();
  }

  const both: ScreenshotSummary = {
    analyzed: true,
    app_name: 'Code',
    id: 1,
    is_duplicate: true,
    size_kb: 120,
    timestamp: '2025-03-04T14:00:00+00:00',
    window_title: 'main.ts',
  };
  const one = await openScreenshots({ get_recent_screenshots: { value: JSON.stringify([both]) } });
  try {
    await expect.poll(() => counters(one)).toContain('⏳ Pending: 0');
    expect(await one.page.locator('[data-counter="pending"]').evaluate((e) => getComputedStyle(e).color)).toBe('rgb(34, 197, 94)');
  } finally {
    await one.close();
  }
});

test('a confirmed delete sends the numeric id and counts at once; a failed one alerts', async () => {
  const s = await openScreenshots();
  try {
    const p = s.page;
    const card = p.locator('.screenshot-card[data-screenshot-id="3"]');
    await hoverCard(card);
    await card.getByRole('button', { name: 'Delete screenshot' }).click();
    await card.getByText('Delete this screenshot?').waitFor();
    const loadsBefore = s.calls('get_recent_screenshots').length;
    await card.getByRole('button', { name: 'Delete', exact: true }).click();
    await expect.poll(() => counters(s)).toContain('🗑️ Deleted: 2');
    expect(s.calls('delete_screenshot').map((c) => c.args)).toEqual([{ screenshotId: 3 }]);
    expect(await p.locator('.screenshot-card').count()).toBe(9);
    expect(s.calls('get_recent_screenshots').length).toBe(loadsBefore);

    s.answer('delete_screenshot', { error: 'database is locked' });
    const other = p.locator('.screenshot-card[data-screenshot-id="4"]');
    await hoverCard(other);
    await other.getByRole('button', { name: 'Delete screenshot' }).click();
    await other.getByRole('button', { name: 'Delete', exact: true }).click();
    await expect.poll(() => s.alerts).toEqual(['Failed to delete: database is locked']);
    // The alert comes first; the confirm layer goes at the page's next render.
    await expect.poll(() => other.getByText('Delete this screenshot?').count()).toBe(0);
    expect(await p.locator('.screenshot-card').count()).toBe(9);
  } finally {
    await s.close();
  }
});

test('the overlay opens on a card and closes on a click beside the image, not on it', async () => {
  const s = await openScreenshots();
  try {
    const p = s.page;
    await p.locator('.screenshot-card[data-screenshot-id="1"] .screenshot-picture').click();
    const overlay = p.locator('.fullsize-overlay');
    await overlay.waitFor();
    expect(await overlay.getByText('Click anywhere to close').count()).toBe(1);
    await overlay.locator('img').click({ force: true });
    expect(await overlay.count()).toBe(1);
    await overlay.click({ position: { x: 10, y: 10 } });
    expect(await overlay.count()).toBe(0);
  } finally {
    await s.close();
  }
});

test('Analyze Now: three statuses, reloads, a clear 10 s after the loads, and a rerun cancels that clear', async () => {
  const s = await openScreenshots({
    test_ai_analysis: [
      { value: NINE_LINES, delayMs: 1_000 },
      { error: 'AI analysis failed: quota exceeded', delayMs: 1_000 },
      { value: NINE_LINES, delayMs: 1_000 },
    ],
  });
  try {
    const p = s.page;
    const status = p.locator('.analysis-status');
    const analyze = p.getByRole('button', { name: '🤖 Analyze Now' });
    const pageNow = () => p.evaluate(() => Date.now());
    const aiLoads = s.calls('get_ai_contexts').length;
    const shotLoads = s.calls('get_recent_screenshots').length;

    await analyze.click();
    expect(await status.innerText()).toBe('🤖 Analyzing screenshots...');
    expect(await status.getAttribute('data-tone')).toBe('info');
    await p.clock.runFor(1_000);
    await expect.poll(() => status.innerText()).toBe(`✅ ${NINE_LINES}`);
    expect(await status.getAttribute('data-tone')).toBe('success');
    expect(await status.evaluate((e) => getComputedStyle(e).whiteSpace)).toBe('pre-wrap');
    expect((await status.boundingBox())!.height).toBeGreaterThan(9 * 14);
    await s.waitForCall('get_recent_screenshots', shotLoads + 1);
    expect(s.calls('get_ai_contexts').length).toBe(aiLoads + 1);

    const shown = await pageNow();
    await p.clock.runFor(9_000);
    expect(await status.count()).toBe(1);
    await expect
      .poll(async () => {
        await p.clock.runFor(250);
        return status.count();
      })
      .toBe(0);
    expect((await pageNow()) - shown).toBeLessThanOrEqual(11_000);

    // A failed run, then a new run 5 s later: the failed run's clear (due 10 s after it) must not
    // cut the new status short.
    await analyze.click();
    await p.clock.runFor(1_000);
    await expect.poll(() => status.innerText()).toBe('❌ AI analysis failed: quota exceeded');
    expect(await status.getAttribute('data-tone')).toBe('error');
    await p.clock.runFor(5_000);
    await analyze.click();
    await p.clock.runFor(1_000);
    await expect.poll(() => status.innerText()).toContain('✅');
    await p.clock.runFor(6_000);
    expect(await status.innerText()).toContain('✅');
  } finally {
    await s.close();
  }
});

test('the view reloads every 30 s and at once on a date change', async () => {
  const s = await openScreenshots();
  try {
    const p = s.page;
    await s.waitForCall('get_recent_screenshots');
    const before = s.calls('get_recent_screenshots').length;
    await p.clock.runFor(29_000);
    expect(s.calls('get_recent_screenshots').length).toBe(before);
    await p.clock.runFor(1_000);
    await s.waitForCall('get_recent_screenshots', before + 1);

    // The day before: a reload at once, and the 30 s start again from the change.
    await p.clock.runFor(20_000);
    await p.getByRole('button', { name: 'Previous' }).click();
    await s.waitForCall('get_recent_screenshots', before + 2);
    await expect.poll(() => counters(s)).toContain('📊 Total: 1');
    await p.clock.runFor(20_000);
    expect(s.calls('get_recent_screenshots').length).toBe(before + 2);
    await p.clock.runFor(10_000);
    await s.waitForCall('get_recent_screenshots', before + 3);
  } finally {
    await s.close();
  }
});
