// The one hover tooltip: its record, the info-icon operations and the content of each kind.

import type { TooltipState, WeekDayCategory } from '../types';

export const HIDDEN_TOOLTIP: TooltipState = { visible: false, x: 0, y: 0, category: '', color: '', duration: '' };

// infoTooltip(rect, text) → the "info" record centred over the hovered element's top edge (and
// under its bottom edge when the window has no room above).
export function infoTooltip(rect: Pick<DOMRect, 'left' | 'top' | 'width' | 'bottom'>, text: string): TooltipState {
  return {
    visible: true,
    x: rect.left + rect.width / 2,
    y: rect.top,
    below: rect.bottom + 4,
    category: '',
    color: '',
    duration: '',
    type: 'info',
    infoText: text,
  };
}

// hiddenTooltip(t) → t with visible false and every other field kept.
export function hiddenTooltip(t: TooltipState): TooltipState {
  return { ...t, visible: false };
}

// elementAnchor(rect) → the point over an element the chart tooltips use: centre, top − 8; and
// bottom + 8 for a box that has no room above.
export function elementAnchor(rect: Pick<DOMRect, 'left' | 'top' | 'width' | 'bottom'>): {
  x: number;
  y: number;
  below: number;
} {
  return { x: rect.left + rect.width / 2, y: rect.top - 8, below: rect.bottom + 8 };
}

// The gap every tooltip keeps from the window's edges.
export const TOOLTIP_MARGIN = 8;

// tooltipPosition(t, box, viewport) → the top-left corner of a tooltip box of that size: centred
// on t.x with its bottom edge on t.y, shifted sideways to stay TOOLTIP_MARGIN inside the window,
// and put with its top at t.below (t.y without it) when the window has no room above. A box
// taller or wider than the window keeps its top-left corner inside.
export function tooltipPosition(
  t: Pick<TooltipState, 'x' | 'y' | 'below'>,
  box: { width: number; height: number },
  viewport: { width: number; height: number },
): { left: number; top: number } {
  const inside = (start: number, size: number, room: number) =>
    Math.max(TOOLTIP_MARGIN, Math.min(start, room - TOOLTIP_MARGIN - size));
  const left = inside(t.x - box.width / 2, box.width, viewport.width);
  const above = t.y - box.height;
  const top = above >= TOOLTIP_MARGIN ? above : inside(t.below ?? t.y, box.height, viewport.height);
  return { left, top };
}

// chartTooltipTop(pointerY, boxHeight, visible) → the window y of the top of a chart's hover box:
// just under the pointer, moved up or down so the whole box stays TOOLTIP_MARGIN inside the part of
// the window where the chart can be seen (visible: that part's top and bottom edges).
export function chartTooltipTop(
  pointerY: number,
  boxHeight: number,
  visible: { top: number; bottom: number },
): number {
  const lowest = visible.bottom - TOOLTIP_MARGIN - boxHeight;
  return Math.max(visible.top + TOOLTIP_MARGIN, Math.min(pointerY + TOOLTIP_MARGIN, lowest));
}

// peakHoursParts(duration) → {active, idle}: the text before and after the first "|", trimmed;
// idle is "" without a "|".
export function peakHoursParts(duration: string): { active: string; idle: string } {
  const bar = duration.indexOf('|');
  if (bar < 0) return { active: duration.trim(), idle: '' };
  return { active: duration.slice(0, bar).trim(), idle: duration.slice(bar + 1).trim() };
}

export interface WeekDayContent {
  total: number;
  focus: number;
  meetings: number;
  categories: WeekDayCategory[];
}

// weekDayContent(duration) → the parsed "week-day" JSON, or null when the text is not such an
// object (the tooltip then shows the raw text).
export function weekDayContent(duration: string): WeekDayContent | null {
  let value: unknown;
  try {
    value = JSON.parse(duration);
  } catch {
    return null;
  }
  if (value === null || typeof value !== 'object' || Array.isArray(value)) return null;
  const v = value as Record<string, unknown>;
  const num = (x: unknown) => (typeof x === 'number' && Number.isFinite(x) ? x : 0);
  const categories = Array.isArray(v.categories)
    ? v.categories
        .filter((c): c is Record<string, unknown> => c !== null && typeof c === 'object')
        .map((c) => ({ category: String(c.category ?? ''), color: String(c.color ?? ''), seconds: num(c.seconds) }))
    : [];
  return { total: num(v.total), focus: num(v.focus), meetings: num(v.meetings), categories };
}

// topAppTitles(t) → the window titles a "top-app" tooltip lists (none for other kinds).
export function topAppTitles(t: TooltipState): string[] {
  return t.type === 'top-app' && Array.isArray(t.titles) ? t.titles : [];
}

export type TooltipLayout = 'focus' | 'focus-info' | 'peak-hours' | 'week-day' | 'top-app' | 'info' | 'row';

// tooltipLayout(type) → which content a record renders; every other kind, none and "timeline"
// included, is the plain row.
export function tooltipLayout(type: TooltipState['type']): TooltipLayout {
  switch (type) {
    case 'focus':
    case 'focus-info':
    case 'peak-hours':
    case 'week-day':
    case 'top-app':
    case 'info':
      return type;
    default:
      return 'row';
  }
}
