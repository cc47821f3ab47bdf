// Page-lifetime cells of the views that must outlive the view that shows them: the activity
// search and page (kept while the list is closed and reopened), the screenshots and AI results
// (loaded by the header before it opens their view) and the full-size screenshot.

import { useSyncExternalStore } from 'react';
import type { AIContextSummary, ScreenshotSummary } from '../types';

export interface FullSizeScreenshot {
  imageData: string;
  screenshot: ScreenshotSummary;
}

export interface ViewCells {
  activitySearch: string;
  activityPage: number;
  dayScreenshots: ScreenshotSummary[];
  deletedScreenshotCount: number;
  fullSizeScreenshot: FullSizeScreenshot | null;
  aiContexts: AIContextSummary[];
  aiContextsFetched: number;
}

const INITIAL: ViewCells = {
  activitySearch: '',
  activityPage: 0,
  dayScreenshots: [],
  deletedScreenshotCount: 0,
  fullSizeScreenshot: null,
  aiContexts: [],
  aiContextsFetched: 0,
};

let cells: ViewCells = INITIAL;
const listeners = new Set<() => void>();

export function viewCells(): ViewCells {
  return cells;
}

// setViewCells(patch) → replaces the named cells and redraws every reader.
export function setViewCells(patch: Partial<ViewCells> | ((c: ViewCells) => Partial<ViewCells>)): void {
  cells = { ...cells, ...(typeof patch === 'function' ? patch(cells) : patch) };
  listeners.forEach((l) => l());
}

function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export function useViewCells(): ViewCells {
  return useSyncExternalStore(subscribe, viewCells);
}
