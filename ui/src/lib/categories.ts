// The page's own categories: tables, matching rules, the lock-screen test and the per-app
// override store. The native side's stored `category` is never read.

import type { Activity, CategoryResult } from '../types';

export interface AppCategory {
  name: string;
  color: string;
  appNames: string[];
  windowKeywords: string[];
}

export interface BrowserCategory {
  name: string;
  color: string;
  windowKeywords: string[];
}

// Order decides ties.
export const APP_CATEGORIES: readonly AppCategory[] = [
  {
    name: 'Code',
    color: '#06b6d4',
    appNames: ['cursor', 'vscode', 'code', 'xcode', 'android studio', 'intellij', 'terminal', 'iterm', 'warp'],
    windowKeywords: ['.ts', '.tsx', '.js', '.py', '.rs', '.go', 'github.com', 'localhost'],
  },
  {
    name: 'Meetings',
    color: '#8b5cf6',
    appNames: ['zoom', 'meet', 'teams'],
    windowKeywords: ['slack huddle', 'discord call', 'meeting', 'call with'],
  },
  {
    name: 'Design',
    color: '#d946ef',
    appNames: ['figma', 'sketch', 'adobe', 'photoshop', 'illustrator', 'canva'],
    windowKeywords: [],
  },
  {
    name: 'Documentation',
    color: '#f59e0b',
    appNames: ['notion', 'obsidian', 'roam', 'word', 'docs', 'pages'],
    windowKeywords: ['notion', 'google docs', 'confluence'],
  },
  {
    name: 'Email',
    color: '#14b8a6',
    appNames: ['mail', 'outlook', 'superhuman', 'spark'],
    windowKeywords: ['gmail', 'inbox'],
  },
  {
    name: 'Communication',
    color: '#8b5cf6',
    appNames: ['slack', 'discord', 'teams', 'messages', 'telegram', 'whatsapp'],
    windowKeywords: [],
  },
  {
    name: 'Task Management',
    color: '#10b981',
    appNames: ['linear', 'jira', 'asana', 'todoist', 'things', 'clickup', 'airtable'],
    windowKeywords: ['trello'],
  },
  {
    name: 'Entertainment',
    color: '#ec4899',
    appNames: [
      'battle.net',
      'battlenet',
      'blizzard',
      'steam',
      'epic',
      'riot',
      'league of legends',
      'valorant',
      'overwatch',
      'heroes of the storm',
    ],
    windowKeywords: ['battle.net', 'blizzard', 'steam', 'heroes of the storm'],
  },
  {
    name: 'Productivity',
    color: '#84cc16',
    appNames: ['calendar', 'fantastical', 'notes'],
    windowKeywords: ['calendar', 'google calendar'],
  },
  {
    name: 'System',
    color: '#94a3b8',
    appNames: ['finder', 'system', 'settings', 'activity monitor'],
    windowKeywords: [],
  },
];

export const BROWSER_APPS: readonly string[] = ['chrome', 'safari', 'firefox', 'arc', 'brave', 'edge'];

export const BROWSER_CATEGORIES: readonly BrowserCategory[] = [
  {
    name: 'Entertainment',
    color: '#ec4899',
    windowKeywords: ['youtube', 'netflix', 'twitch', 'spotify', 'music', 'video'],
  },
  {
    name: 'Social Media',
    color: '#a855f7',
    windowKeywords: ['twitter', 'linkedin', 'facebook', 'instagram', 'reddit', 'x.com'],
  },
  {
    name: 'Research',
    color: '#22d3ee',
    windowKeywords: ['stackoverflow', 'documentation', 'tutorial', 'course', 'learn'],
  },
];

export const BROWSING_CATEGORY: CategoryResult = { category: 'Browsing', color: '#3b82f6' };
export const OTHER_CATEGORY: CategoryResult = { category: 'Other', color: '#78716c' };
export const MEETINGS_CATEGORY: CategoryResult = { category: 'Meetings', color: '#8b5cf6' };

export const LOCK_SCREEN_APPS: readonly string[] = ['loginwindow', 'screensaverengine'];

// The 14 names offered by the category picker, each once at its first place.
export const CATEGORY_CHOICES: readonly string[] = Array.from(
  new Set([
    ...APP_CATEGORIES.map((c) => c.name),
    ...BROWSER_CATEGORIES.map((c) => c.name),
    BROWSING_CATEGORY.category,
    OTHER_CATEGORY.category,
  ]),
);

// Lower-cased app name → category name. A Map, so names such as "constructor" never meet
// inherited members.
export type CategoryOverrides = ReadonlyMap<string, string>;

function containsAny(text: string, words: readonly string[]): boolean {
  return words.some((w) => text.includes(w));
}

// isLockScreenApp(appName) → true when the lower-cased name contains "loginwindow" or
// "screensaverengine".
export function isLockScreenApp(appName: string | null | undefined): boolean {
  return containsAny((appName ?? '').toLowerCase(), LOCK_SCREEN_APPS);
}

// categorizeActivity(appName, windowTitle?, overrides?) → {category, color}: override (whole
// lower-cased name), then browser titles, then the app table, then "Other".
export function categorizeActivity(
  appName: string | null | undefined,
  windowTitle?: string | null,
  overrides?: CategoryOverrides | null,
): CategoryResult {
  const a = (appName ?? '').toLowerCase();
  const t = (windowTitle ?? '').toLowerCase();

  const chosen = overrides?.get(a);
  if (chosen !== undefined) {
    const row = APP_CATEGORIES.find((c) => c.name === chosen) ?? BROWSER_CATEGORIES.find((c) => c.name === chosen);
    return { category: chosen, color: row ? row.color : OTHER_CATEGORY.color };
  }

  if (containsAny(a, BROWSER_APPS)) {
    const row = BROWSER_CATEGORIES.find((c) => containsAny(t, c.windowKeywords));
    return row ? { category: row.name, color: row.color } : { ...BROWSING_CATEGORY };
  }

  const row = APP_CATEGORIES.find((c) => containsAny(a, c.appNames) || containsAny(t, c.windowKeywords));
  return row ? { category: row.name, color: row.color } : { ...OTHER_CATEGORY };
}

// categorizeWithMeetings(activity, overrides?) → "Meetings" for a meeting-flagged activity
// (before any override), else categorizeActivity of its app name and title.
export function categorizeWithMeetings(
  activity: Pick<Activity, 'app_name' | 'window_title' | 'is_meeting'>,
  overrides?: CategoryOverrides | null,
): CategoryResult {
  if (activity.is_meeting === true) return { ...MEETINGS_CATEGORY };
  return categorizeActivity(activity.app_name, activity.window_title, overrides);
}

// ---- Override store: one JSON object in the page's local storage ----

export const CATEGORY_OVERRIDES_KEY = 'categoryOverrides';

// parseCategoryOverrides(text, report = console.error) → Map. Absent text gives an empty map.
// Text that is not a JSON object gives an empty map and one "Failed to load category
// overrides:" report; members whose value is not a string are skipped.
export function parseCategoryOverrides(
  text: string | null | undefined,
  report: (...args: unknown[]) => void = console.error,
): Map<string, string> {
  const map = new Map<string, string>();
  if (text === null || text === undefined) return map;
  let value: unknown;
  try {
    value = JSON.parse(text);
    if (value === null || typeof value !== 'object' || Array.isArray(value)) {
      throw new TypeError('stored overrides are not a JSON object');
    }
  } catch (error) {
    report('Failed to load category overrides:', error);
    return map;
  }
  for (const [app, category] of Object.entries(value as Record<string, unknown>)) {
    if (typeof category === 'string') map.set(app, category);
  }
  return map;
}

// serializeCategoryOverrides(map) → the whole map as one JSON object text.
export function serializeCategoryOverrides(overrides: CategoryOverrides): string {
  // fromEntries defines own members, so a key such as "__proto__" stays an ordinary member.
  return JSON.stringify(Object.fromEntries(overrides));
}

// withCategoryOverride(map, appName, category) → a copy with the lower-cased app name mapped.
export function withCategoryOverride(
  overrides: CategoryOverrides,
  appName: string,
  category: string,
): Map<string, string> {
  const copy = new Map(overrides);
  copy.set(appName.toLowerCase(), category);
  return copy;
}

// loadCategoryOverrides(storage, report?) → the stored map (see parseCategoryOverrides).
export function loadCategoryOverrides(
  storage: Pick<Storage, 'getItem'>,
  report?: (...args: unknown[]) => void,
): Map<string, string> {
  return parseCategoryOverrides(storage.getItem(CATEGORY_OVERRIDES_KEY), report);
}

// storeCategoryOverrides(storage, map) → writes the whole map under "categoryOverrides".
export function storeCategoryOverrides(storage: Pick<Storage, 'setItem'>, overrides: CategoryOverrides): void {
  storage.setItem(CATEGORY_OVERRIDES_KEY, serializeCategoryOverrides(overrides));
}
