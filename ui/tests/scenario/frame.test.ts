import type { Browser } from 'playwright-core';
import { afterAll, beforeAll, expect, test } from 'vitest';
import { launchBrowser, openScenario } from './harness';

let browser: Browser;
beforeAll(async () => {
  browser = await launchBrowser();
});
afterAll(async () => {
  await browser?.close();
});

test('the loading card gives way to the frame, whose sidebar keeps 320 px at the smallest window', async () => {
  const s = await openScenario(browser, {
    now: '2025-03-04T09:00:00-05:00',
    viewport: { width: 1100, height: 650 },
    answers: { check_accessibility_permission: { value: true, delayMs: 1000 } },
  });
  try {
    await s.page.getByText('Loading...').waitFor();
    expect(await s.page.locator('.app-container').count()).toBe(0);
    // The sign-in check waits for the Accessibility answer.
    await s.waitForCall('check_accessibility_permission');
    expect(s.calls('is_logged_in')).toEqual([]);

    await s.page.clock.runFor(1000);
    await s.page.locator('.app-container').waitFor();
    expect(await s.page.getByText('Loading...').count()).toBe(0);

    const sidebar = await s.page.locator('.sidebar').boundingBox();
    const main = await s.page.locator('.main-content').boundingBox();
    expect(sidebar?.width).toBe(320);
    // Main content is first in the page but placed in the right column.
    expect(sidebar!.x).toBeLessThan(main!.x);
    expect(main!.x + main!.width).toBeLessThanOrEqual(1100 - 20);
    expect(s.calls('is_logged_in')).toHaveLength(1);
    expect(s.pageErrors).toEqual([]);
  } finally {
    await s.close();
  }
});
