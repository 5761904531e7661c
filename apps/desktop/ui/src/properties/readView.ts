// The read view: what a document is and holds, as labelled rows in sections, each row
// copied alone or all of them as one text.
import { formatList, formatNumber } from '../frame/texts';
import type { DocumentFacts, FontFact, PropertiesAnswer } from './answer';
import { showDate } from './dates';
import { propPlural, propText } from './texts';
import { propertyTexts, readPacket } from './xmp/packet';

export interface Row {
  key: string;
  label: string;
  value: string;
}

export interface Section {
  key: 'description' | 'document' | 'security';
  title: string;
  rows: readonly Row[];
  note?: string;
}

export interface FontRow {
  name: string;
  type: string;
  storage: string;
}

export interface PageExtent {
  width: number;
  height: number;
  rotation: number;
}

export const kNs = {
  dc: 'http://purl.org/dc/elements/1.1/',
  pdf: 'http://ns.adobe.com/pdf/1.3/',
  xmp: 'http://ns.adobe.com/xap/1.0/',
} as const;

const row = (key: string, value: string): Row => ({ key, label: propText(`row.${key}`), value });

// The description's values: the packet's where it holds them, else the Info
// dictionary's; a packet that does not parse holds none.
export function describedValues(answer: PropertiesAnswer): Record<'title' | 'author' | 'subject' | 'keywords' | 'created' | 'modified' | 'creator' | 'producer', string | null> {
  const xml = answer.xmp.xml;
  const read = xml ? readPacket(xml) : null;
  const descriptions = read?.ok ? read.descriptions : [];
  const { info } = answer.properties;
  const pick = (namespace: string, name: string, fallback: string | undefined, join = false): string | null => {
    const texts = propertyTexts(descriptions, namespace, name);
    if (texts && texts.length > 0) return join ? texts.join('; ') : texts[0]!;
    return fallback ?? null;
  };
  return {
    title: pick(kNs.dc, 'title', info.title),
    author: pick(kNs.dc, 'creator', info.author, true),
    subject: pick(kNs.dc, 'description', info.subject),
    keywords: pick(kNs.pdf, 'Keywords', info.keywords),
    created: pick(kNs.xmp, 'CreateDate', info.created),
    modified: pick(kNs.xmp, 'ModifyDate', info.modified),
    creator: pick(kNs.xmp, 'CreatorTool', info.creator),
    producer: pick(kNs.pdf, 'Producer', info.producer),
  };
}

export function madeWith(creator: string | null, producer: string | null): string | null {
  if (creator && producer && creator !== producer) return propText('madeWith', { creator, producer });
  return creator || producer || null;
}

function descriptionSection(answer: PropertiesAnswer): Section {
  const values = describedValues(answer);
  const shown = (value: string | null) => (value === null || value === '' ? propText('notSet') : value);
  const date = (value: string | null) => (value === null || value === '' ? propText('notSet') : showDate(value));
  return {
    key: 'description',
    title: propText('section.description'),
    rows: [
      row('title', shown(values.title)),
      row('author', shown(values.author)),
      row('subject', shown(values.subject)),
      row('keywords', shown(values.keywords)),
      row('created', date(values.created)),
      row('modified', date(values.modified)),
      row('madeWith', shown(madeWith(values.creator, values.producer))),
    ],
  };
}

// Labels sharing a prefix whose trailing numbers follow each other, as one run.
export function labelRuns(labels: readonly string[]): string {
  const runs: string[] = [];
  let start: { text: string; prefix: string; number: number } | null = null;
  let last: { text: string; prefix: string; number: number } | null = null;
  const close = () => {
    if (start && last) runs.push(start === last ? start.text : `${start.text}–${last.text}`);
  };
  for (const label of labels) {
    const match = /^(.*?)(\d+)$/.exec(label);
    const here = match ? { text: label, prefix: match[1]!, number: Number(match[2]) } : null;
    if (here && last && here.prefix === last.prefix && here.number === last.number + 1) {
      last = here;
      continue;
    }
    close();
    if (here) start = last = here;
    else {
      runs.push(label);
      start = last = null;
    }
  }
  close();
  return runs.join(', ');
}

const kNamedSizes: readonly [string, number, number][] = [
  ['US Letter', 612, 792],
  ['US Legal', 612, 1008],
  ['Tabloid', 792, 1224],
  ['A3', 841.89, 1190.55],
  ['A4', 595.28, 841.89],
  ['A5', 419.53, 595.28],
];

// A page's size as shown: its name within 2 points either way round, else inches.
export function sizeName({ width, height, rotation }: PageExtent): string {
  const turned = ((rotation % 360) + 360) % 360 === 90 || ((rotation % 360) + 360) % 360 === 270;
  const [w, h] = turned ? [height, width] : [width, height];
  const [short, long] = w <= h ? [w, h] : [h, w];
  const named = kNamedSizes.find(([, a, b]) => Math.abs(short - a) <= 2 && Math.abs(long - b) <= 2);
  if (named) return named[0];
  const inches = (points: number) => formatNumber(points / 72, { maximumFractionDigits: 2 });
  return propText('pageSize.inches', { width: inches(w), height: inches(h) });
}

export function pageSizes(pages: readonly PageExtent[]): string | null {
  if (pages.length === 0) return null;
  const counts = new Map<string, number>();
  for (const page of pages) {
    const name = sizeName(page);
    counts.set(name, (counts.get(name) ?? 0) + 1);
  }
  if (counts.size === 1) return propText('pageSize.all', { size: counts.keys().next().value! });
  const sizes = [...counts].sort((a, b) => b[1] - a[1]).map(([size, count]) => propText('pageSize.count', { count: formatNumber(count), size }));
  return propText('pageSize.mixed', { sizes: sizes.join(', ') });
}

// Powers of 1,000, at most one decimal; the unit chosen after rounding, so that
// 999,999 bytes read "1 MB" rather than "1,000 KB".
export function fileSize(bytes: number): string {
  const whole = formatNumber(bytes);
  if (bytes < 1000) return propText('fileSize.bytes', { bytes: whole });
  const units = ['KB', 'MB', 'GB'];
  let unit = 0;
  let scaled = bytes / 1000;
  while (unit < units.length - 1 && Math.round(scaled * 10) / 10 >= 1000) {
    scaled /= 1000;
    unit++;
  }
  const size = `${formatNumber(scaled, { maximumFractionDigits: 1 })} ${units[unit]}`;
  return propText('fileSize.scaled', { size, bytes: whole });
}

function containsText({ contains }: DocumentFacts): string {
  return [
    propPlural('attachments', contains.attachments),
    propText(contains.forms ? 'form' : 'noForms'),
    propText(contains.javascript ? 'javascript' : 'noJavascript'),
  ].join(' · ');
}

function documentSection(answer: PropertiesAnswer, pages: readonly PageExtent[]): Section {
  const facts = answer.properties;
  const count = formatNumber(facts.pageCount);
  const rows = [
    row('version', facts.version ?? propText('notSet')),
    row('pages', answer.labels && answer.labels.length > 0 ? propText('pagesLabelled', { count, labels: labelRuns(answer.labels) }) : count),
  ];
  const sizes = pageSizes(pages);
  if (sizes) rows.push(row('pageSize', sizes));
  if (facts.fileSize !== null) rows.push(row('fileSize', fileSize(facts.fileSize)));
  rows.push(
    row('tagged', propText(facts.tagged ? 'taggedYes' : 'no')),
    row('fastWebView', propText(facts.linearized ? 'yes' : 'no')),
    row('contains', containsText(facts)),
  );
  return { key: 'document', title: propText('section.document'), rows };
}

export function cipherName(encryption: NonNullable<DocumentFacts['encryption']>): string {
  switch (encryption.cipher) {
    case 'rc4':
      return propText('cipher.rc4');
    case 'aes-128':
    case 'aes-256':
      return propText('cipher.aes');
    case 'identity':
      return propText('cipher.identity');
    default:
      return propText('cipher.other', { bits: formatNumber(encryption.keyBits) });
  }
}

function permissionsText(permissions: NonNullable<NonNullable<DocumentFacts['encryption']>['permissions']>): string {
  const state = (allowed: boolean) => propText(allowed ? 'allowed' : 'notAllowed');
  const line = (key: string, value: string) => propText('permissionLine', { label: propText(`permission.${key}`), state: value });
  return [
    line('print', permissions.print && !permissions.printHighQuality ? propText('standardOnly') : state(permissions.print)),
    line('copy', state(permissions.copy)),
    line('modify', state(permissions.modify)),
    line('annotate', state(permissions.annotate)),
    line('fillForms', state(permissions.fillForms)),
  ].join(' · ');
}

function securitySection({ properties }: PropertiesAnswer): Section {
  const { encryption, signatures } = properties;
  const rows = [
    row(
      'encryption',
      encryption ? propText('encrypted', { cipher: cipherName(encryption), revision: formatNumber(encryption.revision) }) : propText('encryptionNone'),
    ),
  ];
  if (encryption?.permissions) rows.push(row('permissions', permissionsText(encryption.permissions)));
  rows.push(row('signatures', propPlural('signatures', signatures)));
  return { key: 'security', title: propText('section.security'), rows, ...(encryption?.permissions ? { note: propText('permissionsNote') } : {}) };
}

export function fontRows(fonts: readonly FontFact[]): FontRow[] {
  return fonts.map((font) => ({
    name: font.name || propText('noFontName'),
    type: font.kind ?? '',
    storage: propText(font.embedded ? (font.subset ? 'embeddedSubset' : 'embedded') : 'notEmbedded'),
  }));
}

export interface ReadView {
  sections: readonly Section[];
  fonts: readonly FontRow[];
}

// The File tab leaves the description out: the Description tab edits it.
export function readView(answer: PropertiesAnswer, pages: readonly PageExtent[], { description = true } = {}): ReadView {
  const sections = [documentSection(answer, pages), securitySection(answer)];
  return { sections: description ? [descriptionSection(answer), ...sections] : sections, fonts: fontRows(answer.properties.fonts) };
}

export const rowText = (row: Row) => `${row.label}: ${row.value}`;

export function copyAllText(view: ReadView): string {
  const blocks = view.sections.map((section) => [section.title, ...section.rows.map(rowText)].join('\n'));
  const fonts = view.fonts.length === 0 ? [propText('noFonts')] : view.fonts.map((font) => [font.name, font.type, font.storage].filter((part) => part !== '').join(' · '));
  blocks.push([propText('section.fonts'), ...fonts].join('\n'));
  return blocks.join('\n\n');
}

// Field names in a sentence: "title and author".
export const fieldNames = (fields: readonly string[]) => formatList(fields.map((field) => propText(`name.${field}`)));
