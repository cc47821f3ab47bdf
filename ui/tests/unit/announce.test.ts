import { describe, expect, test } from 'vitest';
import { announcementsFor } from '../../src/lib/announce';
import { initialRootCells } from '../../src/page/store';
import type { TrackingHealth } from '../../src/types';

const health = (is_healthy: boolean): TrackingHealth => ({
  is_healthy,
  is_tracking: is_healthy,
  last_heartbeat: '2025-03-04T14:00:00+00:00',
  seconds_since_heartbeat: is_healthy ? 1 : 3600,
  status: is_healthy ? 'healthy' : 'stopped',
});

const base = { ...initialRootCells(new Date(0)), isTracking: true, screenshotsEnabled: true, trackingHealth: health(true) };

describe('what a change of the page says', () => {
  test.each([
    { change: 'nothing', after: {}, said: [] },
    { change: 'tracking off', after: { isTracking: false }, said: [['Tracking off', 'polite']] },
    { change: 'screenshots off', after: { screenshotsEnabled: false }, said: [['Screenshots off', 'polite']] },
    {
      change: 'sign-out switches both off at once, both are said',
      after: { isTracking: false, screenshotsEnabled: false },
      said: [
        ['Tracking off', 'polite'],
        ['Screenshots off', 'polite'],
      ],
    },
    { change: 'an unhealthy answer shows the badge', after: { trackingHealth: health(false) }, said: [['Tracking issue', 'polite']] },
    { change: 'a first answer that is unhealthy', before: { trackingHealth: null }, after: { trackingHealth: health(false) }, said: [['Tracking issue', 'polite']] },
    { change: 'another unhealthy answer while the badge shows', before: { trackingHealth: health(false) }, after: { trackingHealth: health(false) }, said: [] },
    { change: 'the badge goes', before: { trackingHealth: health(false) }, after: { trackingHealth: health(true) }, said: [] },
    {
      change: 'the overlay shows a sign-in failure',
      after: { loginError: 'Login failed. Please check your credentials.' },
      said: [['⚠️ Login failed. Please check your credentials.', 'assertive']],
    },
    { change: 'the failure is cleared for the next try', before: { loginError: 'x' }, after: { loginError: null }, said: [] },
    { change: 'sync starts', after: { headerStatus: 'Syncing...' }, said: [] },
    { change: 'sync ends', before: { headerStatus: 'Syncing...' }, after: { headerStatus: '✓ Synced' }, said: [['Synced', 'polite']] },
    { change: 'sync fails', before: { headerStatus: 'Syncing...' }, after: { headerStatus: '✗ Failed' }, said: [['Sync failed', 'assertive']] },
    { change: 'the status clears', before: { headerStatus: '✓ Synced' }, after: { headerStatus: '' }, said: [] },
    { change: 'demo mode refuses a sync', after: { headerStatus: 'Demo mode - sync disabled' }, said: [] },
    {
      change: 'the header form fails',
      before: { headerStatus: 'Logging in...' },
      after: { headerStatus: 'Login failed: Network error' },
      said: [['Login failed: Network error', 'assertive']],
    },
  ])('$change', ({ before = {}, after, said }) => {
    const from = { ...base, ...before };
    expect(announcementsFor(from, { ...from, ...after }).map((a) => [a.text, a.urgency])).toEqual(said);
  });
});
