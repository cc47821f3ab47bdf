import type { Activity } from '../src/types';

export interface ActivityFixture {
  activities: Array<Partial<Omit<Activity, 'id' | 'timestamp'>> & { day?: number; at: string }>;
}
export function storedAppName(appName: string): string;
export function localToUtc(zone: string, wallMs: number): number;
export function rfc3339(utcMs: number): string;
export function materialise(fixture: ActivityFixture, where: { day: string; zone: string }): Activity[];
export function recentActivities(rows: Activity[], limit?: number): Activity[];
