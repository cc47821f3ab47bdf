import { expect, test } from 'vitest';
import {
  HIDDEN_TOOLTIP,
  hiddenTooltip,
  elementAnchor,
  infoTooltip,
  peakHoursParts,
  chartTooltipTop,
  tooltipPosition,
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
  const t = infoTooltip({ left: 100, top: 40, width: 16, bottom: 56 }, 'Some help');
  expect(t).toEqual({
    visible: true,
    x: 108,
    y: 40,
    below: 60,
    category: '',
    color: '',
    duration: '',
    type: 'info',
    infoText: 'Some help',
  });
  expect(hiddenTooltip(t)).toEqual({ ...t, visible: false });
});

test('chart tooltips anchor 8 px over the element, or 8 px under it', () => {
  expect(elementAnchor({ left: 10, top: 300, width: 20, bottom: 330 })).toEqual({ x: 20, y: 292, below: 338 });
});

// A 200 × 100 box in a 1100 × 650 window keeps 8 px from every edge.
const BOX = { width: 200, height: 100 };
const WINDOW = { width: 1100, height: 650 };
test.each([
  ['centred over the point when it fits', { x: 500, y: 300, below: 340 }, { left: 400, top: 200 }],
  ['shifted right near the left edge', { x: 30, y: 300 }, { left: 8, top: 200 }],
  ['shifted left near the right edge', { x: 1090, y: 300 }, { left: 892, top: 200 }],
  ['exactly the margin above still fits above', { x: 500, y: 108, below: 140 }, { left: 400, top: 8 }],
  ['under the element when there is no room above', { x: 500, y: 60, below: 100 }, { left: 400, top: 100 }],
  ['under the point itself without an element bottom', { x: 500, y: 60 }, { left: 400, top: 60 }],
  ['moved up from the bottom edge when neither side has room', { x: 500, y: 90, below: 600 }, { left: 400, top: 542 }],
  ['in the top-left corner when it is off both edges', { x: -50, y: -20, below: 0 }, { left: 8, top: 8 }],
])('a tooltip is %s', (_name, anchor, expected) => {
  expect(tooltipPosition(anchor, BOX, WINDOW)).toEqual(expected);
});

test('a box wider than the window starts at the left margin', () => {
  expect(tooltipPosition({ x: 300, y: 400 }, { width: 1200, height: 50 }, WINDOW)).toEqual({ left: 8, top: 350 });
});

// A chart's hover box seen through a band of the window (the dashboard's scrolled area, 100..600).
test.each([
  ['under the pointer where it fits', 300, 80, 308],
  ['moved up when the pointer is near the band bottom', 580, 80, 512],
  ['kept inside the band top', 40, 80, 108],
  ['a box taller than the band keeps its top inside', 300, 700, 108],
])('chart hover box: %s', (_, pointerY, height, top) => {
  expect(chartTooltipTop(pointerY, height, { top: 100, bottom: 600 })).toBe(top);
});
