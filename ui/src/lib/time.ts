// The one place that reads and writes dates, so WebKit's engine and Chromium give the same texts.
// Every formatter is made once; U+202F (which Debian's ICU puts before AM/PM) becomes a blank.

// Every figure reads every loaded timestamp again at each reload, so the two accepted forms are
// read by position rather than by a regular expression:
//   RFC 3339  YYYY-MM-DD[Tt ]HH:MM:SS[.fraction of 1 to 9 digits](Z|z|+HH:MM|-HH:MM)
//   SQLite    YYYY-MM-DD HH:MM:SS (UTC)

function daysInMonth(year: number, month: number): number {
  if (month === 2) return (year % 4 === 0 && year % 100 !== 0) || year % 400 === 0 ? 29 : 28;
  return month === 4 || month === 6 || month === 9 || month === 11 ? 30 : 31;
}

// digitsAt(text, from, count) → the ASCII digits' value, or -1 when one is not a digit.
function digitsAt(text: string, from: number, count: number): number {
  let value = 0;
  for (let i = from; i < from + count; i++) {
    const d = text.charCodeAt(i) - 48;
    if (!(d >= 0 && d <= 9)) return -1;
    value = value * 10 + d;
  }
  return value;
}

function utcMillis(year: number, month: number, day: number, hour: number, minute: number, second: number): number | null {
  if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return null;
  if (hour > 23 || minute > 59 || second > 60) return null;
  // Date.UTC reads the years 0 to 99 as 1900 to 1999; only those need the slower way.
  if (year >= 100) return Date.UTC(year, month - 1, day, hour, minute, second);
  const t = new Date(0);
  t.setUTCFullYear(year, month - 1, day);
  t.setUTCHours(hour, minute, second, 0);
  return t.getTime();
}

// parseInstant(text) → Date | null. RFC 3339 with 0 to 9 fraction digits (cut to milliseconds)
// and any offset, or SQLite's "YYYY-MM-DD HH:MM:SS" read as UTC. Anything else is null.
export function parseInstant(text: string | null | undefined): Date | null {
  if (typeof text !== 'string' || text.length < 19) return null;
  const year = digitsAt(text, 0, 4);
  const month = digitsAt(text, 5, 2);
  const day = digitsAt(text, 8, 2);
  const hour = digitsAt(text, 11, 2);
  const minute = digitsAt(text, 14, 2);
  const second = digitsAt(text, 17, 2);
  if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0) return null;
  const sep = text[10];
  if (text[4] !== '-' || text[7] !== '-' || text[13] !== ':' || text[16] !== ':') return null;
  if (sep !== 'T' && sep !== 't' && sep !== ' ') return null;

  let i = 19;
  let millis = 0;
  const fraction = text[i] === '.';
  if (fraction) {
    const from = ++i;
    while (i < text.length && digitsAt(text, i, 1) >= 0) i++;
    const count = i - from;
    if (count < 1 || count > 9) return null;
    millis = Number(text.slice(from, Math.min(i, from + 3)).padEnd(3, '0'));
  }

  let offset = 0;
  const zone = text[i];
  if (i === text.length) {
    // Without a zone only the SQLite form is accepted.
    if (sep !== ' ' || fraction) return null;
  } else if (zone === 'Z' || zone === 'z') {
    if (i + 1 !== text.length) return null;
  } else if (zone === '+' || zone === '-') {
    if (i + 6 !== text.length || text[i + 3] !== ':') return null;
    const oh = digitsAt(text, i + 1, 2);
    const om = digitsAt(text, i + 4, 2);
    if (oh < 0 || om < 0 || oh > 23 || om > 59) return null;
    offset = (oh * 60 + om) * 60_000 * (zone === '-' ? -1 : 1);
  } else {
    return null;
  }

  const base = utcMillis(year, month, day, hour, minute, second);
  return base === null ? null : new Date(base + millis - offset);
}

// addDays(date, n) → the same local clock time n calendar days later (DST-safe).
export function addDays(date: Date, days: number): Date {
  const d = new Date(date.getTime());
  d.setDate(d.getDate() + days);
  return d;
}

// startOfDay(date) → that local calendar day at 00:00:00.000.
export function startOfDay(date: Date): Date {
  return new Date(date.getFullYear(), date.getMonth(), date.getDate());
}

// endOfDay(date) → that local calendar day at 23:59:59.999.
export function endOfDay(date: Date): Date {
  return new Date(date.getFullYear(), date.getMonth(), date.getDate(), 23, 59, 59, 999);
}

// startOfWeek(date) → the Sunday of its week (calendar days, local) at 00:00:00.000.
export function startOfWeek(date: Date): Date {
  return new Date(date.getFullYear(), date.getMonth(), date.getDate() - date.getDay());
}

// isSameLocalDay(a, b) → whether both fall on the same local calendar date.
export function isSameLocalDay(a: Date, b: Date): boolean {
  return (
    a.getFullYear() === b.getFullYear() &&
    a.getMonth() === b.getMonth() &&
    a.getDate() === b.getDate()
  );
}

// localDayIndex(instant, weekStart) → 0..6 when the instant's local calendar date is weekStart's
// date plus that many calendar days, else -1. weekStart must be a local midnight.
export function localDayIndex(instant: Date, weekStart: Date): number {
  const day = new Date(instant.getFullYear(), instant.getMonth(), instant.getDate());
  // Local midnights are 23, 24 or 25 hours apart; rounding gives whole calendar days.
  const index = Math.round((day.getTime() - weekStart.getTime()) / 86_400_000);
  return index >= 0 && index <= 6 ? index : -1;
}

// formatDuration(seconds) → "2h 5m" or "45m"; left-over seconds are dropped.
export function formatDuration(seconds: number): string {
  const s = Number.isFinite(seconds) ? Math.trunc(seconds) : 0;
  const hours = Math.trunc(s / 3600);
  const minutes = Math.trunc((s % 3600) / 60);
  return hours > 0 ? `${hours}h ${minutes}m` : `${minutes}m`;
}

function plain(text: string): string {
  return text.replace(/[\u202f\u00a0]/g, ' ');
}

const weekdayFormat = new Intl.DateTimeFormat('en-US', { weekday: 'short' });
const monthDayFormat = new Intl.DateTimeFormat('en-US', { month: 'short', day: 'numeric' });
const monthDayYearFormat = new Intl.DateTimeFormat('en-US', {
  month: 'short',
  day: 'numeric',
  year: 'numeric',
});
const dayLabelFormat = new Intl.DateTimeFormat('en-US', {
  weekday: 'short',
  month: 'short',
  day: 'numeric',
  year: 'numeric',
});
// The system's default locale, for the texts that follow it.
const rowTimeFormat = new Intl.DateTimeFormat(undefined, { hour: '2-digit', minute: '2-digit' });
const dateTimeFormat = new Intl.DateTimeFormat(undefined, {
  year: 'numeric',
  month: 'numeric',
  day: 'numeric',
  hour: 'numeric',
  minute: '2-digit',
  second: '2-digit',
});
const dateFormat = new Intl.DateTimeFormat(undefined, {
  year: 'numeric',
  month: 'numeric',
  day: 'numeric',
});

// formatClockTime(instant) → "9:05 AM": the en-US 12-hour clock with numeric hour and two-digit
// minute, local time. Written out by hand: it runs for every work session at each reload, and
// it reads the same in every engine.
export function formatClockTime(instant: Date): string {
  const h = instant.getHours();
  const m = instant.getMinutes();
  return `${h % 12 === 0 ? 12 : h % 12}:${m < 10 ? '0' : ''}${m} ${h < 12 ? 'AM' : 'PM'}`;
}

// shortWeekday(date) → "Sun" .. "Sat".
export function shortWeekday(date: Date): string {
  return weekdayFormat.format(date);
}

// monthDay(date) → "Jan 5".
export function monthDay(date: Date): string {
  return plain(monthDayFormat.format(date));
}

// periodLabel(selectedDate, viewMode) → "Tue, Mar 4, 2025" (day) or "Mar 2 – Mar 8, 2025"
// (week: Sunday to Saturday of the selected date's week).
export function periodLabel(selectedDate: Date, viewMode: 'day' | 'week'): string {
  if (viewMode === 'day') return plain(dayLabelFormat.format(selectedDate));
  const sunday = startOfWeek(selectedDate);
  return rangeLabel(sunday, addDays(sunday, 6));
}

// rangeLabel(first, last) → "Mar 2 – Mar 8, 2025": the week label's form for any two days.
export function rangeLabel(first: Date, last: Date): string {
  return `${monthDay(first)} – ${plain(monthDayYearFormat.format(last))}`;
}

// hourLabel(hour) → "12a", "1a" .. "11a", "12p", "1p" .. "11p".
export function hourLabel(hour: number): string {
  if (hour === 0) return '12a';
  if (hour < 12) return `${hour}a`;
  if (hour === 12) return '12p';
  return `${hour - 12}p`;
}

// formatRowTime(instant) → two-digit hour and minute in the system's locale ("09:05 AM").
export function formatRowTime(instant: Date): string {
  return plain(rowTimeFormat.format(instant));
}

// formatDateTime(instant) → local date and time in the system's default form.
export function formatDateTime(instant: Date): string {
  return plain(dateTimeFormat.format(instant));
}

// formatLocalDate(date) → local date in the system's default form (console lines).
export function formatLocalDate(date: Date): string {
  return plain(dateFormat.format(date));
}

// utcDateText(date) → "YYYY-MM-DD" of its UTC calendar date.
export function utcDateText(date: Date): string {
  return date.toISOString().slice(0, 10);
}
