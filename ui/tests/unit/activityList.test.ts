import { expect, test } from 'vitest';
import { filterActivities, footerText, pagerState, pageSlice, windowTitleText } from '../../src/lib/activityList';
import { act, local } from './helpers';

test('search matches the app name or a present title, in any case, keeping loaded order', () => {
  const rows = [
    act({ timestamp: local(2025, 3, 4, 12), app_name: 'Google Chrome', window_title: 'Docs' }),
    act({ timestamp: local(2025, 3, 4, 11), app_name: 'Slack', window_title: 'link from CHROME store' }),
    act({ timestamp: local(2025, 3, 4, 10), app_name: 'Slack', window_title: null }),
    act({ timestamp: local(2025, 3, 4, 9), app_name: 'Code', window_title: 'chrome_driver.ts' }),
  ];
  expect(filterActivities(rows, 'chrome').map((a) => a.app_name)).toEqual(['Google Chrome', 'Slack', 'Code']);
  expect(filterActivities(rows, 'SLACK')).toHaveLength(2);
  expect(filterActivities(rows, '')).toBe(rows);
  expect(filterActivities(rows, 'null')).toHaveLength(0);
});

test.each([
  // page, count, rows on the page, footer, label, [first, prev, next, last] disabled
  [0, 250, [0, 99], 'Showing 1-100 of 250 activities', 'Page 1 of 3', [true, true, false, false]],
  [1, 250, [100, 199], 'Showing 101-200 of 250 activities', 'Page 2 of 3', [false, false, false, false]],
  [2, 250, [200, 249], 'Showing 201-250 of 250 activities', 'Page 3 of 3', [false, false, true, true]],
  [0, 100, [0, 99], 'Showing 1-100 of 100 activities', 'Page 1 of 1', [true, true, true, true]],
  [0, 1, [0, 0], 'Showing 1-1 of 1 activities', 'Page 1 of 1', [true, true, true, true]],
  [0, 0, null, null, 'Page 1 of 1', [true, true, true, true]],
])('page %d of %d rows', (page, count, span, footer, label, disabled) => {
  const list = Array.from({ length: count }, (_, i) => i);
  const slice = pageSlice(list, page);
  expect(slice.length ? [slice[0], slice[slice.length - 1]] : null).toEqual(span);
  expect(footerText(page, count)).toBe(footer);
  const p = pagerState(page, count);
  expect(p.label).toBe(label);
  expect([p.firstDisabled, p.prevDisabled, p.nextDisabled, p.lastDisabled]).toEqual(disabled);
});

test('pager targets stay within the pages', () => {
  expect(pagerState(2, 250)).toMatchObject({ first: 0, prev: 1, next: 2, last: 2 });
  expect(pagerState(0, 250)).toMatchObject({ first: 0, prev: 0, next: 1, last: 2 });
  expect(pagerState(0, 0)).toMatchObject({ prev: 0, next: 0, last: 0 });
});

test.each([
  ['', '—'],
  [null, '—'],
  [undefined, '—'],
  ['Inbox', 'Inbox'],
])('title %j shows %s', (title, text) => {
  expect(windowTitleText(title)).toBe(text);
});
