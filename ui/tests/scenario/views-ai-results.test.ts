import { expect, test } from 'vitest';
import type { AIContextSummary } from '../../src/types';
import { recorded } from './fixtures';
import type { Answers } from './harness';
import { openViews, sharedBrowser, texts } from './views';

const browser = sharedBrowser();

function context(id: string, periodStart: string, fields: Partial<AIContextSummary> = {}): AIContextSummary {
  return {
    category: 'Code',
    confidence: 0.9,
    created_at: periodStart.slice(0, 19).replace('T', ' '),
    detected_task: `Task ${id}`,
    extracted_text: '',
    id,
    period_start: periodStart,
    screenshot_ids: '[1]',
    sentiment: 'neutral',
    synced_to_cloud: false,
    timestamp: periodStart,
    topics: '[]',
    ...fields,
  };
}

async function openAi(answers: Answers, options: { now?: string } = {}) {
  const s = await openViews(browser(), { ...options, answers });
  await s.page.getByRole('button', { name: /AI Analysis/ }).click();
  await s.page.locator('.ai-contexts-view').waitFor();
  return s;
}

// heading(s) → [the count line, the total across all dates or ""].
const heading = async (s: Awaited<ReturnType<typeof openAi>>) => [
  (await texts(s, '.ai-count-text'))[0],
  (await texts(s, '.ai-total'))[0] ?? '',
];

test('the day list from the recorded answer, its texts and colours', async () => {
  const s = await openAi({ get_ai_contexts: recorded('get_ai_contexts.day') });
  try {
    const p = s.page;
    await expect.poll(() => texts(s, '.ai-title')).toEqual(['Reading mail', 'Standup meeting', 'Writing the stats module']);
    expect(await heading(s)).toEqual(['3 analysis results for Tue, Mar 4, 2025', '(5 total across all dates)']);

    const confidence = await p.locator('.ai-confidence').evaluateAll((els) =>
      els.map((e) => `${e.textContent} ${getComputedStyle(e).color}`),
    );
    // No confidence at all, 0.5, and 0.875.
    expect(confidence).toEqual(['0% rgb(239, 68, 68)', '50% rgb(251, 191, 36)', '88% rgb(34, 197, 94)']);

    const cards = p.locator('.ai-card');
    // The JSON task gives its own member; "[]" topics give no Topics line.
    expect(await cards.nth(1).locator('.ai-topics').count()).toBe(0);
    expect(await cards.nth(2).locator('.ai-topic').allInnerTexts()).toEqual(['typescript', 'statistics']);
    expect(await cards.nth(2).locator('.ai-ocr-text').evaluate((e) => getComputedStyle(e).whiteSpace)).toBe('pre-wrap');
    expect(await cards.nth(2).locator('.sync-badge').innerText()).toBe('✅ Synced');
    expect(await cards.nth(1).locator('.sync-badge').innerText()).toBe('⏳ Pending Sync');
    expect(await cards.nth(2).locator('.ai-footer').innerText()).toBe('Screenshot IDs: [1,2]');
  } finally {
    await s.close();
  }
});

test('week mode from a Wednesday names the seven days shown', async () => {
  const list = [
    context('wed', '2025-03-05T15:00:00+00:00'),
    context('last-thu', '2025-02-27T15:00:00+00:00'),
    context('last-wed', '2025-02-26T15:00:00+00:00'),
  ];
  const s = await openAi({ get_ai_contexts: { value: JSON.stringify(list) } }, { now: '2025-03-05T12:00:00-05:00' });
  try {
    await s.page.getByRole('button', { name: 'Week', exact: true }).click();
    await expect.poll(() => texts(s, '.ai-title')).toEqual(['Task wed', 'Task last-thu']);
    expect(await heading(s)).toEqual(['2 analysis results for Feb 27 – Mar 5, 2025', '(3 total across all dates)']);
  } finally {
    await s.close();
  }
});

test('200 received with 3 on the day, a 501-character text, and an absent confidence', async () => {
  const ocr = 'x'.repeat(501);
  const list = Array.from({ length: 200 }, (_, i) =>
    context(`c${i}`, i < 3 ? `2025-03-04T1${i}:00:00+00:00` : '2025-01-10T10:00:00+00:00', {
      extracted_text: i === 0 ? ocr : '',
      confidence: i === 0 ? null : 0.8,
    }),
  );
  const s = await openAi({ get_ai_contexts: { value: JSON.stringify(list) } });
  try {
    await expect.poll(() => heading(s)).toEqual(['3 analysis results for Tue, Mar 4, 2025', '(200 total across all dates)']);
    expect(await s.page.locator('.ai-ocr-text').innerText()).toBe(`${'x'.repeat(500)}...`);
    expect(await texts(s, '.ai-confidence')).toEqual(['0%', '80%', '80%']);
  } finally {
    await s.close();
  }
});

test('a date changed twice with the first answer late shows the second date', async () => {
  const list = [context('tue', '2025-03-04T15:00:00+00:00'), context('mon', '2025-03-03T15:00:00+00:00'), context('sun', '2025-03-02T15:00:00+00:00')];
  const value = JSON.stringify(list);
  const s = await openAi({ get_ai_contexts: { value } });
  try {
    const p = s.page;
    await expect.poll(() => texts(s, '.ai-title')).toEqual(['Task tue']);
    s.answer('get_ai_contexts', [
      { value, delayMs: 3_000 },
      { value, delayMs: 100 },
    ]);
    await p.getByRole('button', { name: 'Previous' }).click();
    await p.getByRole('button', { name: 'Previous' }).click();
    await p.clock.runFor(200);
    await expect.poll(() => texts(s, '.ai-title')).toEqual(['Task sun']);
    await p.clock.runFor(3_000);
    await p.waitForTimeout(50);
    expect(await texts(s, '.ai-title')).toEqual(['Task sun']);
  } finally {
    await s.close();
  }
});
