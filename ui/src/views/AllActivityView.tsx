// Every loaded activity, all dates, in a searchable table of 100 rows a page; the one place where
// the person picks an app's category.

import { CATEGORY_CHOICES, categorizeWithMeetings } from '../lib/categories';
import { filterActivities, footerText, pageSlice, pagerState, windowTitleText } from '../lib/activityList';
import { totalTime } from '../lib/stats';
import { formatDuration, formatRowTime, parseInstant } from '../lib/time';
import { useViews } from './ctx';
import { setViewCells, useViewCells } from '../page/store';

export default function AllActivityView() {
  const { loadedActivities, categoryOverrides, setCategoryOverride } = useViews();
  const { activitySearch, activityPage } = useViewCells();
  const filtered = filterActivities(loadedActivities, activitySearch);
  const rows = pageSlice(filtered, activityPage);
  const pager = pagerState(activityPage, filtered.length);
  const footer = footerText(activityPage, filtered.length);
  const setPage = (page: number) => setViewCells({ activityPage: page });

  return (
    <div className="card all-activity-view">
      <div className="view-header">
        <div className="card-title">All Activity</div>
        <input
          className="activity-search"
          type="text"
          placeholder="Search activities..."
          value={activitySearch}
          onChange={(e) => setViewCells({ activitySearch: e.target.value, activityPage: 0 })}
        />
      </div>
      <div className="activity-table">
        <div className="activity-row activity-head">
          <span>Time</span>
          <span>App</span>
          <span>Window Title</span>
          <span>Duration</span>
          <span>Category</span>
        </div>
        <div className="activity-body">
          {rows.map((a, i) => {
            const { category, color } = categorizeWithMeetings(a, categoryOverrides);
            const instant = parseInstant(a.timestamp);
            const title = windowTitleText(a.window_title);
            return (
              <div className="activity-row" key={`${a.id ?? 'x'}:${i}`} data-app={a.app_name}>
                <span className="activity-time">{instant ? formatRowTime(instant) : ''}</span>
                <span className="activity-app">
                  <span className="activity-square" style={{ background: color }} />
                  <span className="activity-app-name" dir="auto">
                    {a.app_name}
                  </span>
                </span>
                <span className="activity-title" dir="auto" title={title}>
                  {title}
                </span>
                <span className="activity-duration">{formatDuration(totalTime(a))}</span>
                <span>
                  <select
                    className="category-select"
                    value={category}
                    style={{ borderColor: color }}
                    onChange={(e) => setCategoryOverride(a.app_name, e.target.value)}
                  >
                    {CATEGORY_CHOICES.map((c) => (
                      <option key={c} value={c}>
                        {c}
                      </option>
                    ))}
                  </select>
                </span>
              </div>
            );
          })}
        </div>
      </div>
      <div className="activity-footer">
        <span className="activity-count">{footer ?? 'No activities'}</span>
        <span className="pager">
          <button type="button" disabled={pager.firstDisabled} onClick={() => setPage(pager.first)}>
            ««
          </button>
          <button type="button" disabled={pager.prevDisabled} onClick={() => setPage(pager.prev)}>
            ‹
          </button>
          <span className="pager-label">{pager.label}</span>
          <button type="button" disabled={pager.nextDisabled} onClick={() => setPage(pager.next)}>
            ›
          </button>
          <button type="button" disabled={pager.lastDisabled} onClick={() => setPage(pager.last)}>
            »»
          </button>
        </span>
      </div>
    </div>
  );
}
