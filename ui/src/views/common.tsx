// Pieces every card of the dashboards and views shares: the heading with its "ℹ" icon, the
// muted empty text, and the hover handlers that put a whole tooltip record in place.

import type { MouseEvent, ReactNode } from 'react';
import { elementAnchor } from '../lib/tooltip';
import type { TooltipState } from '../types';
import { useViews } from './ctx';

// CardTitle: the upper-case heading, and an "ℹ" icon whose hover shows `info`.
export function CardTitle({ children, info, extra }: { children: ReactNode; info?: string; extra?: ReactNode }) {
  const { showInfoTooltip, hideTooltip } = useViews();
  return (
    <div className="card-title">
      {children}
      {info !== undefined && (
        <span
          className="info-icon"
          data-info={info}
          onMouseEnter={(e) => showInfoTooltip(e.currentTarget, info)}
          onMouseLeave={hideTooltip}
        >
          ℹ
        </span>
      )}
      {extra}
    </div>
  );
}

export function EmptyState({ children }: { children: ReactNode }) {
  return <div className="empty-state">{children}</div>;
}

type TooltipFields = Omit<TooltipState, 'visible' | 'x' | 'y'>;

// useAnchoredTooltip() → hover handlers that replace the whole record with `fields`, placed over
// the hovered element (centre, top − 8; under it when there is no room above), and hide it on
// leave.
export function useAnchoredTooltip() {
  const { setTooltip, hideTooltip } = useViews();
  return (fields: TooltipFields) => ({
    onMouseEnter: (e: MouseEvent<Element>) => {
      const { x, y, below } = elementAnchor(e.currentTarget.getBoundingClientRect());
      setTooltip({ visible: true, x, y, below, ...fields });
    },
    onMouseLeave: hideTooltip,
  });
}

// Runs a card's computation; a throw becomes the card's error text and the rest of the page
// keeps working.
export function computeOrError<T>(compute: () => T, label?: string): { value: T } | { error: true } {
  try {
    return { value: compute() };
  } catch (error) {
    if (label) console.error(label, error);
    return { error: true };
  }
}

// A circled "i" drawn as an image: no font the agent's desktop is sure to have holds the character.
export function InfoMark() {
  return (
    <svg className="info-mark" viewBox="0 0 16 16" width="1em" height="1em" aria-hidden="true">
      <circle cx="8" cy="8" r="7" fill="none" stroke="currentColor" strokeWidth="1.2" />
      <circle cx="8" cy="4.8" r="1" fill="currentColor" />
      <path d="M8 7.2v5" stroke="currentColor" strokeWidth="1.6" strokeLinecap="round" />
    </svg>
  );
}
