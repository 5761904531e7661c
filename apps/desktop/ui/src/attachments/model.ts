// What the attachments tab knows of a file: the engine's record read defensively (an
// odd member counts as absent, an unknown relationship as unspecified), its display
// name, its kind, whether it is a program, and where it belongs.
import { formatNumber } from '../frame/texts';
import { attText } from './texts';

export type Relationship = 'source' | 'data' | 'alternative' | 'supplement' | 'encryptedPayload' | 'formData' | 'schema' | 'unspecified';
export const kRelationships: readonly Relationship[] = ['source', 'data', 'alternative', 'supplement', 'encryptedPayload', 'formData', 'schema', 'unspecified'];
// The ones a user may choose; the others are kept as read.
export const kChosenRelationships: readonly Relationship[] = ['source', 'data', 'alternative', 'supplement', 'unspecified'];

export interface Holder {
  readonly kind: string;
  readonly page: number | null;
}

export interface Attachment {
  readonly id: string;
  readonly key: string | null;
  readonly name: string | null;
  readonly description: string | null;
  readonly mime: string | null;
  readonly size: number | null;
  readonly created: string | null;
  readonly modified: string | null;
  readonly embedded: boolean;
  readonly hasChecksum: boolean;
  readonly relationship: Relationship;
  readonly holders: readonly Holder[];
}

const text = (value: unknown) => (typeof value === 'string' ? value : null);
const count = (value: unknown) => (typeof value === 'number' && Number.isSafeInteger(value) && value >= 0 ? value : null);

function readHolder(value: unknown): Holder[] {
  if (typeof value !== 'object' || value === null) return [];
  const { kind, page } = value as { kind?: unknown; page?: unknown };
  return typeof kind === 'string' ? [{ kind, page: count(page) }] : [];
}

function readAttachment(value: unknown): Attachment[] {
  if (typeof value !== 'object' || value === null) return [];
  const record = value as Record<string, unknown>;
  const id = text(record.id);
  if (id === null) return [];
  const relationship = kRelationships.includes(record.relationship as Relationship) ? (record.relationship as Relationship) : 'unspecified';
  return [
    {
      id,
      key: text(record.key),
      name: text(record.name),
      description: text(record.description),
      mime: text(record.mime),
      // A size past what a number holds exactly is not known.
      size: count(record.size),
      created: text(record.created),
      modified: text(record.modified),
      embedded: record.embedded === true,
      hasChecksum: record.hasChecksum === true,
      relationship,
      holders: Array.isArray(record.holders) ? record.holders.flatMap(readHolder) : [],
    },
  ];
}

export function readAttachments(answer: unknown): Attachment[] {
  if (!Array.isArray(answer)) throw new Error('the attachments answer is not a list');
  return answer.flatMap(readAttachment);
}

export function readLimit(answer: unknown): number {
  const limit = count(answer);
  if (limit === null) throw new Error('the attachment limit is not a number');
  return limit;
}

// Control characters would show as nothing or break the row; names stay plain text.
const kControls = /[\u0000-\u001f\u007f-\u009f]+/g;

export function displayName(attachment: Pick<Attachment, 'name' | 'key'>): string {
  const clean = (value: string | null) => (value ?? '').replace(kControls, ' ').trim();
  return clean(attachment.name) || clean(attachment.key) || attText('untitled');
}

export function extensionOf(name: string): string {
  const dot = name.lastIndexOf('.');
  return dot < 0 ? '' : name.slice(dot + 1).toLowerCase();
}

const kProgramExtensions = new Set(
  'app apk bat bin cmd com cpl dll dmg exe hta jar js jse lnk msi pkg ps1 py scr sh vbe vbs wsf'.split(' '),
);
const kProgramTypes = new Set([
  'application/x-msdownload',
  'application/x-msdos-program',
  'application/x-executable',
  'application/x-sh',
  'application/x-bat',
  'application/javascript',
  'text/javascript',
  'application/vnd.microsoft.portable-executable',
  'application/java-archive',
]);

export function isProgram(name: string, mime: string | null): boolean {
  return kProgramExtensions.has(extensionOf(name)) || kProgramTypes.has((mime ?? '').trim().toLowerCase());
}

export type Kind = 'Program' | 'PDF' | 'Spreadsheet' | 'Data' | 'Image' | 'Text' | 'File';

// The first rule that matches names the kind.
export function kindOf(name: string, mime: string | null): Kind {
  const type = (mime ?? '').trim().toLowerCase();
  const extension = extensionOf(name);
  if (isProgram(name, mime)) return 'Program';
  if (type === 'application/pdf' || extension === 'pdf') return 'PDF';
  if (type.includes('spreadsheet') || type.includes('excel') || ['xlsx', 'xls', 'ods', 'numbers'].includes(extension)) return 'Spreadsheet';
  if (type.includes('xml') || type.includes('json') || type === 'text/csv' || ['xml', 'json', 'csv'].includes(extension)) return 'Data';
  if (type.startsWith('image/')) return 'Image';
  if (type.startsWith('text/') || extension === 'txt') return 'Text';
  return 'File';
}

const kTypesByExtension: Readonly<Record<string, string>> = {
  csv: 'text/csv',
  json: 'application/json',
  jpeg: 'image/jpeg',
  jpg: 'image/jpeg',
  pdf: 'application/pdf',
  png: 'image/png',
  txt: 'text/plain',
  xlsx: 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet',
  xml: 'text/xml',
};

export function mimeFor(name: string): string {
  return kTypesByExtension[extensionOf(name)] ?? 'application/octet-stream';
}

// Powers of 1,000 with at most one decimal, the unit chosen after rounding.
export function shortSize(bytes: number): string {
  if (bytes < 1000) return attText('bytes', { bytes: formatNumber(bytes) });
  const units = ['KB', 'MB', 'GB', 'TB', 'PB'];
  let unit = 0;
  let scaled = bytes / 1000;
  while (unit < units.length - 1 && Math.round(scaled * 10) / 10 >= 1000) {
    scaled /= 1000;
    unit++;
  }
  return `${formatNumber(scaled, { maximumFractionDigits: 1 })} ${units[unit]}`;
}

// Where a file belongs: the first holder that is a page, an annotation or the document.
export type Place = { kind: 'page'; page: number } | { kind: 'comment'; page: number } | { kind: 'document' } | { kind: 'list' };

export function placeOf(attachment: Pick<Attachment, 'holders'>): Place {
  for (const holder of attachment.holders) {
    if (holder.kind === 'document') return { kind: 'document' };
    if (holder.page === null) continue;
    if (holder.kind === 'page') return { kind: 'page', page: holder.page };
    if (holder.kind === 'annotation' || holder.kind === 'fileAttachment') return { kind: 'comment', page: holder.page };
  }
  return { kind: 'list' };
}

// The badge of a related file, none for an unspecified relationship or a file that
// belongs to nothing but the list. `label` names a page by its position.
export function badgeOf(attachment: Pick<Attachment, 'holders' | 'relationship'>, label: (page: number) => string): string | null {
  if (attachment.relationship === 'unspecified') return null;
  const place = placeOf(attachment);
  if (place.kind === 'list') return null;
  const target = place.kind === 'document' ? attText('target.document') : attText('target.page', { page: label(place.page) });
  return attText(`badge.${attachment.relationship}`, { target });
}

// The UTC moment as a PDF date; none when the time is not known.
export function pdfDateUtc(ms: number | null | undefined): string | null {
  if (typeof ms !== 'number' || !Number.isFinite(ms)) return null;
  const at = new Date(ms);
  if (Number.isNaN(at.getTime())) return null;
  const two = (n: number) => String(n).padStart(2, '0');
  const year = at.getUTCFullYear();
  if (year < 0 || year > 9999) return null;
  return `D:${String(year).padStart(4, '0')}${two(at.getUTCMonth() + 1)}${two(at.getUTCDate())}${two(at.getUTCHours())}${two(at.getUTCMinutes())}${two(at.getUTCSeconds())}Z`;
}
