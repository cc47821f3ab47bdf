import { describe, expect, test } from 'vitest';
import {
  aiCategoryColor,
  aiTimeColor,
  aiTitle,
  aiWeekRange,
  confidenceColor,
  confidenceText,
  contextTimeText,
  cutExtractedText,
  filterAiContexts,
  parseTopics,
} from '../../src/lib/aiResults';
import type { AIContextSummary } from '../../src/types';
import { local } from './helpers';

function ctx(id: string, times: Partial<Pick<AIContextSummary, 'period_start' | 'timestamp' | 'created_at'>>): AIContextSummary {
  return {
    category: 'Code',
    confidence: 0.9,
    detected_task: 'task',
    extracted_text: '',
    id,
    screenshot_ids: '[1]',
    sentiment: 'neutral',
    synced_to_cloud: false,
    topics: '[]',
    ...times,
  };
}

describe('context time', () => {
  test.each([
    [{ period_start: 'a', timestamp: 'b', created_at: 'c' }, 'a'],
    [{ period_start: '', timestamp: 'b', created_at: 'c' }, 'b'],
    [{ period_start: '', timestamp: '', created_at: 'c' }, 'c'],
    [{ created_at: 'c' }, 'c'],
    [{ period_start: '', timestamp: '', created_at: '' }, undefined],
    [{}, undefined],
  ])('%j → %s', (times, expected) => {
    expect(contextTimeText(times)).toBe(expected);
  });
});

describe('filters', () => {
  // Wednesday 2025-03-12: the rolling week runs from Thursday 6 to Wednesday 12.
  const wed = new Date(2025, 2, 12, 15);
  const list = [
    ctx('thu-after', { period_start: local(2025, 3, 13, 0, 0) }),
    ctx('wed-end', { period_start: local(2025, 3, 12, 23, 59, 59) }),
    ctx('sun', { period_start: local(2025, 3, 9, 12) }),
    ctx('thu-start', { period_start: local(2025, 3, 6, 0, 0) }),
    ctx('wed-before', { period_start: local(2025, 3, 5, 23, 59, 59) }),
    ctx('no-time', {}),
    ctx('bad-time', { period_start: 'soon' }),
    // SQLite's form is UTC: 2025-03-12 12:00 UTC is Wednesday in both test zones
    ctx('sqlite', { period_start: '', timestamp: '', created_at: '2025-03-12 12:00:00' }),
  ];

  test('the AI week from a Wednesday: the Thursday before through that Wednesday, ends included', () => {
    expect(filterAiContexts(list, wed, 'week').map((c) => c.context.id)).toEqual([
      'wed-end',
      'sun',
      'thu-start',
      'sqlite',
    ]);
    const { start, end } = aiWeekRange(wed);
    expect([start.getDate(), start.getHours(), start.getMinutes()]).toEqual([6, 0, 0]);
    expect([end.getDate(), end.getHours(), end.getMinutes(), end.getSeconds(), end.getMilliseconds()]).toEqual([
      12, 23, 59, 59, 999,
    ]);
  });

  test('the day list keeps the local day', () => {
    expect(filterAiContexts(list, wed, 'day').map((c) => c.context.id)).toEqual(['wed-end', 'sqlite']);
  });
});

describe('card texts', () => {
  test.each([
    ['Writing tests', 'Writing tests'],
    ['', 'No task detected'],
    [null, 'No task detected'],
    ['  {"detected_task":"Reviewing a pull request","category":"Code"}', 'Reviewing a pull request'],
    ['{"detected_task":""}', '{"detected_task":""}'],
    ['{"other":1}', '{"other":1}'],
    ['{not json', '{not json'],
    ['null', 'null'],
  ])('title of %j is %j', (task, title) => {
    expect(aiTitle(task)).toBe(title);
  });

  test.each([
    [0.8, '80%', '#22c55e'],
    [0.8500000238418579, '85%', '#22c55e'],
    [0.79, '79%', '#fbbf24'],
    [0.5, '50%', '#fbbf24'],
    [0.49, '49%', '#ef4444'],
    [null, '0%', '#ef4444'],
    [undefined, '0%', '#ef4444'],
  ])('confidence %s → %s in %s', (c, text, color) => {
    expect([confidenceText(c), confidenceColor(c)]).toEqual([text, color]);
  });

  test('the extracted text is cut after 500 characters', () => {
    expect(cutExtractedText('a'.repeat(500))).toBe('a'.repeat(500));
    expect(cutExtractedText('a'.repeat(501))).toBe(`${'a'.repeat(500)}...`);
    // characters outside the basic plane count once and are never split
    expect(cutExtractedText('😀'.repeat(501))).toBe(`${'😀'.repeat(500)}...`);
    expect(cutExtractedText('line\nbreak')).toBe('line\nbreak');
  });

  test.each([
    ['[]', []],
    ['', []],
    ['["rust","testing"]', ['rust', 'testing']],
    ['not json', []],
    ['{"a":1}', []],
  ])('topics %j', (topics, list) => {
    expect(parseTopics(topics)).toEqual(list);
  });

  test('category colours', () => {
    expect([aiTimeColor('Design'), aiCategoryColor('Design')]).toEqual(['#14b8a6', '#14b8a6']);
    expect([aiTimeColor('Email'), aiCategoryColor('Email')]).toEqual(['#64748b', '#cbd5e1']);
    expect([aiTimeColor('constructor'), aiCategoryColor('toString')]).toEqual(['#64748b', '#cbd5e1']);
  });
});
