// What the engine answers of an edit, read as the session takes it: every field as it
// reads when the engine sent something else.

// A page as an answer lists it; its index is its place in that list.
export interface EditPage {
  readonly index: number;
  readonly id: string;
  readonly width: number;
  readonly height: number;
  readonly rotation: number;
}

export type Outcome = 'applied' | 'partial' | 'skipped';

// The fields of an edit report the session reads, each as it reads when the engine sent
// something else: pages absent (the last known stand), nothing touched, no reversal.
export interface EditReport {
  changed: boolean;
  pages: EditPage[] | null;
  touched: string[];
  reversal: Outcome | null;
  sanitised?: unknown;
  security?: unknown;
  createdOutlineItems: string[];
  createdAnnotations: string[];
  outlineRepaired: boolean;
  warnings: string[];
}

const strings = (value: unknown): string[] => (Array.isArray(value) ? value.filter((item): item is string => typeof item === 'string') : []);
// A warning is its diagnostic, as a record or its JSON text; what a person reads is its
// message. Anything else says nothing a person could read.
function warningText(warning: unknown): string | null {
  let value = warning;
  if (typeof warning === 'string') {
    try {
      value = JSON.parse(warning) as unknown;
    } catch {
      return warning === '' ? null : warning;
    }
  }
  const message = typeof value === 'object' && value !== null ? (value as { message?: unknown }).message : undefined;
  if (typeof message === 'string' && message !== '') return message;
  return typeof warning === 'string' && warning !== '' ? warning : null;
}

const warningTexts = (value: unknown): string[] =>
  Array.isArray(value) ? value.map(warningText).filter((text): text is string => text !== null) : [];

const finite = (value: unknown) => (typeof value === 'number' && Number.isFinite(value) ? value : 0);

export function readPages(value: unknown): EditPage[] | null {
  if (!Array.isArray(value)) return null;
  const pages: EditPage[] = [];
  for (const entry of value) {
    if (typeof entry !== 'object' || entry === null || typeof (entry as { id?: unknown }).id !== 'string') return null;
    const { id, width, height, rotate, rotation } = entry as Record<string, unknown>;
    pages.push({ index: pages.length, id: id as string, width: finite(width), height: finite(height), rotation: finite(rotate ?? rotation) });
  }
  return pages;
}

export function readReport(answer: unknown): EditReport {
  const value = (typeof answer === 'object' && answer !== null ? answer : {}) as Record<string, unknown>;
  const reversal = value.reversal;
  return {
    changed: value.changed === true,
    pages: readPages(value.pages),
    touched: strings(value.touched),
    reversal: reversal === 'applied' || reversal === 'partial' || reversal === 'skipped' ? reversal : null,
    ...(value.sanitised !== undefined && value.sanitised !== null ? { sanitised: value.sanitised } : {}),
    ...(value.security !== undefined && value.security !== null ? { security: value.security } : {}),
    createdOutlineItems: strings(value.createdOutlineItems),
    createdAnnotations: strings(value.createdAnnotations),
    outlineRepaired: value.outlineRepaired === true,
    warnings: warningTexts(value.warnings),
  };
}
