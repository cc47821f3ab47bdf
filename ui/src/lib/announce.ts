// What a screen reader is told when the page's state changes. The page shows these changes only by
// redrawing a switch, a badge or a status text, which assistive technology does not hear; the
// announcer (components/Announcer.tsx) speaks the messages this derives from two successive states.

import type { RootCells } from '../page/store';

// Failures interrupt; everything else waits for the screen reader to finish.
export type Urgency = 'polite' | 'assertive';

export interface Announcement {
  text: string;
  urgency: Urgency;
}

type Watched = Pick<
  RootCells,
  'isTracking' | 'screenshotsEnabled' | 'trackingHealth' | 'loginError' | 'headerStatus'
>;

const trackingIssue = (cells: Watched) => cells.trackingHealth?.is_healthy === false;

// The header's transient status texts that report an outcome; "Syncing..." and "Logging in..."
// are the visible progress of the person's own action and are not spoken.
function headerStatusAnnouncement(status: string): Announcement | null {
  if (status === '✓ Synced') return { text: 'Synced', urgency: 'polite' };
  if (status === '✗ Failed') return { text: 'Sync failed', urgency: 'assertive' };
  if (status.startsWith('Login failed')) return { text: status, urgency: 'assertive' };
  return null;
}

// announcementsFor(before, after) → the messages for what changed between two states, in the
// order a sighted person would notice them.
export function announcementsFor(before: Watched, after: Watched): Announcement[] {
  const out: Announcement[] = [];
  if (before.isTracking !== after.isTracking) {
    out.push({ text: after.isTracking ? 'Tracking on' : 'Tracking off', urgency: 'polite' });
  }
  if (before.screenshotsEnabled !== after.screenshotsEnabled) {
    out.push({ text: after.screenshotsEnabled ? 'Screenshots on' : 'Screenshots off', urgency: 'polite' });
  }
  if (trackingIssue(after) && !trackingIssue(before)) out.push({ text: 'Tracking issue', urgency: 'polite' });
  if (after.loginError !== null && after.loginError !== before.loginError) {
    // The overlay's visible text, warning sign included.
    out.push({ text: `⚠️ ${after.loginError}`, urgency: 'assertive' });
  }
  if (after.headerStatus !== before.headerStatus) {
    const status = headerStatusAnnouncement(after.headerStatus);
    if (status) out.push(status);
  }
  return out;
}
