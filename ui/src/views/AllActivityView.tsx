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
        <h2 className="card-title">All Activity</h2>
        <input
          className="activity-search"
          type="text"
          aria-label="Search activities"
          placeholder="Search activities..."
          value={activitySearch}
          onChange={(e) => setViewCells({ activitySearch: e.target.value, activityPage: 0 })}
        />
      </div>
      <div className="activity-table">
        <div className="activity-row activity-head">
          <div>Time</div>
          <div>App</div>
          <div>Window Title</div>
          <div>Duration</div>
          <div>Category</div>
        </div>
        <div className="activity-body">
          {rows.map((a, i) => {
            const { category, color } = categorizeWithMeetings(a, categoryOverrides);
            const instant = parseInstant(a.timestamp);
            const title = windowTitleText(a.window_title);
            return (
              <div className="activity-row" key={`${a.id ?? 'x'}:${i}`} data-app={a.app_name}>
                <div className="activity-time">{instant ? formatRowTime(instant) : ''}</div>
                <div className="activity-app">
                  <span className="activity-square" style={{ background: color }} />
                  <div className="activity-app-name" dir="auto">
                    {a.app_name}
                  </div>
                </div>
                <div className="activity-title" dir="auto" title={title}>
                  {title}
                </div>
                <div className="activity-duration">{formatDuration(totalTime(a))}</div>
                <div>
                  <select
                    className="category-select"
                    aria-label={`Category for ${a.app_name}`}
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
                </div>
              </div>
            );
          })}
        </div>
      </div>
      <div className="activity-footer">
        <div className="activity-count">{footer ?? 'No activities'}</div>
        <div className="pager">
          <button type="button" aria-label="First page" disabled={pager.firstDisabled} onClick={() => setPage(pager.first)}>
            ««
          </button>
          <button type="button" aria-label="Previous page" disabled={pager.prevDisabled} onClick={() => setPage(pager.prev)}>
            ‹
          </button>
          <div className="pager-label">{pager.label}</div>
          <button type="button" aria-label="Next page" disabled={pager.nextDisabled} onClick={() => setPage(pager.next)}>
            ›
          </button>
          <button type="button" aria-label="Last page" disabled={pager.lastDisabled} onClick={() => setPage(pager.last)}>
            »»
          </button>
        </div>
      </div>
    </div>
  );
}
