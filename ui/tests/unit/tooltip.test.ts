import { expect, test } from 'vitest';
import {
  HIDDEN_TOOLTIP,
  hiddenTooltip,
  infoTooltip,
  peakHoursParts,
  tooltipLayout,
  topAppTitles,
  weekDayContent,
} from '../../src/lib/tooltip';
import type { TooltipState } from '../../src/types';

test.each([
  ['1h 0m | 5m', { active: '1h 0m', idle: '5m' }],
  ['45m', { active: '45m', idle: '' }],
  ['a | b | c', { active: 'a', idle: 'b | c' }],
  ['', { active: '', idle: '' }],
])('peak-hours %j', (text, parts) => {
  expect(peakHoursParts(text)).toEqual(parts);
});

test.each([
  [
    '{"total":3600,"focus":600,"meetings":0,"categories":[{"category":"Code","color":"#06b6d4","seconds":600}]}',
    { total: 3600, focus: 600, meetings: 0, categories: [{ category: 'Code', color: '#06b6d4', seconds: 600 }] },
  ],
  ['{"total":60}', { total: 60, focus: 0, meetings: 0, categories: [] }],
  ['1h 0m', null],
  ['42', null],
  ['[1,2]', null],
  ['null', null],
])('week-day %j', (text, content) => {
  expect(weekDayContent(text)).toEqual(content);
});

test('every show replaces the record: a row after a top-app tooltip has no titles', () => {
  const topApp = { ...HIDDEN_TOOLTIP, visible: true, type: 'top-app', titles: ['a', 'b'] };
  expect(topAppTitles(topApp)).toEqual(['a', 'b']);
  const row: TooltipState = { visible: true, x: 1, y: 2, category: 'Code', color: '#06b6d4', duration: '5m' };
  expect(topAppTitles(row)).toEqual([]);
  expect(tooltipLayout(row.type)).toBe('row');
  expect(topAppTitles({ ...HIDDEN_TOOLTIP, type: 'top-app' })).toEqual([]);
});

test.each([
  ['focus', 'focus'],
  ['focus-info', 'focus-info'],
  ['peak-hours', 'peak-hours'],
  ['week-day', 'week-day'],
  ['top-app', 'top-app'],
  ['info', 'info'],
  ['timeline', 'row'],
  [undefined, 'row'],
  ['anything', 'row'],
])('kind %s renders as %s', (type, layout) => {
  expect(tooltipLayout(type)).toBe(layout);
});

test('info icons centre over the element top; hiding keeps the fields', () => {
  const t = infoTooltip({ left: 100, top: 40, width: 16 }, 'Some help');
  expect(t).toEqual({ visible: true, x: 108, y: 40, category: '', color: '', duration: '', type: 'info', infoText: 'Some help' });
  expect(hiddenTooltip(t)).toEqual({ ...t, visible: false });
});
