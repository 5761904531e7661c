// Dates as documents write them (PDF dates and the ISO form of XMP), read to the
// precision they were written with, shown as a user reads dates, and the local date and
// time of a form written back as a PDF date.
import { formatDate } from '../frame/texts';

export interface DateParts {
  year: number;
  month?: number;
  day?: number;
  hour?: number;
  minute?: number;
  second?: number;
  // Minutes east of UTC; absent when the date names no zone.
  offset?: number;
}

const daysIn = (year: number, month: number) => new Date(Date.UTC(year, month, 0)).getUTCDate();

function checked(parts: DateParts): DateParts | null {
  const { year, month, day, hour, minute, second, offset } = parts;
  if (month !== undefined && (month < 1 || month > 12)) return null;
  if (day !== undefined && (month === undefined || day < 1 || day > daysIn(year, month))) return null;
  if (hour !== undefined && hour > 23) return null;
  if (minute !== undefined && minute > 59) return null;
  if (second !== undefined && second > 59) return null;
  if (offset !== undefined && Math.abs(offset) >= 24 * 60) return null;
  return parts;
}

const num = (text: string | undefined) => (text === undefined || text === '' ? undefined : Number(text));

function withFields(fields: (number | undefined)[], offset: number | undefined): DateParts {
  const [year, month, day, hour, minute, second] = fields;
  const parts: DateParts = { year: year! };
  if (month !== undefined) parts.month = month;
  if (day !== undefined) parts.day = day;
  if (hour !== undefined) parts.hour = hour;
  if (minute !== undefined) parts.minute = minute;
  if (second !== undefined) parts.second = second;
  if (offset !== undefined) parts.offset = offset;
  return parts;
}

// "D:YYYYMMDDHHmmSSOHH'mm'", every part after the year optional in order.
export function parsePdfDate(text: string): DateParts | null {
  const match = /^(?:D:)?(\d{4})(\d{2})?(\d{2})?(\d{2})?(\d{2})?(\d{2})?(?:(Z)(?:00'?(?:00'?)?)?|([+-])(\d{2})(?:'?(\d{2})'?)?)?$/.exec(text.trim());
  if (!match) return null;
  const fields = match.slice(1, 7).map(num);
  let offset: number | undefined;
  if (match[7]) offset = 0;
  else if (match[8]) offset = (match[8] === '-' ? -1 : 1) * (Number(match[9]) * 60 + Number(match[10] ?? 0));
  return checked(withFields(fields, offset));
}

// YYYY, YYYY-MM, YYYY-MM-DD, then THH:MM with optional seconds, a fraction and Z or
// ±HH:MM.
export function parseIsoDate(text: string): DateParts | null {
  const match = /^(\d{4})(?:-(\d{2})(?:-(\d{2})(?:T(\d{2}):(\d{2})(?::(\d{2})(?:\.\d+)?)?(Z|([+-])(\d{2}):(\d{2}))?)?)?)?$/.exec(text.trim());
  if (!match) return null;
  let offset: number | undefined;
  if (match[7] === 'Z') offset = 0;
  else if (match[8]) offset = (match[8] === '-' ? -1 : 1) * (Number(match[9]) * 60 + Number(match[10]));
  return checked(withFields(match.slice(1, 7).map(num), offset));
}

export const parseAnyDate = (text: string) => parsePdfDate(text) ?? parseIsoDate(text);

// The moment a date with a time names: in its own zone, or the local one without.
function instantOf(parts: DateParts): Date {
  const { year, month = 1, day = 1, hour = 0, minute = 0, second = 0, offset } = parts;
  if (offset === undefined) return new Date(year, month - 1, day, hour, minute, second);
  return new Date(Date.UTC(year, month - 1, day, hour, minute, second) - offset * 60_000);
}

// A year, a month or a day as a medium date of that precision; a time as a medium date
// with a short time; text that is not a date as it is.
export function showDate(text: string): string {
  const parts = parseAnyDate(text);
  if (!parts) return text;
  if (parts.month === undefined) return String(parts.year);
  if (parts.day === undefined) return formatDate(new Date(parts.year, parts.month - 1, 1), { year: 'numeric', month: 'short' });
  if (parts.hour === undefined) return formatDate(new Date(parts.year, parts.month - 1, parts.day), { dateStyle: 'medium' });
  return formatDate(instantOf(parts), { dateStyle: 'medium', timeStyle: 'short' });
}

const two = (n: number) => String(n).padStart(2, '0');

// A date-time input's value ("YYYY-MM-DDTHH:MM"), in local time, of a PDF date.
export function localInputOf(text: string | null): string {
  const parts = text === null ? null : parseAnyDate(text);
  if (!parts) return '';
  const at = instantOf(parts);
  return `${at.getFullYear()}-${two(at.getMonth() + 1)}-${two(at.getDate())}T${two(at.getHours())}:${two(at.getMinutes())}`;
}

// The local date and time of an input as a PDF date with the local offset, "Z" at 0.
export function pdfDateOfInput(value: string): string | null {
  const match = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2})$/.exec(value.trim());
  if (!match) return null;
  const [year, month, day, hour, minute] = match.slice(1).map(Number) as [number, number, number, number, number];
  if (!checked({ year, month, day, hour, minute })) return null;
  const at = new Date(year, month - 1, day, hour, minute);
  const offset = -at.getTimezoneOffset();
  const zone = offset === 0 ? 'Z' : `${offset < 0 ? '-' : '+'}${two(Math.floor(Math.abs(offset) / 60))}'${two(Math.abs(offset) % 60)}'`;
  return `D:${year}${two(month)}${two(day)}${two(hour)}${two(minute)}00${zone}`;
}

// Two dates name the same minute (dates without one never match).
export function sameMinute(a: string | null, b: string | null): boolean {
  const pa = a === null ? null : parseAnyDate(a);
  const pb = b === null ? null : parseAnyDate(b);
  if (!pa || !pb) return a === b;
  return Math.floor(instantOf(pa).getTime() / 60_000) === Math.floor(instantOf(pb).getTime() / 60_000);
}
