// The page labels editor's rows: read from the document's ranges, checked, turned into
// labels for the preview, and written back as the ranges of one operation.
import type { EditOperation } from '../../edits/session';
import { textFor } from '../../frame/texts';
import { kLabelStyles, PageLabels, type LabelStyle } from '../../reader/pageLabels';

export type RowStyle = LabelStyle | 'none';
export const kRowStyles: readonly RowStyle[] = [...kLabelStyles, 'none'];

// As typed: the page and the start are texts until they are checked.
export interface LabelRowDraft {
  readonly page: string;
  readonly style: RowStyle;
  readonly prefix: string;
  readonly start: string;
}

// The rows of a `label_ranges` answer on the document's pages, with a decimal row from
// page 1 first when none starts there.
export function draftRows(answer: unknown, ids: readonly string[]): LabelRowDraft[] | null {
  if (!Array.isArray(answer)) return null;
  const index = new Map(ids.map((id, at) => [id, at]));
  const rows: LabelRowDraft[] = [];
  for (const range of answer as { page?: unknown; style?: unknown; prefix?: unknown; first?: unknown }[]) {
    const at = typeof range?.page === 'string' ? index.get(range.page) : undefined;
    if (at === undefined) continue;
    const style = (kLabelStyles as readonly unknown[]).includes(range.style) ? (range.style as LabelStyle) : 'none';
    const first = typeof range.first === 'number' && Number.isSafeInteger(range.first) && range.first >= 1 ? range.first : 1;
    rows.push({ page: String(at + 1), style, prefix: typeof range.prefix === 'string' ? range.prefix : '', start: String(first) });
  }
  rows.sort((a, b) => Number(a.page) - Number(b.page));
  if (!rows.some((row) => row.page === '1')) rows.unshift({ page: '1', style: 'decimal', prefix: '', start: '1' });
  return rows;
}

const whole = (text: string) => (/^[0-9]+$/.test(text.trim()) ? Number(text.trim()) : Number.NaN);

export interface RowProblems {
  readonly page?: string;
  readonly start?: string;
}

// Each row's problems: a page outside 1 to the count, two rows on the first page found
// twice (told on both), a start below 1.
export function rowProblems(rows: readonly LabelRowDraft[], count: number): RowProblems[] {
  const pages = rows.map((row) => whole(row.page));
  const seen = new Map<number, number>();
  let clash: number | null = null;
  pages.forEach((page, at) => {
    if (clash !== null || !(page >= 1 && page <= count)) return;
    if (seen.has(page)) clash = page;
    else seen.set(page, at);
  });
  return rows.map((row, at) => {
    const page = pages[at]!;
    const start = whole(row.start);
    const problems: { page?: string; start?: string } = {};
    if (!(Number.isSafeInteger(page) && page >= 1 && page <= count)) problems.page = textFor('organise.labels.pageRange', { count });
    else if (page === clash) problems.page = textFor('organise.labels.clash', { page });
    if (!(Number.isSafeInteger(start) && start >= 1)) problems.start = textFor('organise.labels.start.problem');
    return problems;
  });
}

// The labels the rows give, from the rows without problems.
export function labelsOf(rows: readonly LabelRowDraft[], count: number): PageLabels {
  const problems = rowProblems(rows, count);
  const valid = rows.filter((_row, at) => !problems[at]!.page && !problems[at]!.start);
  return new PageLabels(
    valid.map((row) => ({ from: whole(row.page) - 1, style: row.style === 'none' ? null : row.style, prefix: row.prefix, start: whole(row.start) })),
    count,
  );
}

export type PreviewLine = { readonly kind: 'page'; readonly page: number; readonly label: string } | { readonly kind: 'skip'; readonly text: string };

// The first three pages, the last two and each row's page with its neighbours; the
// stretches between them are told as where they continue.
export function previewLines(rows: readonly LabelRowDraft[], labels: PageLabels, count: number): PreviewLine[] {
  const shown = new Set<number>();
  for (const page of [1, 2, 3, count - 1, count]) shown.add(page);
  for (const row of rows) {
    const page = whole(row.page);
    for (const near of [page - 1, page, page + 1]) shown.add(near);
  }
  const pages = [...shown].filter((page) => Number.isSafeInteger(page) && page >= 1 && page <= count).sort((a, b) => a - b);
  const lines: PreviewLine[] = [];
  let last = 0;
  for (const page of pages) {
    if (page > last + 1) {
      const [from, to] = [last + 1, page - 1];
      lines.push({ kind: 'skip', text: textFor('organise.labels.continue', { from, to, first: labels.labelOf(from - 1), last: labels.labelOf(to - 1) }) });
    }
    lines.push({ kind: 'page', page, label: labels.labelOf(page - 1) });
    last = page;
  }
  return lines;
}

// The first two pages that show one label, if any do.
export function sameLabel(labels: PageLabels, count: number): { first: number; second: number; label: string } | null {
  const seen = new Map<string, number>();
  for (let page = 1; page <= count; page++) {
    const label = labels.labelOf(page - 1);
    const before = seen.get(label);
    if (before !== undefined) return { first: before, second: page, label };
    seen.set(label, page);
  }
  return null;
}

export function labelOps(rows: readonly LabelRowDraft[], ids: readonly string[]): EditOperation[] {
  const ranges = [...rows]
    .sort((a, b) => whole(a.page) - whole(b.page))
    .map((row) => ({
      page: ids[whole(row.page) - 1]!,
      ...(row.style !== 'none' ? { style: row.style } : {}),
      ...(row.prefix !== '' ? { prefix: row.prefix } : {}),
      ...(whole(row.start) !== 1 ? { first: whole(row.start) } : {}),
    }));
  return [{ op: 'setPageLabels', args: { ranges } }];
}
