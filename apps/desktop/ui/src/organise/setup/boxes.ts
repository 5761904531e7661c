// The page boxes dialog's model: the boxes as read, the fields as typed, what is wrong
// with them, and the boxes that changed, sent alone.
import type { EditOperation } from '../../edits/session';
import { textFor } from '../../frame/texts';

export type BoxName = 'media' | 'crop' | 'bleed' | 'trim' | 'art';
export const kBoxes: readonly BoxName[] = ['media', 'crop', 'bleed', 'trim', 'art'];
export type Own = 'bleed' | 'trim' | 'art';
export const kOwnBoxes: readonly Own[] = ['bleed', 'trim', 'art'];
export type Rect = readonly [number, number, number, number];

export interface ReadBoxes {
  readonly boxes: Readonly<Record<BoxName, Rect>>;
  readonly own: Readonly<Record<Own, boolean>>;
}

const isRect = (value: unknown): value is Rect => Array.isArray(value) && value.length === 4 && value.every((v) => typeof v === 'number' && Number.isFinite(v));

// A `page_boxes` answer, or none when it is not one.
export function readBoxes(answer: unknown): ReadBoxes | null {
  if (typeof answer !== 'object' || answer === null) return null;
  const record = answer as Record<string, unknown>;
  const own = (record.own ?? {}) as Record<string, unknown>;
  if (!kBoxes.every((box) => isRect(record[box]))) return null;
  return {
    boxes: Object.fromEntries(kBoxes.map((box) => [box, record[box] as Rect])) as Record<BoxName, Rect>,
    own: { bleed: own.bleed === true, trim: own.trim === true, art: own.art === true },
  };
}

export type Fields = Readonly<Record<BoxName, readonly [string, string, string, string]>>;

const shown = (value: number) => String(Math.round(value * 100) / 100);

export function fieldsOf(read: ReadBoxes): Fields {
  return Object.fromEntries(kBoxes.map((box) => [box, read.boxes[box].map(shown)])) as unknown as Fields;
}

const kTolerance = 0.000001;

function parsed(fields: readonly string[]): Rect | null {
  const values = fields.map((text) => (/^-?(?:[0-9]+(?:\.[0-9]*)?|\.[0-9]+)$/.test(text.trim()) ? Number(text.trim()) : Number.NaN));
  if (values.some((value) => Number.isNaN(value))) return null;
  return values as unknown as Rect;
}

// What is wrong with a box, if anything: not four numbers in order, or outside the media box.
export function boxProblem(box: BoxName, fields: Fields): string | null {
  const rect = parsed(fields[box]);
  if (!rect || !(rect[2] > rect[0]) || !(rect[3] > rect[1])) return textFor('organise.boxes.order');
  if (box === 'media') return null;
  const media = parsed(fields.media);
  if (!media) return null;
  const inside = rect[0] >= media[0] - kTolerance && rect[1] >= media[1] - kTolerance && rect[2] <= media[2] + kTolerance && rect[3] <= media[3] + kTolerance;
  return inside ? null : textFor('organise.boxes.inside');
}

// The boxes to send: media and crop where a value changed; bleed, trim and art set to
// null where they go back to the crop box, or their values where the page did not set
// them or a value changed.
export function changedBoxes(read: ReadBoxes, fields: Fields, same: Readonly<Record<Own, boolean>>): Partial<Record<BoxName, Rect | null>> {
  const original = fieldsOf(read);
  const differs = (box: BoxName) => fields[box].some((text, i) => parsed([text])?.[0] !== parsed([original[box][i]!])?.[0]);
  const out: Partial<Record<BoxName, Rect | null>> = {};
  for (const box of ['media', 'crop'] as const) if (differs(box)) out[box] = parsed(fields[box]) ?? read.boxes[box];
  for (const box of kOwnBoxes) {
    if (same[box]) {
      if (read.own[box]) out[box] = null;
    } else if (!read.own[box] || differs(box)) out[box] = parsed(fields[box]) ?? read.boxes[box];
  }
  return out;
}

// Whether every box that is sent or shown is right.
export function boxesValid(fields: Fields, same: Readonly<Record<Own, boolean>>): boolean {
  return kBoxes.every((box) => ((kOwnBoxes as readonly string[]).includes(box) && same[box as Own]) || boxProblem(box, fields) === null);
}

export const boxOps = (pages: readonly string[], boxes: Partial<Record<BoxName, Rect | null>>): EditOperation[] => [{ op: 'setPageBoxes', args: { pages, boxes } }];
