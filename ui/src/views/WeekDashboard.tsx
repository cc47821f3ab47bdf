// The week dashboard: WEEKLY OVERVIEW (a click opens that day), TOP APPS beside PEAK DAYS, and
// HEATMAP beside PRODUCTIVITY. The charts read the week, or the whole loaded list when the week
// is empty.

import { useCallback, useEffect, useRef, useState, type MouseEvent } from 'react';
import {
  Area,
  CartesianGrid,
  ComposedChart,
  Line,
  ReferenceLine,
  ResponsiveContainer,
  Tooltip,
  XAxis,
  YAxis,
} from 'recharts';
import { LiveRegion, type Message } from '../components/Announcer';
import { formatDuration, hourLabel, isSameLocalDay } from '../lib/time';
import { chartTooltipTop } from '../lib/tooltip';
import {
  DAY_NAMES,
  HEATMAP_HOUR_TICKS,
  heatmap,
  heatmapColor,
  heatmapTooltip,
  overviewColumns,
  peakDays,
  productivityAverage,
  productivityPoints,
  weekDayTooltip,
  weekSource,
} from '../lib/week';
import type { ProductivityPoint } from '../types';
import { CardTitle, ChartTable, computeOrError, EmptyState, useAnchoredTooltip } from './common';
import { useViews } from './ctx';
import PeakBars from './PeakBars';
import TopAppsCard from './TopAppsCard';

const OVERVIEW_BAR_MIN_PX = 4;
const HEATMAP_DAY_LETTERS = ['Su', 'Mo', 'Tu', 'We', 'Th', 'Fr', 'Sa'];
const HOURS = Array.from({ length: 24 }, (_, hour) => hour);

function WeeklyOverview() {
  const { weekDays, setTooltip, hideTooltip, openDay } = useViews();
  const today = new Date();
  return (
    <div className="card overview-card">
      <CardTitle info="Your productivity at a glance for each day. Click a day to view details">Weekly Overview</CardTitle>
      <div className="overview-columns">
        {overviewColumns(weekDays).map(({ summary, heightPercent, parts }) => {
          const isToday = isSameLocalDay(summary.date, today);
          const onEnter = (e: MouseEvent<HTMLElement>) => {
            const r = e.currentTarget.getBoundingClientRect();
            setTooltip({
              visible: true,
              x: r.left + r.width / 2,
              y: r.bottom + 12,
              color: '#06b6d4',
              type: 'week-day',
              ...weekDayTooltip(summary),
            });
          };
          return (
            <button
              type="button"
              className={`overview-column${isToday ? ' today' : ''}`}
              key={summary.date.getTime()}
              data-day={summary.dayName}
              aria-current={isToday ? 'date' : undefined}
              onClick={() => openDay(summary.date)}
              onMouseEnter={onEnter}
              onMouseLeave={hideTooltip}
            >
              <div className="overview-area">
                <div className="overview-bar" style={{ height: `${heightPercent}%`, minHeight: OVERVIEW_BAR_MIN_PX }}>
                  {parts.map((p) => (
                    <div
                      className="overview-part"
                      key={p.category}
                      style={{ height: `${p.fraction * 100}%`, background: p.color }}
                    />
                  ))}
                </div>
              </div>
              <div className="overview-day-name">{summary.dayName}</div>
              <div className="overview-day-number">{summary.date.getDate()}</div>
              <div className="overview-total">{formatDuration(summary.totalSeconds)}</div>
            </button>
          );
        })}
      </div>
    </div>
  );
}

function PeakDaysCard({ source }: { source: Parameters<typeof peakDays>[0] }) {
  const { selectedDate } = useViews();
  const result = computeOrError(() => peakDays(source, selectedDate), 'Peak days error:');
  let body;
  if ('error' in result) body = <EmptyState>Error loading chart</EmptyState>;
  else if (result.value === null) body = <EmptyState>No activity data</EmptyState>;
  else {
    const bars = result.value.bars.map((b) => ({
      ...b,
      key: b.dayName,
      heading: `${b.dayName} ${b.dayOfMonth}`,
      label: (
        <>
          <div>{b.dayName}</div>
          <div className="peak-day-number">{b.dayOfMonth}</div>
        </>
      ),
    }));
    body = <PeakBars caption="Peak Days" period="Day" bars={bars} scale={result.value.scale} />;
  }
  return (
    <div className="card peak-card">
      <CardTitle>Peak Days</CardTitle>
      {body}
    </div>
  );
}

function HeatmapCard({ source }: { source: Parameters<typeof heatmap>[0] }) {
  const { selectedDate } = useViews();
  const hover = useAnchoredTooltip();
  const map = heatmap(source, selectedDate);
  return (
    <div className="card heatmap-card">
      <CardTitle info="Shows your activity intensity throughout the week. Darker colors = more activity">Heatmap</CardTitle>
      {map === null ? (
        <EmptyState>No activity data</EmptyState>
      ) : (
        <div className="heatmap">
          <ChartTable
            caption="Heatmap"
            head={['Day', ...HOURS.map(hourLabel)]}
            rows={map.cells.map((row, day) => ({
              key: day,
              cells: [DAY_NAMES[day], ...row.map((seconds, hour) => heatmapTooltip(day, hour, seconds).duration)],
            }))}
          />
          <div className="heatmap-row heatmap-ticks">
            <div className="heatmap-day" />
            <div className="heatmap-tick-track">
              {HEATMAP_HOUR_TICKS.map((t) => (
                <div key={t.label} className="heatmap-tick" style={{ left: `${t.position * 100}%` }}>
                  {t.label}
                </div>
              ))}
            </div>
          </div>
          {map.cells.map((row, day) => (
            <div className="heatmap-row" key={day}>
              <div className="heatmap-day">{HEATMAP_DAY_LETTERS[day]}</div>
              <div className="heatmap-cells">
                {row.map((seconds, hour) => (
                  <div
                    className="heatmap-cell"
                    key={hour}
                    style={{ background: heatmapColor(seconds, map.scale) }}
                    {...hover({ color: '#06b6d4', type: 'timeline', ...heatmapTooltip(day, hour, seconds) })}
                  />
                ))}
              </div>
            </div>
          ))}
        </div>
      )}
    </div>
  );
}

interface ChartTooltipProps {
  active?: boolean;
  label?: string | number;
  payload?: ReadonlyArray<{ dataKey?: unknown; payload?: ProductivityPoint }>;
  // Told the box's text each time it shows another day.
  onShow?: (text: string) => void;
}

// productivityText(label, point) → the hover box's text as one line.
function productivityText(label: string | number | undefined, point: ProductivityPoint | undefined): string {
  const figures = point ? `: ${point.productivity}% productive, ${point.activeHours}h active / ${point.totalHours}h total` : '';
  return `${label ?? ''}${figures}`;
}

function ProductivityHover({ active, label, payload, onShow }: ChartTooltipProps) {
  const point = payload?.find((p) => p.dataKey === 'productivity')?.payload;
  const shown = active && payload && payload.length > 0 ? productivityText(label, point) : null;
  useEffect(() => {
    if (shown !== null) onShow?.(shown);
  }, [shown, onShow]);
  if (shown === null) return null;
  return (
    <div className="productivity-hover">
      <div className="productivity-hover-label">{label}</div>
      {point && (
        <div>
          <span style={{ color: '#22d3ee' }}>{point.productivity}% productive</span>
          <br />
          <span style={{ color: '#94a3b8', fontSize: 11 }}>
            {point.activeHours}h active / {point.totalHours}h total
          </span>
        </div>
      )}
    </div>
  );
}

const AVERAGE_LABEL_ROOM_PX = 60;
// The hover box's height before it has been drawn once (two lines of text and a label).
const PRODUCTIVITY_HOVER_PX = 80;

// visibleBand(el) → the part of the window in which el can be seen: the window, cut by every
// ancestor that scrolls or clips.
function visibleBand(el: HTMLElement): { top: number; bottom: number } {
  let top = 0;
  let bottom = window.innerHeight;
  for (let node = el.parentElement; node; node = node.parentElement) {
    if (getComputedStyle(node).overflowY === 'visible') continue;
    const rect = node.getBoundingClientRect();
    top = Math.max(top, rect.top);
    bottom = Math.min(bottom, rect.bottom);
  }
  return { top, bottom };
}

// The chart library places its hover box next to the pointer within the chart's own box, which
// can reach past the window when the card sits at the edge of the scrolled dashboard; this keeps
// the box where it can be seen whole, following the pointer otherwise.
function useProductivityHoverTop() {
  const chartArea = useRef<HTMLDivElement>(null);
  const [top, setTop] = useState(0);
  const follow = (e: MouseEvent<HTMLDivElement>) => {
    const area = chartArea.current;
    if (!area) return;
    const drawn = area.querySelector<HTMLElement>('.productivity-hover');
    const height = drawn?.offsetHeight || PRODUCTIVITY_HOVER_PX;
    setTop(chartTooltipTop(e.clientY, height, visibleBand(area)) - area.getBoundingClientRect().top);
  };
  return { chartArea, top, follow };
}

// The hover box moved by the arrow keys is read out: each text it shows after a key is a new
// element in a polite live region (this engine is silent when a region's text is rewritten in
// place). The pointer's moves are not read out: a sighted person is looking at the box.
function useKeyMoveAnnouncer() {
  const byKey = useRef(false);
  const [said, setSaid] = useState<Message | null>(null);
  const onShow = useCallback((text: string) => {
    if (byKey.current) setSaid((last) => ({ id: (last?.id ?? 0) + 1, text }));
  }, []);
  const region = <LiveRegion aria-live="polite" messages={said ? [said] : []} />;
  return {
    onShow,
    region,
    onKeyDown: () => {
      byKey.current = true;
    },
    onPointerMove: () => {
      byKey.current = false;
    },
  };
}

// The chart library draws the chart in layers, SVG groups it gives a tabindex of -1 (so that the
// focus listeners React puts on them make no tab stops of them), and gives its hover box one too.
// A screen reader lists each as a focusable object without a name, and a click on a line or dot
// puts the focus on a layer. The layers are drawing only, their figures are in the hidden table:
// they are hidden from assistive technology, and a click on them focuses the chart itself, as a
// click beside them does. The hover box, an HTML block no listener makes focusable, loses its
// tabindex.
function useChartLayersOutOfReach() {
  const card = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const node = card.current;
    if (!node) return;
    const settle = () => {
      for (const layer of node.querySelectorAll('svg g[tabindex]:not([aria-hidden])')) layer.setAttribute('aria-hidden', 'true');
      for (const box of node.querySelectorAll('.recharts-tooltip-wrapper[tabindex]')) box.removeAttribute('tabindex');
    };
    settle();
    const observer = new MutationObserver(settle);
    observer.observe(node, { subtree: true, childList: true, attributeFilter: ['tabindex'] });
    return () => observer.disconnect();
  }, []);
  return card;
}

function focusChartForLayer(e: MouseEvent<HTMLDivElement>) {
  const target = e.target instanceof Element ? e.target : null;
  const chart = target?.closest('g[tabindex]')?.closest('svg');
  if (!chart) return;
  e.preventDefault();
  chart.focus();
}

function ProductivityCard({ source }: { source: Parameters<typeof productivityPoints>[0] }) {
  const { selectedDate } = useViews();
  const points = productivityPoints(source, selectedDate);
  const average = productivityAverage(points);
  const axis = { stroke: '#64748b', tick: { fill: '#94a3b8', fontSize: 10 } };
  const { chartArea, top: hoverTop, follow } = useProductivityHoverTop();
  const announcer = useKeyMoveAnnouncer();
  const card = useChartLayersOutOfReach();
  return (
    <div className="card productivity-card" ref={card} onMouseDown={focusChartForLayer}>
      <CardTitle info="Your productivity percentage over the week. Shows focus time vs total tracked time">
        Productivity
      </CardTitle>
      {source.length === 0 ? (
        <EmptyState>No activity data</EmptyState>
      ) : (
        <div
          ref={chartArea}
          onMouseMove={(e) => {
            announcer.onPointerMove();
            follow(e);
          }}
          onKeyDown={announcer.onKeyDown}
        >
          {announcer.region}
          <ChartTable
            caption={`Productivity, average ${average}%`}
            head={['Day', 'Productive', 'Active', 'Total']}
            rows={points.map((p) => ({
              key: p.label,
              cells: [p.label, `${p.productivity}%`, `${p.activeHours}h`, `${p.totalHours}h`],
            }))}
          />
        <ResponsiveContainer width="100%" height={200}>
          {/* The right margin holds the average line's label ("Avg: 100%" at most), drawn past the plot's
              right edge. */}
          <ComposedChart aria-label="Productivity chart" data={points} margin={{ top: 10, right: AVERAGE_LABEL_ROOM_PX, left: 5, bottom: 35 }}>
            <defs>
              <linearGradient id="productivityGradient" x1="0" y1="0" x2="0" y2="1">
                <stop offset="5%" stopColor="#22d3ee" stopOpacity={0.3} />
                <stop offset="95%" stopColor="#22d3ee" stopOpacity={0} />
              </linearGradient>
            </defs>
            <CartesianGrid strokeDasharray="3 3" stroke="#334155" strokeOpacity={0.3} />
            <XAxis
              dataKey="label"
              interval={0}
              angle={-45}
              textAnchor="end"
              height={35}
              stroke={axis.stroke}
              tick={axis.tick}
            />
            <YAxis
              domain={[0, 100]}
              ticks={[0, 25, 50, 75, 100]}
              tickFormatter={(v: number) => `${v}%`}
              width={40}
              stroke={axis.stroke}
              tick={axis.tick}
            />
            {/* Without the slide between points, so the box is never seen (or measured) on its way
                from a place outside the window. */}
            <Tooltip content={<ProductivityHover onShow={announcer.onShow} />} isAnimationActive={false} position={{ y: hoverTop }} />
            <Area
              type="monotone"
              dataKey="productivity"
              stroke="none"
              fill="url(#productivityGradient)"
              tooltipType="none"
              isAnimationActive={false}
            />
            <Line
              type="monotone"
              dataKey="productivity"
              stroke="#22d3ee"
              strokeWidth={2}
              dot={{ r: 3, fill: '#22d3ee' }}
              activeDot={{ r: 5, fill: '#22d3ee', stroke: '#0f172a', strokeWidth: 2 }}
              isAnimationActive={false}
            />
            <ReferenceLine
              y={average}
              stroke="#a78bfa"
              strokeDasharray="5 5"
              strokeOpacity={0.7}
              label={{ value: `Avg: ${average}%`, position: 'right', fill: '#a78bfa', fontSize: 10 }}
            />
          </ComposedChart>
        </ResponsiveContainer>
        </div>
      )}
    </div>
  );
}

export default function WeekDashboard() {
  const { periodActivities, loadedActivities } = useViews();
  const source = weekSource(periodActivities, loadedActivities);
  return (
    <div className="dashboard week-dashboard">
      <WeeklyOverview />
      <div className="card-pair">
        <TopAppsCard source={source} />
        <PeakDaysCard source={source} />
      </div>
      <div className="card-pair">
        <HeatmapCard source={source} />
        <ProductivityCard source={source} />
      </div>
    </div>
  );
}
