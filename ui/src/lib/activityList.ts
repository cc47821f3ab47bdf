// The all-activity table: search filter, page slice, footer and pager.

import type { Activity } from '../types';

export const ACTIVITY_PAGE_SIZE = 100;

// filterActivities(list, search) → all when the search is empty, else those whose app name or
// window title contains it, case ignored; loaded order kept.
export function filterActivities(list: readonly Activity[], search: string): readonly Activity[] {
  if (search === '') return list;
  const needle = search.toLowerCase();
  return list.filter(
    (a) =>
      (a.app_name ?? '').toLowerCase().includes(needle) ||
      (typeof a.window_title === 'string' && a.window_title.toLowerCase().includes(needle)),
  );
}

// pageSlice(filtered, page) → the rows of one page.
export function pageSlice<T>(filtered: readonly T[], page: number): T[] {
  return filtered.slice(page * ACTIVITY_PAGE_SIZE, page * ACTIVITY_PAGE_SIZE + ACTIVITY_PAGE_SIZE);
}

// footerText(page, count) → "Showing 201-250 of 250 activities", or null for an empty list.
export function footerText(page: number, count: number): string | null {
  if (count === 0) return null;
  const first = page * ACTIVITY_PAGE_SIZE + 1;
  const last = Math.min((page + 1) * ACTIVITY_PAGE_SIZE, count);
  return `Showing ${first}-${last} of ${count} activities`;
}

export interface PagerState {
  pages: number;
  label: string;
  firstDisabled: boolean;
  prevDisabled: boolean;
  nextDisabled: boolean;
  lastDisabled: boolean;
  // The pages the four buttons go to.
  first: number;
  prev: number;
  next: number;
  last: number;
}

// pagerState(page, count) → the pager's label ("Page 3 of 3"), button states and targets.
export function pagerState(page: number, count: number): PagerState {
  const pages = Math.ceil(count / ACTIVITY_PAGE_SIZE);
  const atStart = page === 0;
  const atEnd = page >= pages - 1;
  return {
    pages,
    label: `Page ${page + 1} of ${pages === 0 ? 1 : pages}`,
    firstDisabled: atStart,
    prevDisabled: atStart,
    nextDisabled: atEnd,
    lastDisabled: atEnd,
    first: 0,
    prev: Math.max(0, page - 1),
    next: Math.max(0, Math.min(pages - 1, page + 1)),
    last: Math.max(0, pages - 1),
  };
}

// windowTitleText(title) → the title, or "—" when it is empty or absent.
export function windowTitleText(title: string | null | undefined): string {
  return title ? title : '—';
}
