// Pieces every card of the dashboards and views shares: the heading with its "ℹ" icon, the
// muted empty text, the hover handlers that put a whole tooltip record in place, and the table a
// chart's figures are read from without sight.

import { useEffect, type MouseEvent, type ReactNode } from 'react';
import { useApp } from '../appContext';
import { elementAnchor } from '../lib/tooltip';
import type { TooltipState } from '../types';
import { useViews } from './ctx';

// CardTitle: the upper-case heading (a heading a screen reader can jump to), and an "ℹ" icon whose
// hover shows `info`.
export function CardTitle({ children, info, extra }: { children: ReactNode; info?: string; extra?: ReactNode }) {
  const { showInfoTooltip, hideTooltip } = useViews();
  return (
    <h2 className="card-title">
      {children}
      {info !== undefined && (
        <div
          className="info-icon"
          data-info={info}
          onMouseEnter={(e) => showInfoTooltip(e.currentTarget, info)}
          onMouseLeave={hideTooltip}
        >
          ℹ
        </div>
      )}
      {extra}
    </h2>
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

// A tooltip belongs to the view it was opened over: when the view, its mode or its date changes
// (by keyboard, with the pointer resting where it was), no pointer-leave will ever come to hide it.
export function useTooltipClosesOnViewChange() {
  const { activeView, viewMode, selectedDate, hideTooltip } = useApp();
  const day = selectedDate.getTime();
  useEffect(() => hideTooltip(), [activeView, viewMode, day, hideTooltip]);
}

export interface ChartTableRow {
  key: string | number;
  // The row's heading first (an hour, a day), then its figures.
  cells: readonly string[];
}

// ChartTable: a chart's figures as a table that only assistive technology reads, one row per hour
// or day with the figures its hover box shows.
export function ChartTable({ caption, head, rows }: { caption: string; head: readonly string[]; rows: readonly ChartTableRow[] }) {
  // Hidden by a wrapping block: a table keeps its content's width whatever width it is given.
  return (
    <div className="sr-only">
      <table>
      <caption>{caption}</caption>
      <thead>
        <tr>
          {head.map((h) => (
            <th key={h} scope="col">
              {h}
            </th>
          ))}
        </tr>
      </thead>
      <tbody>
        {rows.map(({ key, cells: [heading, ...figures] }) => (
          <tr key={key}>
            <th scope="row">{heading}</th>
            {figures.map((f, i) => (
              <td key={i}>{f}</td>
            ))}
          </tr>
        ))}
      </tbody>
      </table>
    </div>
  );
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
