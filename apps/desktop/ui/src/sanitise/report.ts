// A sanitise report as the engine answers it, read so that nothing odd in it can break
// the tool: lists that are not lists are empty, findings without a kind are left out,
// numbers that are not whole and non-negative are absent.

export const kCategories = ['metadata', 'annotations', 'attachments', 'active-content', 'hidden-content', 'history'] as const;
export type Category = (typeof kCategories)[number];

// The report's member for each category's findings.
export const kReportKey: Readonly<Record<Category, string>> = {
  metadata: 'metadata',
  annotations: 'annotations',
  attachments: 'attachments',
  'active-content': 'activeContent',
  'hidden-content': 'hiddenContent',
  history: 'history',
};

export interface Finding {
  readonly kind: string;
  readonly object?: number;
  readonly holder?: number;
  readonly index?: number;
  readonly subtype?: string;
  readonly trigger?: string;
}

export interface KeptEntry {
  readonly kind: string;
  readonly object?: number;
  readonly index?: number;
  readonly count: number;
}

export interface ReportWarning {
  readonly code: string;
  readonly fields?: readonly number[];
  readonly annotations?: readonly number[];
  readonly pdfa?: number;
  readonly pdfua?: number;
}

export interface SanitiseReport {
  readonly schema: string;
  readonly categories: readonly Category[];
  readonly kept: readonly Category[];
  readonly findings: Readonly<Record<Category, readonly Finding[]>>;
  readonly hiddenKept: readonly KeptEntry[];
  readonly warnings: readonly ReportWarning[];
}

type Loose = Record<string, unknown>;
const objectOf = (value: unknown): Loose | null => (typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Loose) : null);
const whole = (value: unknown): number | undefined => (typeof value === 'number' && Number.isSafeInteger(value) && value >= 0 ? value : undefined);
const text = (value: unknown): string | undefined => (typeof value === 'string' ? value : undefined);
const listOf = (value: unknown): unknown[] => (Array.isArray(value) ? value : []);
const numbers = (value: unknown): number[] | undefined =>
  Array.isArray(value) ? value.map(whole).filter((item): item is number => item !== undefined) : undefined;

// The members that are present, so that an absent one stays absent in the JSON form.
function present<T extends object>(record: T): T {
  return Object.fromEntries(Object.entries(record).filter(([, value]) => value !== undefined)) as T;
}

export const isCategory = (value: unknown): value is Category => kCategories.includes(value as Category);

export const inOrder = (categories: Iterable<Category>): Category[] => {
  const chosen = new Set(categories);
  return kCategories.filter((category) => chosen.has(category));
};

function readFinding(value: unknown): Finding | null {
  const item = objectOf(value);
  const kind = text(item?.kind);
  if (!item || kind === undefined) return null;
  return present({
    kind,
    object: whole(item.object),
    holder: whole(item.holder),
    index: whole(item.index),
    subtype: text(item.subtype),
    trigger: text(item.trigger),
  });
}

function readKept(value: unknown): KeptEntry | null {
  const item = objectOf(value);
  const kind = text(item?.kind);
  if (!item || kind === undefined) return null;
  return present({ kind, object: whole(item.object), index: whole(item.index), count: whole(item.count) ?? 1 });
}

function readWarning(value: unknown): ReportWarning | null {
  const item = objectOf(value);
  const code = text(item?.code);
  if (!item || code === undefined) return null;
  return present({ code, fields: numbers(item.fields), annotations: numbers(item.annotations), pdfa: whole(item.pdfa), pdfua: whole(item.pdfua) });
}

const readAll = <T>(value: unknown, read: (item: unknown) => T | null): T[] =>
  listOf(value)
    .map(read)
    .filter((item): item is T => item !== null);

// The report, or null when the answer is no report at all. The engine may send it as
// its JSON text.
export function readSanitiseReport(answer: unknown): SanitiseReport | null {
  let value = answer;
  if (typeof answer === 'string') {
    try {
      value = JSON.parse(answer) as unknown;
    } catch {
      return null;
    }
  }
  const report = objectOf(value);
  if (!report) return null;
  const findings = Object.fromEntries(kCategories.map((category) => [category, readAll(report[kReportKey[category]], readFinding)])) as Record<Category, Finding[]>;
  return {
    schema: text(report.schema) ?? '',
    categories: inOrder(listOf(report.categories).filter(isCategory)),
    kept: inOrder(listOf(report.kept).filter(isCategory)),
    findings,
    hiddenKept: readAll(report.hiddenKept, readKept),
    warnings: readAll(report.warnings, readWarning),
  };
}

export function emptyReport(categories: readonly Category[] = []): SanitiseReport {
  const findings = Object.fromEntries(kCategories.map((category) => [category, []])) as unknown as Record<Category, Finding[]>;
  const chosen = inOrder(['history', ...categories]);
  return { schema: '', categories: chosen, kept: kCategories.filter((category) => !chosen.includes(category)), findings, hiddenKept: [], warnings: [] };
}

export const hasWarning = (report: SanitiseReport | null, code: string) => report?.warnings.some((warning) => warning.code === code) ?? false;

// The number of findings over these categories (all by default).
export function findingCount(report: SanitiseReport, categories: readonly Category[] = kCategories): number {
  return categories.reduce((total, category) => total + report.findings[category].length, 0);
}
