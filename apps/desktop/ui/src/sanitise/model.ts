// What the sanitise tool decides before anything draws: the presets and the selection,
// each category's line, the header, status and button texts, the reasons of a failure,
// and the report in its two exported forms and its name.
import { formatDate, formatList } from '../frame/texts';
import { baseDescription, describeFinding, describeKept, groupedDescriptions, kKeptKinds, kKinds, kKnownSubtypes } from './describe';
import { findingCount, hasWarning, inOrder, kCategories, kReportKey, type Category, type Finding, type SanitiseReport } from './report';
import { countText, sanText } from './texts';

export type Preset = 'custom' | 'sharing' | 'everything';
export const kPresets: readonly Preset[] = ['custom', 'sharing', 'everything'];

const kPresetSets: Readonly<Record<Exclude<Preset, 'custom'>, readonly Category[]>> = {
  sharing: ['metadata', 'attachments', 'active-content', 'hidden-content', 'history'],
  everything: kCategories,
};

export const categoryName = (category: Category) => sanText(`category.${category}`);

// A preset's categories less those that can't be checked; history is always there.
export function presetSelection(preset: Exclude<Preset, 'custom'>, unavailable: ReadonlyMap<Category, string>): Category[] {
  return inOrder(kPresetSets[preset].filter((category) => category === 'history' || !unavailable.has(category)));
}

// The preset whose set is the selection, else custom.
export function presetOf(selection: readonly Category[]): Preset {
  const chosen = inOrder(['history', ...selection]).join(' ');
  for (const preset of ['sharing', 'everything'] as const) if (inOrder(kPresetSets[preset]).join(' ') === chosen) return preset;
  return 'custom';
}

// A tick on or off; history stays and a category that can't be checked can't be chosen.
export function ticked(selection: readonly Category[], category: Category, on: boolean, unavailable: ReadonlyMap<Category, string>): Category[] {
  if (category === 'history' || (on && unavailable.has(category))) return inOrder(['history', ...selection]);
  const next = new Set(selection);
  if (on) next.add(category);
  else next.delete(category);
  return inOrder(['history', ...next]);
}

export function historyLine(findings: readonly Finding[]): string {
  const revisions = findings.filter((finding) => finding.kind === 'revision').length;
  const unused = findings.length - revisions;
  if (revisions > 0) return countText('history', revisions) + (unused > 0 ? countText('history.andUnused', unused) : '');
  return unused > 0 ? countText('history.unused', unused) : sanText('history.none');
}

export interface LineInputs {
  preview: SanitiseReport;
  chosen: SanitiseReport | null;
  unavailable: ReadonlyMap<Category, string>;
  selection: readonly Category[];
  preset: Preset;
}

// A category's line: why it can't be removed, its findings, or none; a category a
// preset leaves out says it is kept.
export function categoryLine(category: Category, { preview, chosen, unavailable, selection, preset }: LineInputs): string {
  const reason = unavailable.get(category);
  if (reason !== undefined) return sanText('unavailable', { reason });
  if (category === 'history') return historyLine((chosen ?? preview).findings.history);
  const detail = groupedDescriptions(preview.findings[category]) ?? sanText('noneFound');
  return preset !== 'custom' && !selection.includes(category) ? sanText('keptInPreset', { detail }) : detail;
}

export const xfaNote = (preview: SanitiseReport) => (hasWarning(preview, 'xfa-only-content-removed') ? sanText('xfa') : null);

// The items found: the first look's, with the history count of the chosen preview.
export function foundCount(preview: SanitiseReport, chosen: SanitiseReport | null): number {
  const history = (chosen ?? preview).findings.history.length;
  return findingCount(preview) - preview.findings.history.length + history;
}

export const itemsText = (count: number) => countText('items', count);

export function headerText(scanning: boolean, found: number, unavailable: number, file: string): string {
  if (scanning) return sanText('header.base');
  if (found > 0) return sanText('header.found', { count: itemsText(found), file });
  if (unavailable > 0) return sanText('header.partial', { file });
  return sanText('header.base');
}

export function statusText(found: number, unavailable: readonly Category[]): string {
  if (found > 0) return sanText('status.found', { count: itemsText(found) });
  if (unavailable.length > 0) return sanText('status.notChecked', { names: formatList(unavailable.map(categoryName)) });
  return sanText('status.nothing');
}

// The main button: busy, nothing to remove (disabled), signatures, or the count.
export function mainButton(busy: boolean, chosenCount: number | null, signatures: number): { text: string; disabled: boolean } {
  if (busy) return { text: sanText('button.busy'), disabled: true };
  if (chosenCount === null || chosenCount === 0) return { text: sanText('button.remove'), disabled: true };
  if (signatures > 0) return { text: sanText('button.signatures'), disabled: false };
  return { text: countText('button', chosenCount), disabled: false };
}

const kReasonCodes = [
  'sanitise-incomplete',
  'sanitise-limit',
  'extract-module-not-loaded',
  'owner-password-required',
  'password-required',
  'encrypted-base',
  'edit-diverged',
  'document-not-shown',
];

// A failure's reason by its code, or by a code its message names as "(code)" or is.
export function failureReason(error: { code?: unknown; message?: unknown }): string {
  const code = typeof error.code === 'string' ? error.code : '';
  const message = typeof error.message === 'string' ? error.message.trim() : '';
  const known =
    kReasonCodes.find((candidate) => candidate === code) ??
    kReasonCodes.find((candidate) => message === candidate || message.includes(`(${candidate})`));
  return sanText(known ? `reason.${known}` : 'reason.other');
}

// ---- the report ------------------------------------------------------------------

export interface KeptReport {
  report: SanitiseReport;
  // The first look's report, for what the chosen categories left.
  preview: SanitiseReport;
  unavailable: ReadonlyMap<Category, string>;
  // What a scan after the removal found left in the removed categories; null when it couldn't run.
  left: number | null;
  at: number;
  signatures: number;
}

export const removedCount = (report: SanitiseReport) => findingCount(report, report.categories.filter((category) => category !== 'history'));

export function scanText(left: number | null): string {
  if (left === null) return sanText('scan.failed');
  return left === 0 ? sanText('scan.clean') : countText('scan.left', left);
}

export function reportNotes({ report, signatures }: Pick<KeptReport, 'report' | 'signatures'>): string[] {
  const notes: string[] = [];
  if (signatures > 0) notes.push(countText('note.signatures', signatures));
  for (const warning of report.warnings) {
    if (warning.code === 'field-formatting-removed') notes.push(countText('note.field-formatting-removed', warning.fields?.length ?? 0));
    else if (['xfa-only-content-removed', 'conformance-claim-removed', 'hidden-content-kept'].includes(warning.code)) notes.push(sanText(`note.${warning.code}`));
  }
  return notes;
}

// The categories not chosen that held findings, then the hidden content that stayed.
export function keptLines({ report, preview, unavailable }: Pick<KeptReport, 'report' | 'preview' | 'unavailable'>): string[] {
  const lines: string[] = [];
  for (const category of kCategories) {
    if (report.categories.includes(category)) continue;
    const name = categoryName(category);
    if (unavailable.has(category)) lines.push(sanText('report.keptUnknown', { name }));
    else if (preview.findings[category].length > 0) lines.push(sanText('report.keptCount', { name, count: preview.findings[category].length }));
  }
  return [...lines, ...report.hiddenKept.map(describeKept)];
}

export const categoryCount = (category: Category, count: number) => sanText(category === 'history' ? 'report.countOnSave' : 'report.count', { count });

export const reportTime = (at: number) => formatDate(at, { dateStyle: 'medium', timeStyle: 'short' });

export function reportText(kept: KeptReport): string {
  const { report, left, at } = kept;
  const lines = [sanText('report.title'), reportTime(at), '', `${countText('report.removed', removedCount(report))} ${scanText(left)}`, ...reportNotes(kept)];
  for (const category of report.categories) {
    const findings = report.findings[category];
    lines.push('', `${categoryName(category)}: ${findings.length}`, ...findings.map((finding) => `- ${describeFinding(finding)}`));
  }
  const keptNow = keptLines(kept);
  if (keptNow.length > 0) lines.push('', sanText('report.kept'), ...keptNow.map((line) => `- ${line}`));
  return lines.map((line) => `${line}\n`).join('');
}

const known = (value: string | undefined) => (value === undefined ? undefined : kKnownSubtypes.has(value) ? value : 'other');

function reducedFinding(finding: Finding) {
  return {
    kind: Object.hasOwn(kKinds, finding.kind) || finding.kind === 'trigger' ? finding.kind : 'other',
    object: finding.object,
    holder: finding.holder,
    index: finding.index,
    subtype: known(finding.subtype),
    trigger: known(finding.trigger),
  };
}

// The report with only what this program knows of each finding, and the scan's result.
export function reportJson({ report, left }: Pick<KeptReport, 'report' | 'left'>): string {
  const value = {
    schema: report.schema,
    categories: report.categories,
    kept: report.kept,
    ...Object.fromEntries(
      kCategories.filter((category) => category !== 'history').map((category) => [kReportKey[category], report.findings[category].map(reducedFinding)]),
    ),
    hiddenKept: report.hiddenKept.map((entry) => ({ kind: Object.hasOwn(kKeptKinds, entry.kind) ? entry.kind : 'other', object: entry.object, index: entry.index, count: entry.count })),
    history: report.findings.history.map(reducedFinding),
    warnings: report.warnings.map(({ code, fields, annotations, pdfa, pdfua }) => ({ code, fields, annotations, pdfa, pdfua })),
    scan: left === null ? null : { left },
  };
  return `${JSON.stringify(value, null, 2)}\n`;
}

export type ExportForm = 'json' | 'text';

export function exportName(document: string, form: ExportForm): string {
  const stem = document.trim().replace(/\.pdf$/i, '').trim();
  return `${stem === '' ? 'sanitise-report' : `${stem}-sanitise-report`}.${form === 'json' ? 'json' : 'txt'}`;
}

export { baseDescription, describeFinding };
