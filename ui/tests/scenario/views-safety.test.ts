import { expect, test } from 'vitest';
import { openViews, sharedBrowser } from './views';

const browser = sharedBrowser();

// The fixture day's Slack title at 12:02.
const MARKUP = '<img src=x onerror="window.__hit=1">';

const noInjectedImage = (s: Awaited<ReturnType<typeof openViews>>) =>
  s.page.evaluate(() => document.querySelectorAll('img[src="x"]').length);
const hit = (s: Awaited<ReturnType<typeof openViews>>) => s.page.evaluate(() => (window as { __hit?: number }).__hit);

test('markup in titles, OCR text and detected tasks shows as text and runs nothing', async () => {
  const aiContext = {
    category: 'Code',
    confidence: 0.9,
    created_at: '2025-03-04 15:00:00',
    detected_task: MARKUP,
    extracted_text: `before ${MARKUP} after`,
    id: 'x',
    period_start: '2025-03-04T15:00:00+00:00',
    screenshot_ids: '[1]',
    sentiment: 'neutral',
    synced_to_cloud: false,
    timestamp: '2025-03-04T15:00:00+00:00',
    topics: JSON.stringify([MARKUP]),
  };
  const s = await openViews(browser(), { answers: { get_ai_contexts: { value: JSON.stringify([aiContext]) } } });
  try {
    const p = s.page;
    // The feed.
    await expect.poll(() => p.locator('.feed-title', { hasText: MARKUP }).count()).toBe(1);
    // The TOP APPS tooltip lists Slack's window titles.
    await p.locator('.top-app[data-app="Slack"]').hover();
    await expect.poll(() => p.locator('.custom-tooltip').innerText()).toContain(MARKUP);
    // The activity table.
    await p.getByRole('button', { name: /All Activity/ }).click();
    expect(await p.locator('.activity-title', { hasText: MARKUP }).count()).toBe(1);
    expect(await p.locator('.activity-title', { hasText: MARKUP }).getAttribute('title')).toBe(MARKUP);
    // The AI results.
    await p.getByRole('button', { name: /AI Analysis/ }).click();
    await expect.poll(() => p.locator('.ai-title').innerText()).toBe(MARKUP);
    expect(await p.locator('.ai-ocr-text').innerText()).toBe(`before ${MARKUP} after`);
    expect(await p.locator('.ai-topic').innerText()).toBe(MARKUP);

    expect(await noInjectedImage(s)).toBe(0);
    expect(await hit(s)).toBeUndefined();
  } finally {
    await s.close();
  }
});
