// A person's texts in any script and of any length: a right-to-left title cut with an ellipsis
// shows its beginning inside its cell, and a long unbroken word stays inside its card.

import { expect, test } from 'vitest';
import type { AIContextSummary, ScreenshotSummary } from '../../src/types';
import { recorded } from './fixtures';
import type { Scenario } from './harness';
import { DAY, fixtureDay, openViews, sharedBrowser } from './views';

const browser = sharedBrowser();

const HEBREW = 'פגישת צוות שבועית לתכנון הרבעון הבא עם כל מנהלי המחלקות והשותפים החיצוניים של החברה';
const ARABIC = 'اجتماع الفريق الأسبوعي لتخطيط الربع القادم مع جميع مديري الأقسام والشركاء الخارجيين للشركة';
const LATIN = 'Quarterly planning with every department head and the outside partners of the company';
const LONG_APP = 'A'.repeat(40) + 'pplication With A Very Long Name Indeed!!';
const HEX = 'f3a9c2e87b1d4056a9e3c7b2d8f1046e5a7c9b3d2e8f1a6c4b7d9e2f3a5c8b1d';
const LONG_WORD = 'x'.repeat(306);

// Where the first character of `text` lies, against the box of the element that shows it.
async function firstCharacter(s: Scenario, selector: string, text: string) {
  return s.page.evaluate(
    ([sel, t]) => {
      const element = [...document.querySelectorAll(sel)].find((e) => e.textContent?.includes(t));
      if (!element) return null;
      const walker = document.createTreeWalker(element, NodeFilter.SHOW_TEXT);
      let node = walker.nextNode();
      while (node && !node.textContent?.includes(t)) node = walker.nextNode();
      const range = document.createRange();
      const at = node!.textContent!.indexOf(t);
      range.setStart(node!, at);
      range.setEnd(node!, at + 1);
      const c = range.getBoundingClientRect();
      const box = element.getBoundingClientRect();
      return { inside: c.left >= box.left - 1 && c.right <= box.right + 1, cut: element.scrollWidth > element.clientWidth };
    },
    [selector, text] as const,
  );
}

async function expectBeginningsShown(s: Scenario, selector: string) {
  for (const text of [HEBREW, ARABIC, LATIN]) {
    // Each title is longer than its cell: the check is of a cut title.
    expect(await firstCharacter(s, selector, text), `${selector}: ${text.slice(0, 12)}`).toEqual({ inside: true, cut: true });
  }
}

test('a cut right-to-left title shows its beginning in the feed, the activity list and a caption', async () => {
  const rows = fixtureDay();
  // The newest rows, so they head the feed.
  const newest = [...rows].sort((a, b) => b.timestamp.localeCompare(a.timestamp)).slice(0, 3);
  [HEBREW, ARABIC, LATIN].forEach((title, i) => (newest[i].window_title = title));
  const shot = (id: number, window_title: string, app_name = 'Zoom'): ScreenshotSummary => ({
    analyzed: false,
    app_name,
    id,
    is_duplicate: false,
    size_kb: 120,
    timestamp: `${DAY}T1${id}:00:00+00:00`,
    window_title,
  });
  const screenshots = [shot(1, HEBREW), shot(2, ARABIC), shot(3, LATIN, LONG_APP)];
  const s = await openViews(browser(), {
    activities: rows,
    answers: {
      get_recent_screenshots: { value: JSON.stringify(screenshots) },
      get_screenshot_stats: recorded('get_screenshot_stats.day'),
      get_screenshot_image: recorded('get_screenshot_image.day'),
    },
  });
  try {
    await s.page.locator('.feed-title', { hasText: HEBREW }).waitFor();
    await expectBeginningsShown(s, '.feed-title');

    await s.page.getByRole('button', { name: /All Activity/ }).click();
    await s.page.locator('.activity-title', { hasText: HEBREW }).waitFor();
    await expectBeginningsShown(s, '.activity-title');

    await s.page.getByRole('button', { name: /View Screenshots/ }).click();
    await s.page.locator('.screenshot-title', { hasText: HEBREW }).waitFor();
    await expectBeginningsShown(s, '.screenshot-title');

    // A long app name is cut at the card's edge with an ellipsis, the whole name on hover.
    const app = s.page.locator('.screenshot-app', { hasText: LONG_APP });
    expect(await app.getAttribute('title')).toBe(LONG_APP);
    expect(
      await app.evaluate((e) => ({
        cut: e.scrollWidth > e.clientWidth,
        ellipsis: getComputedStyle(e).textOverflow,
        inside: e.getBoundingClientRect().right <= e.closest('.screenshot-card')!.getBoundingClientRect().right,
      })),
    ).toEqual({ cut: true, ellipsis: 'ellipsis', inside: true });
  } finally {
    await s.close();
  }
});

test('long unbroken words stay inside their AI card and the list does not scroll sideways', async () => {
  const context = (id: string, fields: Partial<AIContextSummary>): AIContextSummary => ({
    category: 'Code',
    confidence: 0.9,
    created_at: `${DAY} 15:00:00`,
    detected_task: 'Task',
    extracted_text: '',
    id,
    period_start: `${DAY}T15:00:00+00:00`,
    screenshot_ids: '[1]',
    sentiment: 'neutral',
    synced_to_cloud: false,
    timestamp: `${DAY}T15:00:00+00:00`,
    topics: '[]',
    ...fields,
  });
  const contexts = [
    context('hex', { detected_task: `Reviewing commit ${HEX}`, extracted_text: HEX, topics: JSON.stringify([HEX]) }),
    context('word', { detected_task: LONG_WORD, extracted_text: LONG_WORD, topics: JSON.stringify([LONG_WORD]) }),
    context('rtl', { detected_task: HEBREW, topics: JSON.stringify([ARABIC]) }),
  ];
  const s = await openViews(browser(), { answers: { get_ai_contexts: { value: JSON.stringify(contexts) } } });
  try {
    await s.page.getByRole('button', { name: /AI Analysis/ }).click();
    await s.page.locator('.ai-card').nth(2).waitFor();
    const outside = await s.page.evaluate(() =>
      [...document.querySelectorAll('.ai-card')].flatMap((card) => {
        const c = card.getBoundingClientRect();
        return [...card.querySelectorAll('*')]
          .filter((e) => {
            const r = e.getBoundingClientRect();
            return r.width > 0 && (r.right > c.right + 1 || r.left < c.left - 1);
          })
          .map((e) => `${card.getAttribute('data-context-id')}: ${e.className}`);
      }),
    );
    expect(outside).toEqual([]);
    expect(await s.page.locator('.ai-list').evaluate((e) => e.scrollWidth <= e.clientWidth)).toBe(true);
    // A right-to-left title reads from the card's right side.
    const title = s.page.locator('.ai-title', { hasText: HEBREW });
    expect(await title.evaluate((e) => getComputedStyle(e).direction)).toBe('rtl');
  } finally {
    await s.close();
  }
});
