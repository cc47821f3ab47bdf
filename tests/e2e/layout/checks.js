// The checks the layout test runs in every state: each answers a list of faults (empty when the
// state is sound), described so that a person can find the element.
import { Origin } from 'selenium-webdriver';
import { run } from './world.js';

// Read in the page. For each visible control (button, link, input, select, textarea) and each
// bit of visible text inside `scope`, follows the element's ancestors the way the engine clips:
// an ancestor that scrolls on an axis makes the element reachable on that axis as long as the
// ancestor's own box is; an ancestor that hides overflow must hold it whole; the window must hold
// what is left, except that the document may scroll vertically (never sideways). Text cut on the x
// axis by a box that ends it with an ellipsis is not a fault. Also answers the form controls that
// lie in the window, with their colours and boxes, for the contrast check.
const INSPECT = String.raw`
const [scopeSelector, exceptions] = arguments;
const scope = document.querySelector(scopeSelector);
if (!scope) return { missing: scopeSelector };
const W = window.innerWidth, H = window.innerHeight;
const docEl = document.scrollingElement || document.documentElement;
const docScrollsY = docEl.scrollHeight > H + 1 && getComputedStyle(docEl).overflowY !== 'hidden';
const name = (e) => {
  if (!e || e.nodeType !== 1) return '?';
  const cls = typeof e.className === 'string' && e.className ? '.' + e.className.trim().split(/\s+/).join('.') : '';
  const text = (e.innerText ?? e.textContent ?? '').replace(/\s+/g, ' ').trim().slice(0, 40);
  return e.tagName.toLowerCase() + cls + (text ? ' "' + text + '"' : '');
};
const shown = (e) => {
  for (let a = e; a && a.nodeType === 1; a = a.parentElement) {
    const s = getComputedStyle(a);
    if (s.display === 'none' || Number(s.opacity) === 0) return false;
    if (a === e && s.visibility !== 'visible') return false;
  }
  return e.getClientRects().length > 0;
};
const excepted = (e) => exceptions.find((x) => e.closest(x.selector));
const scrolls = (v) => v === 'auto' || v === 'scroll' || v === 'overlay';
const clips = (v) => v === 'hidden' || v === 'clip';
// Where a box lies after the ancestors of 'from' (an element) have had their say: null when whole,
// else the fault's text.
// A control's own overflow never hides the control; text is clipped by the element holding it.
function clippedBy(from, rect, isText) {
  let r = { left: rect.left, right: rect.right, top: rect.top, bottom: rect.bottom };
  for (let a = from; a && a.nodeType === 1; a = a.parentElement) {
    const s = getComputedStyle(a);
    if (a !== from || isText) {
      const box = a.getBoundingClientRect();
      const isSvgRoot = a.tagName.toLowerCase() === 'svg';
      for (const [axis, lo, hi] of [['X', 'left', 'right'], ['Y', 'top', 'bottom']]) {
        const ov = isSvgRoot && s['overflow' + axis] === 'visible' ? 'visible' : s['overflow' + axis];
        if (a === docEl || a === document.body) continue;
        if (scrolls(ov) && (axis === 'X' ? a.scrollWidth > a.clientWidth : a.scrollHeight > a.clientHeight)) {
          r[lo] = Math.max(r[lo], box[lo]);
          r[hi] = Math.min(r[hi], box[hi]);
          if (r[hi] < r[lo]) { r[lo] = box[lo]; r[hi] = box[lo]; }
        } else if (clips(ov) || (scrolls(ov) && a !== from)) {
          if (r[lo] < box[lo] - 1 || r[hi] > box[hi] + 1) {
            if (axis === 'X' && isText && s.textOverflow === 'ellipsis') {
              // What shows of the text is what the box shows, ended by the ellipsis.
              r[lo] = Math.max(r[lo], box[lo]);
              r[hi] = Math.min(r[hi], box[hi]);
              continue;
            }
            return 'cut by ' + name(a) + ' on ' + axis.toLowerCase() + ' (' + Math.round(r[lo]) + '..' + Math.round(r[hi]) + ' in ' + Math.round(box[lo]) + '..' + Math.round(box[hi]) + ')';
          }
        }
      }
    }
    if (s.position === 'fixed') break;
  }
  if (r.left < -1 || r.right > W + 1) return 'outside the window on x (' + Math.round(r.left) + '..' + Math.round(r.right) + ' of ' + W + ')';
  if (!docScrollsY && (r.top < -1 || r.bottom > H + 1)) return 'outside the window on y (' + Math.round(r.top) + '..' + Math.round(r.bottom) + ' of ' + H + ')';
  return null;
}
const faults = [];
if (docEl.scrollWidth > W + 1) faults.push({ key: 'sideways', text: 'the page scrolls sideways: ' + docEl.scrollWidth + ' px in ' + W });
for (const e of scope.querySelectorAll('button, a[href], input:not([type=hidden]), select, textarea')) {
  if (!shown(e) || excepted(e)) continue;
  const why = clippedBy(e, e.getBoundingClientRect(), false);
  if (why) faults.push({ key: 'control ' + name(e) + why.replace(/ "[^"]*"/g, '').split(' (')[0], text: 'control ' + name(e) + ' ' + why });
}
const walker = document.createTreeWalker(scope, NodeFilter.SHOW_TEXT, {
  acceptNode: (n) => (n.textContent.trim() ? NodeFilter.FILTER_ACCEPT : NodeFilter.FILTER_REJECT),
});
const range = document.createRange();
for (let n = walker.nextNode(); n; n = walker.nextNode()) {
  const owner = n.parentElement;
  // Text for assistive technology only (.sr-only) is cut to nothing on purpose.
  if (!owner || !shown(owner) || excepted(owner) || owner.closest('option, script, style, .sr-only')) continue;
  const inSvg = owner.namespaceURI === 'http://www.w3.org/2000/svg';
  const rects = inSvg ? [owner.getBoundingClientRect()] : (range.selectNodeContents(n), [...range.getClientRects()]);
  for (const rect of rects) {
    if (rect.width < 1 || rect.height < 1) continue;
    const why = clippedBy(owner, rect, true);
    if (why) {
      const where = name(owner).split(' ')[0];
      faults.push({ key: 'text in ' + where + ' ' + why.replace(/ "[^"]*"/g, '').split(' (')[0], text: 'text "' + n.textContent.trim().slice(0, 40) + '" in ' + where + ' ' + why });
      break;
    }
  }
}
const controls = [];
for (const e of scope.querySelectorAll('input:not([type=hidden]):not([type=checkbox]):not([type=radio]), select, textarea')) {
  if (!shown(e) || e.disabled) continue;
  const r = e.getBoundingClientRect();
  if (r.left < 0 || r.top < 0 || r.right > W || r.bottom > H || r.width < 8 || r.height < 8) continue;
  const s = getComputedStyle(e);
  const px = (v) => parseFloat(v) || 0;
  controls.push({
    name: name(e),
    box: { left: r.left, top: r.top, right: r.right, bottom: r.bottom },
    border: [px(s.borderTopWidth), px(s.borderRightWidth), px(s.borderBottomWidth), px(s.borderLeftWidth)],
    padding: [px(s.paddingTop), px(s.paddingRight), px(s.paddingBottom), px(s.paddingLeft)],
    color: s.color,
  });
}
return { faults, controls, viewport: [W, H] };`;

// Layout faults of the state (one line per kind of fault and place, with how often it was seen),
// and the form controls to check on the screen.
export async function inspect(session, scope, exceptions) {
  const found = await session.executeScript(INSPECT, scope, exceptions);
  if (found.missing) return { faults: [`nothing matches ${found.missing}`], controls: [] };
  return { faults: summarise(found.faults), controls: found.controls };
}

// One line per key: the first fault's text, and how many more had that key.
function summarise(faults) {
  const seen = new Map();
  for (const f of faults) {
    const first = seen.get(f.key);
    if (first) first.more++;
    else seen.set(f.key, { text: f.text, more: 0 });
  }
  return [...seen.values()].map((f) => (f.more ? `${f.text} (and ${f.more} more like it)` : f.text));
}

// ---- colours ----

function channel(c) {
  const v = c / 255;
  return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4;
}
const luminance = ([r, g, b]) => 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b);
export function contrast(a, b) {
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

function parseColor(text) {
  const m = /rgba?\(([\d.]+)[ ,]+([\d.]+)[ ,]+([\d.]+)(?:[ ,/]+([\d.]+))?\)/.exec(text);
  return m ? { rgb: [Number(m[1]), Number(m[2]), Number(m[3])], alpha: m[4] === undefined ? 1 : Number(m[4]) } : null;
}

// The colours of the pixels in the screen-space boxes `areas`, most frequent first.
function histogram(shot, areas) {
  const counts = new Map();
  for (const a of areas) {
    for (let y = Math.max(0, Math.round(a.top)); y < Math.min(shot.height, Math.round(a.bottom)); y++) {
      for (let x = Math.max(0, Math.round(a.left)); x < Math.min(shot.width, Math.round(a.right)); x++) {
        const i = (y * shot.width + x) * 3;
        const key = (shot.rgb[i] << 16) | (shot.rgb[i + 1] << 8) | shot.rgb[i + 2];
        counts.set(key, (counts.get(key) ?? 0) + 1);
      }
    }
  }
  return [...counts.entries()]
    .sort((a, b) => b[1] - a[1])
    .map(([key, count]) => ({ rgb: [key >> 16, (key >> 8) & 255, key & 255], count }));
}

const MIN_CONTRAST = 3;

// Each form control's text colour against the colour the window painted in its padding (the
// most frequent colour there; a control without padding is sampled in a thin ring inside its
// border), on an X screenshot of the screen.
export function controlContrast(controls, shot, origin) {
  const faults = [];
  for (const c of controls) {
    const [bt, br, bb, bl] = c.border;
    const [pt, pr, pb, pl] = c.padding;
    const ox = origin.x, oy = origin.y;
    const inner = { left: c.box.left + bl + ox, right: c.box.right - br + ox, top: c.box.top + bt + oy, bottom: c.box.bottom - bb + oy };
    const ring = (t, r, b, l) => [
      { ...inner, bottom: inner.top + t },
      { ...inner, top: inner.bottom - b },
      { ...inner, top: inner.top + t, bottom: inner.bottom - b, right: inner.left + l },
      { ...inner, top: inner.top + t, bottom: inner.bottom - b, left: inner.right - r },
    ];
    const thin = Math.min(pt, pr, pb, pl) < 2;
    const [background] = histogram(shot, thin ? ring(2, 2, 2, 2) : ring(pt, pr, pb, pl));
    const text = parseColor(c.color);
    if (!background || !text) continue;
    const shownText = text.rgb.map((v, i) => v * text.alpha + background.rgb[i] * (1 - text.alpha));
    const ratio = contrast(shownText, background.rgb);
    if (ratio < MIN_CONTRAST) {
      faults.push({ key: c.name.split(' ')[0], text: `control ${c.name}: text ${c.color} on painted rgb(${background.rgb.join(',')}) is ${ratio.toFixed(2)}:1` });
    }
  }
  return summarise(faults);
}

// The strongest contrast inside `area` of a screenshot between its most frequent colour (the
// background) and any colour covering at least 0.2% of it (text, not anti-aliasing fringes).
export function areaContrast(shot, area) {
  const colours = histogram(shot, [area]);
  const total = colours.reduce((n, c) => n + c.count, 0);
  const [background, ...rest] = colours;
  let best = 1;
  for (const c of rest) if (c.count >= total * 0.002) best = Math.max(best, contrast(c.rgb, background.rgb));
  return { background: background.rgb, ratio: best };
}

// The box (screen pixels) where two screenshots differ, leaving out `ignore` (screen box).
export function changedArea(before, after, ignore) {
  let box = null;
  for (let y = 0; y < after.height; y++) {
    for (let x = 0; x < after.width; x++) {
      if (x >= ignore.left && x < ignore.right && y >= ignore.top && y < ignore.bottom) continue;
      const i = (y * after.width + x) * 3;
      if (before.rgb[i] === after.rgb[i] && before.rgb[i + 1] === after.rgb[i + 1] && before.rgb[i + 2] === after.rgb[i + 2]) continue;
      if (!box) box = { left: x, right: x + 1, top: y, bottom: y + 1 };
      else {
        box.left = Math.min(box.left, x);
        box.right = Math.max(box.right, x + 1);
        box.top = Math.min(box.top, y);
        box.bottom = Math.max(box.bottom, y + 1);
      }
    }
  }
  return box;
}

// The number of pixels inside `box` (screen box) that differ clearly between two screenshots.
export function changedPixels(before, after, box) {
  let changed = 0;
  for (let y = Math.max(0, box.top); y < Math.min(after.height, box.bottom); y++) {
    for (let x = Math.max(0, box.left); x < Math.min(after.width, box.right); x++) {
      const i = (y * after.width + x) * 3;
      const d = Math.max(...[0, 1, 2].map((c) => Math.abs(before.rgb[i + c] - after.rgb[i + c])));
      if (d > 40) changed++;
    }
  }
  return changed;
}

// ---- tooltips ----

// The elements a person points at: every info mark, and the first and last element of each
// chart (each heatmap row counting as a chart). With an index, scrolls that target to the top or
// the bottom of what scrolls around it and answers where its centre is; without, their number.
const TARGET = String.raw`
const [index, block] = arguments;
const shown = (e) => e.getClientRects().length > 0 && getComputedStyle(e).visibility === 'visible';
const groups = [
  ...[...document.querySelectorAll('.info-icon, .focus-head')].map((e) => [e]),
  ...[...document.querySelectorAll('.timeline-columns, .peak-bars, .overview-columns, .sessions-table tbody, .top-apps, .recharts-line-dots')]
    .map((chart) => [...chart.querySelectorAll('.timeline-segment, .peak-bar, .overview-column, .session-score, .top-app, .recharts-dot')]),
  ...[...document.querySelectorAll('.heatmap-row:not(.heatmap-ticks)')].map((row) => [...row.querySelectorAll('.heatmap-cell')]),
];
const targets = [];
for (const g of groups) {
  const list = g.filter(shown);
  for (const e of new Set([list[0], list[list.length - 1]])) if (e) targets.push(e);
}
if (index === undefined) return targets.length;
const e = targets[index];
e.scrollIntoView({ block, inline: 'nearest' });
// The edge of what scrolls may lie under something else; a person would scroll a little further.
const scroller = (() => {
  for (let a = e.parentElement; a; a = a.parentElement) if (a.scrollHeight > a.clientHeight && /auto|scroll/.test(getComputedStyle(a).overflowY)) return a;
  return document.scrollingElement;
})();
const reaches = () => {
  const r = e.getBoundingClientRect();
  const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
  return !!hit && (e.contains(hit) || hit.contains(e) || (!!e.closest('.recharts-wrapper') && e.closest('.recharts-wrapper').contains(hit)));
};
for (let k = 0; k < 6 && !reaches(); k++) scroller.scrollTop += block === 'start' ? -8 : 8;
const r = e.getBoundingClientRect();
const nameOf = (x) => x ? x.tagName.toLowerCase() + '.' + (typeof x.className === 'string' ? x.className : x.className.baseVal).trim().split(/\s+/).join('.') : 'nothing';
const cls = typeof e.className === 'string' ? e.className : e.className.baseVal;
// The chart library answers only inside its plot: a point on the plot's edge (a 0% dot) is
// pointed at from just inside.
const plot = e.closest('.recharts-wrapper')?.querySelector('.recharts-cartesian-grid')?.getBoundingClientRect();
const clamp = (v, lo, hi) => Math.min(Math.max(v, lo + 2), hi - 2);
const x = plot ? clamp(r.left + r.width / 2, plot.left, plot.right) : r.left + r.width / 2;
const y = plot ? clamp(r.top + r.height / 2, plot.top, plot.bottom) : r.top + r.height / 2;
return {
  hit: reaches() ? null : nameOf(document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2)),
  x: Math.round(x),
  y: Math.round(y),
  what: e.tagName.toLowerCase() + '.' + cls.trim().split(/\s+/).join('.') + (e.dataset.info ? ' "' + e.dataset.info.slice(0, 30) + '"' : ''),
};`;

// The tooltip on show now, if any: the page's own and the chart library's.
const SHOWN_TOOLTIP = String.raw`
for (const e of document.querySelectorAll('.custom-tooltip, .recharts-tooltip-wrapper')) {
  const s = getComputedStyle(e);
  const r = e.getBoundingClientRect();
  if (s.display === 'none' || s.visibility !== 'visible' || Number(s.opacity) === 0 || r.width < 2 || r.height < 2) continue;
  if (e.classList.contains('recharts-tooltip-wrapper') && !e.innerText.trim()) continue;
  return { text: e.innerText.replace(/\s+/g, ' ').trim().slice(0, 50), left: r.left, top: r.top, right: r.right, bottom: r.bottom };
}
return null;`;

// Points at each target, scrolled first to the top and then to the bottom of what scrolls around
// it, and checks that a tooltip shows wholly inside the window.
export async function tooltipFaults(session, waitFor) {
  const faults = [];
  const count = await session.executeScript(TARGET);
  const [W, H] = await session.executeScript('return [window.innerWidth, window.innerHeight]');
  for (let i = 0; i < count; i++) {
    let last = null;
    for (const block of ['start', 'end']) {
      const target = await session.executeScript(TARGET, i, block);
      if (last && last.x === target.x && last.y === target.y) break; // nothing scrolls around it
      last = target;
      // Away first, so the target hears the pointer come in; then a move inside it, which the
      // chart library waits for.
      await session.actions()
        .move({ x: 1, y: 1, origin: Origin.VIEWPORT })
        .move({ x: target.x, y: target.y, origin: Origin.VIEWPORT })
        .move({ x: target.x + 1, y: target.y, origin: Origin.VIEWPORT })
        .perform();
      // Where the tooltip comes to rest: a tooltip may slide there from its last place.
      let previous = null;
      const tip = await waitFor(async () => {
        const now = await session.executeScript(SHOWN_TOOLTIP);
        const still = now && previous && ['left', 'top', 'right', 'bottom'].every((k) => Math.abs(now[k] - previous[k]) < 0.5);
        previous = now;
        return still ? now : null;
      }, `a tooltip over ${target.what}`, 3000).catch(() => previous);
      if (!tip) {
        faults.push(`no tooltip over ${target.what} (scrolled to ${block}${target.hit ? `; its centre lies under ${target.hit}` : ''})`);
        break;
      }
      if (tip.left < 0 || tip.top < 0 || tip.right > W || tip.bottom > H) {
        faults.push(`tooltip "${tip.text}" over ${target.what} (scrolled to ${block}) lies at ${Math.round(tip.left)},${Math.round(tip.top)}..${Math.round(tip.right)},${Math.round(tip.bottom)} in ${W}×${H}`);
        break;
      }
    }
  }
  await session.actions().move({ x: 1, y: 1, origin: Origin.VIEWPORT }).perform();
  return faults;
}

// ---- screenshot cards ----

// Every card shows its whole caption, and the grid scrolls until the last card is whole in the
// window.
const CARD_FAULTS = String.raw`
const faults = [];
const grid = document.querySelector('.screenshot-grid');
const cards = [...document.querySelectorAll('.screenshot-card')];
if (cards.length !== arguments[0]) return ['the view shows ' + cards.length + ' cards, not ' + arguments[0]];
if (!grid) return cards.length ? ['cards without a grid'] : [];
for (const [i, card] of cards.entries()) {
  const c = card.getBoundingClientRect();
  for (const part of card.querySelectorAll('.screenshot-caption > *, .screenshot-meta')) {
    const r = part.getBoundingClientRect();
    if (r.height < 1 || r.top < c.top - 1 || r.bottom > c.bottom + 1) {
      faults.push('card ' + (i + 1) + ': caption line "' + part.textContent.trim().slice(0, 30) + '" lies outside the card (' + Math.round(r.top - c.top) + '..' + Math.round(r.bottom - c.top) + ' of ' + Math.round(c.height) + ' px)');
      break;
    }
  }
}
grid.scrollTop = grid.scrollHeight;
const last = cards[cards.length - 1].getBoundingClientRect();
const g = grid.getBoundingClientRect();
const bottom = Math.min(g.bottom, window.innerHeight);
if (last.bottom > bottom + 1 || last.top < g.top - 1) {
  faults.push('scrolled to the end, the last card lies at ' + Math.round(last.top) + '..' + Math.round(last.bottom) + ', the grid shows ' + Math.round(g.top) + '..' + Math.round(bottom));
}
grid.scrollTop = 0;
return faults;`;

export async function cardFaults(session, count) {
  const faults = await session.executeScript(CARD_FAULTS, count);
  return summarise(faults.map((text) => ({ key: text.replace(/^card \d+: /, '').replace(/"[^"]*"/, '').split(' (')[0], text })));
}

// ---- the drop-down list ----

// Opens the first visible select with a real click, finds the list the engine pops up outside
// the page on an X screenshot, and checks that its text stands out from its background.
export async function dropDownFaults(session, display, window, capture) {
  const box = await session.executeScript(String.raw`
    const s = [...document.querySelectorAll('select')].find((e) => e.getClientRects().length && e.getBoundingClientRect().top > 0);
    if (!s) return null;
    s.scrollIntoView({ block: 'center' });
    const r = s.getBoundingClientRect();
    return { left: r.left, top: r.top, right: r.right, bottom: r.bottom };`);
  if (!box) return ['no drop-down to open'];
  const { x, y } = window.origin;
  const at = [String(Math.round(x + (box.left + box.right) / 2)), String(Math.round(y + (box.top + box.bottom) / 2))];
  // The pointer rests on the control before the first picture, so hover styles are in both.
  await run('xdotool', ['mousemove', ...at], { env: display.env });
  await session.executeAsyncScript('const done = arguments[arguments.length - 1]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));');
  const before = await capture('closed');
  await run('xdotool', ['click', '1'], { env: display.env });
  let after;
  let area;
  const ignore = { left: x + box.left - 4, right: x + box.right + 4, top: y + box.top - 4, bottom: y + box.bottom + 4 };
  for (let i = 0; i < 40 && !area; i++) {
    after = await capture('open');
    area = changedArea(before, after, ignore);
    if (area && (area.right - area.left < 20 || area.bottom - area.top < 20)) area = null;
  }
  await run('xdotool', ['key', 'Escape'], { env: display.env });
  if (!area) return ['the drop-down list did not open'];
  const inset = { left: area.left + 3, right: area.right - 3, top: area.top + 3, bottom: area.bottom - 3 };
  const { background, ratio } = areaContrast(after, inset);
  return ratio < MIN_CONTRAST
    ? [`the open drop-down list's text stands ${ratio.toFixed(2)}:1 from its background rgb(${background.join(',')})`]
    : [];
}
