// The Description tab's form: filled from the document's metadata, turned into the one
// patch that changes what the user changed (and, on a PDF/A file whose Info dictionary
// and XMP disagree, writes both alike), the fields taken out, and the operations of the
// dialog's one step.
import type { EditOperation } from '../edits/session';
import type { MetadataFacts, MetadataField } from './answer';
import { localInputOf, pdfDateOfInput, sameMinute } from './dates';
import { fieldNames } from './readView';
import { propText } from './texts';

export type FormField = Exclude<MetadataField, 'modified'>;
export const kFormFields: readonly FormField[] = ['title', 'authors', 'subject', 'keywords', 'created', 'creator', 'producer'];

export interface InfoForm {
  title: string;
  authors: string;
  subject: string;
  keywords: readonly string[];
  creator: string;
  producer: string;
  // A date-time input's value, in local time.
  created: string;
  removed: readonly MetadataField[];
}

// Keywords as a list: split at commas and semicolons, trimmed, empty and repeated
// ones dropped.
export function splitKeywords(text: string): string[] {
  const found: string[] = [];
  for (const piece of text.split(/[,;]/)) {
    const keyword = piece.trim();
    if (keyword !== '' && !found.includes(keyword)) found.push(keyword);
  }
  return found;
}

export const splitAuthors = (text: string) =>
  text
    .split(';')
    .map((author) => author.trim())
    .filter((author) => author !== '');

export function formOf(metadata: MetadataFacts): InfoForm {
  return {
    title: metadata.title ?? '',
    authors: metadata.authors.join('; '),
    subject: metadata.subject ?? '',
    keywords: splitKeywords(metadata.keywords ?? ''),
    creator: metadata.creator ?? '',
    producer: metadata.producer ?? '',
    created: localInputOf(metadata.created),
    removed: [],
  };
}

// Whether the file holds a value for the field.
export function hasValue(metadata: MetadataFacts, field: MetadataField): boolean {
  if (field === 'authors') return metadata.authors.length > 0;
  const value = metadata[field];
  return value !== null && value !== '';
}

type PatchValue = string | readonly string[] | null;
export type MetadataPatch = Partial<Record<FormField, PatchValue>>;

// A field's new value as the patch would write it; null when the field is left empty.
function newValue(form: InfoForm, field: FormField): string | readonly string[] | null {
  switch (field) {
    case 'authors': {
      const authors = splitAuthors(form.authors);
      return authors.length > 0 ? authors : null;
    }
    case 'keywords':
      return form.keywords.length > 0 ? form.keywords.join(', ') : null;
    case 'created':
      return form.created.trim() === '' ? null : pdfDateOfInput(form.created);
    default: {
      const text = form[field].trim();
      return text === '' ? null : text;
    }
  }
}

function sameAsFile(metadata: MetadataFacts, field: FormField, value: string | readonly string[]): boolean {
  switch (field) {
    case 'authors':
      return JSON.stringify(value) === JSON.stringify(metadata.authors);
    case 'keywords':
      return (value as string) === splitKeywords(metadata.keywords ?? '').join(', ');
    case 'created':
      return sameMinute(value as string, metadata.created);
    default:
      return value === metadata[field];
  }
}

function formValueChanged(form: InfoForm, initial: InfoForm, field: FormField): boolean {
  if (field === 'keywords') return form.keywords.join('\u0000') !== initial.keywords.join('\u0000');
  return form[field] !== initial[field];
}

export function patchOf(form: InfoForm, initial: InfoForm, metadata: MetadataFacts): MetadataPatch {
  const patch: MetadataPatch = {};
  const pdfa = metadata.pdfa !== null;
  for (const field of kFormFields) {
    if (form.removed.includes(field)) continue;
    const changed = formValueChanged(form, initial, field);
    const value = newValue(form, field);
    if (value === null) {
      if (changed && hasValue(metadata, field)) patch[field] = null;
      continue;
    }
    if ((changed && !sameAsFile(metadata, field, value)) || (pdfa && metadata.disagreements.includes(field))) patch[field] = value;
  }
  return patch;
}

// The fields marked for removal that the file holds.
export function removedKeys(form: InfoForm, metadata: MetadataFacts): MetadataField[] {
  return form.removed.filter((field) => hasValue(metadata, field));
}

// The dialog's operations in their order: the XMP edits, the patch, then the removals;
// each but a replacement of the packet may replace a packet that can't be read.
export function operationsOf(xmpEdits: readonly EditOperation[], patch: MetadataPatch, removed: readonly MetadataField[], malformed: boolean): EditOperation[] {
  const replacing = malformed ? { replaceMalformed: true } : {};
  const ops: EditOperation[] = xmpEdits.map((op) =>
    op.op === 'replaceXmpPacket' ? op : { op: op.op, args: { ...(op.args as Record<string, unknown>), ...replacing } },
  );
  if (Object.keys(patch).length > 0) ops.push({ op: 'setMetadata', args: { patch, ...replacing } });
  if (removed.length > 0) ops.push({ op: 'removeMetadata', args: { keys: [...removed], ...replacing } });
  return ops;
}

export interface FormNotice {
  key: 'malformed' | 'rewrite' | 'pdfa' | 'oneAuthor' | 'uaTitle';
  tone: 'info' | 'warning';
  title: string;
  body?: string;
}

// "PDF/A-" with the part and the conformance letter in lower case: "2b" reads PDF/A-2b.
export const pdfaLevel = (pdfa: string) => `PDF/A-${pdfa.toLowerCase()}`;

export function noticesOf(form: InfoForm, metadata: MetadataFacts, removing: boolean): FormNotice[] {
  const notices: FormNotice[] = [];
  if (metadata.packet === 'malformed') {
    notices.push({ key: 'malformed', tone: 'warning', title: propText('notice.malformed.title'), body: propText('notice.malformed.body') });
  }
  if (removing) notices.push({ key: 'rewrite', tone: 'info', title: propText('notice.rewrite.title'), body: propText('notice.rewrite.body') });
  if (metadata.pdfa !== null) {
    const level = pdfaLevel(metadata.pdfa);
    const disagreeing = metadata.disagreements.filter((field) => field !== 'modified');
    const body = [propText('notice.pdfa.body'), ...(disagreeing.length > 0 ? [propText('notice.pdfa.disagree', { fields: fieldNames(disagreeing) })] : [])].join(' ');
    notices.push({ key: 'pdfa', tone: 'info', title: propText('notice.pdfa.title', { level }), body });
    const authors = form.removed.includes('authors') ? 0 : splitAuthors(form.authors).length;
    if (metadata.pdfa.startsWith('1') && authors > 1) {
      notices.push({ key: 'oneAuthor', tone: 'warning', title: propText('warning.oneAuthor', { level, count: authors }) });
    }
  }
  const titled = !form.removed.includes('title') && form.title.trim() !== '';
  if (metadata.pdfua === 1 && !titled) notices.push({ key: 'uaTitle', tone: 'warning', title: propText('warning.uaTitle') });
  return notices;
}
