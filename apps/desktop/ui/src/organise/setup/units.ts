// Lengths as page setup shows and takes them: millimetres, or inches where the language's
// region measures in them, always sent in points.
export type Unit = 'mm' | 'in';

const kInchRegions = new Set(['US', 'LR', 'MM']);
const kPointsPer: Readonly<Record<Unit, number>> = { mm: 72 / 25.4, in: 72 };

// The region is the two letters after "-" or "_" in the language tag.
export function unitFor(language: string): Unit {
  const region = /[-_]([A-Za-z]{2})(?:$|[-_.@])/.exec(language)?.[1]?.toUpperCase();
  return region !== undefined && kInchRegions.has(region) ? 'in' : 'mm';
}

export const toPoints = (value: number, unit: Unit) => value * kPointsPer[unit];
export const fromPoints = (points: number, unit: Unit) => points / kPointsPer[unit];

// Whole millimetres, or inches to two decimals.
export function shownLength(points: number, unit: Unit): string {
  const value = fromPoints(points, unit);
  return unit === 'mm' ? String(Math.round(value)) : String(Math.round(value * 100) / 100);
}

// Digits with an optional fraction, a comma taken as the point; none for anything else.
export function parseLength(text: string): number | null {
  const typed = text.trim().replace(',', '.');
  return /^(?:[0-9]+(?:\.[0-9]*)?|\.[0-9]+)$/.test(typed) ? Number(typed) : null;
}

// Up and Down in a length field: a millimetre or a tenth of an inch, ten times that with
// Shift, never below 0.
export function steppedLength(text: string, unit: Unit, direction: 1 | -1, large: boolean): string {
  const step = (unit === 'mm' ? 1 : 0.1) * (large ? 10 : 1);
  const next = Math.max(0, (parseLength(text) ?? 0) + direction * step);
  return String(Math.round(next * 100) / 100);
}
