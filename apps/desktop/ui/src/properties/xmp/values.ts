// Typed XMP values as a user types them: each type's check, its refusal text, and the
// value the edit operation carries.
import { parseIsoDate } from '../dates';

export type ValueType = 'text' | 'uri' | 'integer' | 'real' | 'boolean' | 'date' | 'seq' | 'bag' | 'langAlt';
export const kValueTypes: readonly ValueType[] = ['text', 'uri', 'integer', 'real', 'boolean', 'date', 'seq', 'bag', 'langAlt'];

export type XmpValue =
  | { type: 'text' | 'uri' | 'date'; value: string }
  | { type: 'integer' | 'real'; value: number }
  | { type: 'boolean'; value: boolean }
  | { type: 'seq' | 'bag'; value: { type: 'text'; value: string }[] }
  | { type: 'langAlt'; value: { lang: string; text: string }[] };

export type Checked = { ok: true; value: XmpValue } | { ok: false; error: string };

export const kValueErrors: Readonly<Record<Exclude<ValueType, 'text'>, string>> = {
  uri: 'Enter an address.',
  integer: 'Enter a whole number, such as 42.',
  real: 'Enter a number, such as 2.5.',
  boolean: 'Enter True or False.',
  date: 'Enter a date such as 2026-10-14 or 2026-10-14T10:20:00Z.',
  seq: 'Enter at least one item.',
  bag: 'Enter at least one item.',
  langAlt: 'Start each line with a language and a colon, each language once.',
};

const refused = (type: Exclude<ValueType, 'text'>): Checked => ({ ok: false, error: kValueErrors[type] });
const two = (n: number) => String(n).padStart(2, '0');

// An ISO date as a PDF date, its offset written HH'MM'.
export function pdfDateOfIso(text: string): string | null {
  const parts = parseIsoDate(text);
  if (!parts) return null;
  let out = `D:${parts.year}`;
  for (const field of [parts.month, parts.day, parts.hour, parts.minute, parts.second]) {
    if (field === undefined) break;
    out += two(field);
  }
  if (parts.offset === undefined) return out;
  if (parts.offset === 0) return `${out}Z`;
  const size = Math.abs(parts.offset);
  return `${out}${parts.offset < 0 ? '-' : '+'}${two(Math.floor(size / 60))}'${two(size % 60)}'`;
}

const lines = (text: string) =>
  text
    .split('\n')
    .map((line) => line.trim())
    .filter((line) => line !== '');

export function checkValue(type: ValueType, text: string): Checked {
  const trimmed = text.trim();
  switch (type) {
    case 'text':
      return { ok: true, value: { type, value: text } };
    case 'uri':
      return trimmed === '' ? refused(type) : { ok: true, value: { type, value: trimmed } };
    case 'integer': {
      const value = /^-?\d+$/.test(trimmed) ? Number(trimmed) : Number.NaN;
      return Number.isSafeInteger(value) ? { ok: true, value: { type, value } } : refused(type);
    }
    case 'real': {
      const value = /^-?\d+(\.\d+)?$/.test(trimmed) ? Number(trimmed) : Number.NaN;
      return Number.isFinite(value) ? { ok: true, value: { type, value } } : refused(type);
    }
    case 'boolean': {
      const lower = trimmed.toLowerCase();
      return lower === 'true' || lower === 'false' ? { ok: true, value: { type, value: lower === 'true' } } : refused(type);
    }
    case 'date': {
      const value = pdfDateOfIso(trimmed);
      return value === null ? refused(type) : { ok: true, value: { type, value } };
    }
    case 'seq':
    case 'bag': {
      const items = lines(text);
      return items.length === 0 ? refused(type) : { ok: true, value: { type, value: items.map((value) => ({ type: 'text' as const, value })) } };
    }
    case 'langAlt': {
      const items: { lang: string; text: string }[] = [];
      const seen = new Set<string>();
      for (const line of lines(text)) {
        const match = /^([A-Za-z][A-Za-z0-9-]*):\s?(.*)$/.exec(line);
        if (!match || seen.has(match[1]!.toLowerCase())) return refused(type);
        seen.add(match[1]!.toLowerCase());
        items.push({ lang: match[1]!, text: match[2]! });
      }
      return items.length === 0 ? refused(type) : { ok: true, value: { type, value: items } };
    }
  }
}

// The type a shown property is edited as, by default.
export function editedType(shown: 'text' | 'uri' | 'seq' | 'bag' | 'langAlt' | 'structured'): ValueType {
  return shown === 'structured' ? 'text' : shown;
}

// A prefix or name: letters, digits, '_', '.' and '-', starting with a letter or '_',
// and not with "xml" in any case.
export const validXmlName = (text: string) => /^[A-Za-z_][A-Za-z0-9_.-]*$/.test(text) && !/^xml/i.test(text);
