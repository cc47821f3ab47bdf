import { describe, expect, test, vi } from 'vitest';
import {
  CATEGORY_CHOICES,
  categorizeActivity,
  categorizeWithMeetings,
  isLockScreenApp,
  parseCategoryOverrides,
  serializeCategoryOverrides,
  withCategoryOverride,
} from '../../src/lib/categories';

describe('categorizeActivity', () => {
  test.each([
    // browsers look at the title only, through their own table
    ['Google Chrome', 'Funny cats - YouTube', 'Entertainment', '#ec4899'],
    ['Google Chrome', 'Inbox (3) - me@example.com - Gmail', 'Browsing', '#3b82f6'],
    ['Google Chrome', 'main.ts - github.com', 'Browsing', '#3b82f6'],
    ['Firefox', 'Home / X - x.com', 'Social Media', '#a855f7'],
    ['Firefox', 'someone on twitter.com', 'Social Media', '#a855f7'],
    ['Firefox', 'music video on x.com', 'Entertainment', '#ec4899'],
    ['Safari', 'How to learn Rust', 'Research', '#22d3ee'],
    ['Archive Utility', '', 'Browsing', '#3b82f6'],
    ['Microsoft Edge', null, 'Browsing', '#3b82f6'],
    // the app table, in order
    ['Microsoft Teams', 'Chat', 'Meetings', '#8b5cf6'],
    ['Slack', 'general', 'Communication', '#8b5cf6'],
    ['Slack', 'Slack Huddle with Ana', 'Meetings', '#8b5cf6'],
    ['Notes', 'Meeting notes', 'Meetings', '#8b5cf6'],
    ['Notes', 'Groceries', 'Productivity', '#84cc16'],
    ['Xcode', 'Project', 'Code', '#06b6d4'],
    ['Visual Studio Code', 'README', 'Code', '#06b6d4'],
    ['gnome-terminal', 'bash', 'Code', '#06b6d4'],
    ['TextEdit', 'app.js', 'Code', '#06b6d4'],
    ['Preview', 'localhost:3000', 'Code', '#06b6d4'],
    ['Figma', 'Design file', 'Design', '#d946ef'],
    ['Obsidian', 'Vault', 'Documentation', '#f59e0b'],
    ['Mail', 'Inbox', 'Email', '#14b8a6'],
    ['Linear', 'Issues', 'Task Management', '#10b981'],
    ['Battle.net', '', 'Entertainment', '#ec4899'],
    ['Finder', 'Documents', 'System', '#94a3b8'],
    ['', 'Confluence page', 'Documentation', '#f59e0b'],
    ['', '', 'Other', '#78716c'],
    ['Unknown Tool', undefined, 'Other', '#78716c'],
  ])('%s / %j → %s', (app, title, category, color) => {
    expect(categorizeActivity(app, title)).toEqual({ category, color });
  });

  test.each([
    [{ slack: 'Design' }, 'Slack', '', 'Design', '#d946ef'],
    [{ slack: 'Social Media' }, 'Slack', '', 'Social Media', '#a855f7'],
    [{ slack: 'Entertainment' }, 'Slack', '', 'Entertainment', '#ec4899'],
    [{ slack: 'Browsing' }, 'Slack', '', 'Browsing', '#78716c'],
    [{ slack: 'Other' }, 'Slack', '', 'Other', '#78716c'],
    [{ slack: 'Made Up' }, 'SLACK', '', 'Made Up', '#78716c'],
    // whole-name match only: an override of "code" leaves Xcode alone
    [{ code: 'Design' }, 'Xcode', '', 'Code', '#06b6d4'],
    [{ code: 'Design' }, 'Code', '', 'Design', '#d946ef'],
    // names that are members of every plain object
    [{ constructor: 'Design' }, 'constructor', '', 'Design', '#d946ef'],
    [{}, 'constructor', '', 'Other', '#78716c'],
    [{}, 'toString', '', 'Other', '#78716c'],
    [{}, '__proto__', '', 'Other', '#78716c'],
  ])('overrides %j: %s → %s', (stored, app, title, category, color) => {
    const overrides = new Map(Object.entries(stored));
    expect(categorizeActivity(app, title, overrides)).toEqual({ category, color });
  });

  test('a meeting-flagged activity stays "Meetings" over any override', () => {
    const overrides = new Map([['slack', 'Design']]);
    expect(categorizeWithMeetings({ app_name: 'Slack', window_title: 'x', is_meeting: true }, overrides)).toEqual({
      category: 'Meetings',
      color: '#8b5cf6',
    });
    expect(categorizeWithMeetings({ app_name: 'Slack', window_title: 'x', is_meeting: false }, overrides)).toEqual({
      category: 'Design',
      color: '#d946ef',
    });
  });
});

test.each([
  ['loginwindow', true],
  ['LoginWindow', true],
  ['ScreenSaverEngine', true],
  ['my-screensaverengine-helper', true],
  ['Screen Saver', false],
  ['', false],
])('isLockScreenApp(%j) is %s', (app, expected) => {
  expect(isLockScreenApp(app)).toBe(expected);
});

test('the picker offers the 14 names in table order', () => {
  expect(CATEGORY_CHOICES).toEqual([
    'Code',
    'Meetings',
    'Design',
    'Documentation',
    'Email',
    'Communication',
    'Task Management',
    'Entertainment',
    'Productivity',
    'System',
    'Social Media',
    'Research',
    'Browsing',
    'Other',
  ]);
});

describe('override store', () => {
  test.each([
    ['{"slack":"Design","code":"Email"}', [['slack', 'Design'], ['code', 'Email']], false],
    ['{"slack":"Design","bad":3,"worse":null,"nested":{"a":"b"}}', [['slack', 'Design']], false],
    ['{"constructor":"Design","__proto__":"Email"}', [['constructor', 'Design'], ['__proto__', 'Email']], false],
    ['{}', [], false],
    ['null', [], true],
    ['[["slack","Design"]]', [], true],
    ['42', [], true],
    ['"text"', [], true],
    ['{not json', [], true],
  ])('stored %s', (text, entries, reported) => {
    const report = vi.fn();
    const map = parseCategoryOverrides(text, report);
    expect([...map.entries()]).toEqual(entries);
    expect(report.mock.calls.length).toBe(reported ? 1 : 0);
    if (reported) expect(report.mock.calls[0][0]).toBe('Failed to load category overrides:');
  });

  test('nothing stored is an empty map without a report', () => {
    const report = vi.fn();
    expect(parseCategoryOverrides(null, report).size).toBe(0);
    expect(report).not.toHaveBeenCalled();
  });

  test('an override is stored lower-cased and the whole map is written back as one object', () => {
    const before = parseCategoryOverrides('{"code":"Email"}');
    const after = withCategoryOverride(before, 'Slack', 'Design');
    expect(before.has('slack')).toBe(false);
    const replaced = withCategoryOverride(after, 'CODE', 'Design');
    const text = serializeCategoryOverrides(replaced);
    expect(JSON.parse(text)).toEqual({ code: 'Design', slack: 'Design' });
    expect([...parseCategoryOverrides(serializeCategoryOverrides(new Map([['__proto__', 'Design']])))]).toEqual([
      ['__proto__', 'Design'],
    ]);
  });
});
