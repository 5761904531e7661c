// The engine's answer about a document, read defensively: a member missing or of the
// wrong kind counts as absent, so that a short or odd answer still shows what it has.

export type Cipher = 'rc4' | 'aes-128' | 'aes-256' | 'identity' | 'other';
export type PacketStatus = 'absent' | 'parsed' | 'malformed';
export type MetadataField = 'title' | 'authors' | 'subject' | 'keywords' | 'creator' | 'producer' | 'created' | 'modified';

export const kMetadataFields: readonly MetadataField[] = ['title', 'authors', 'subject', 'keywords', 'created', 'modified', 'creator', 'producer'];

export interface Permissions {
  print: boolean;
  printHighQuality: boolean;
  copy: boolean;
  modify: boolean;
  annotate: boolean;
  fillForms: boolean;
}

export interface Encryption {
  cipher: Cipher;
  keyBits: number;
  revision: number;
  permissions: Permissions | null;
}

export interface FontFact {
  name: string | null;
  kind: string | null;
  embedded: boolean;
  subset: boolean;
}

// What the file is, with the Info dictionary's own texts.
export interface DocumentFacts {
  version: string | null;
  pageCount: number;
  fileSize: number | null;
  tagged: boolean;
  linearized: boolean;
  contains: { attachments: number; forms: boolean; javascript: boolean };
  encryption: Encryption | null;
  signatures: number;
  fonts: readonly FontFact[];
  info: Partial<Record<'title' | 'author' | 'subject' | 'keywords' | 'creator' | 'producer' | 'created' | 'modified', string>>;
}

// The description as the engine merged it from Info and XMP.
export interface MetadataFacts {
  title: string | null;
  authors: readonly string[];
  subject: string | null;
  keywords: string | null;
  creator: string | null;
  producer: string | null;
  created: string | null;
  modified: string | null;
  pdfa: string | null;
  pdfua: number | null;
  disagreements: readonly MetadataField[];
  packet: PacketStatus;
}

export interface XmpFacts {
  xml: string | null;
  status: PacketStatus;
  pdfa: string | null;
}

export interface PropertiesAnswer {
  properties: DocumentFacts;
  labels: readonly string[] | null;
  metadata: MetadataFacts;
  xmp: XmpFacts;
}

type Loose = Record<string, unknown>;

const objectOf = (value: unknown): Loose => (typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Loose) : {});
const textOf = (value: unknown): string | null => (typeof value === 'string' ? value : null);
const countOf = (value: unknown): number => (typeof value === 'number' && Number.isFinite(value) && value >= 0 ? Math.floor(value) : 0);
const flagOf = (value: unknown): boolean => value === true;
const textsOf = (value: unknown): string[] => (Array.isArray(value) ? value.filter((item): item is string => typeof item === 'string') : []);
const statusOf = (value: unknown): PacketStatus => (value === 'parsed' || value === 'malformed' ? value : 'absent');

const kCiphers: readonly Cipher[] = ['rc4', 'aes-128', 'aes-256', 'identity', 'other'];

function readEncryption(value: unknown): Encryption | null {
  if (typeof value !== 'object' || value === null) return null;
  const loose = value as Loose;
  const cipher = kCiphers.find((known) => known === loose.cipher) ?? 'other';
  const granted = loose.permissions;
  const permissions =
    typeof granted === 'object' && granted !== null
      ? (Object.fromEntries(
          (['print', 'printHighQuality', 'copy', 'modify', 'annotate', 'fillForms'] as const).map((key) => [key, flagOf((granted as Loose)[key])]),
        ) as unknown as Permissions)
      : null;
  return { cipher, keyBits: countOf(loose.keyBits), revision: countOf(loose.revision), permissions };
}

function readFonts(value: unknown): FontFact[] {
  if (!Array.isArray(value)) return [];
  return value.map((entry) => {
    const font = objectOf(entry);
    return { name: textOf(font.name), kind: textOf(font.kind), embedded: flagOf(font.embedded), subset: flagOf(font.subset) };
  });
}

const kInfoKeys = ['title', 'author', 'subject', 'keywords', 'creator', 'producer', 'created', 'modified'] as const;

export function readProperties(answer: unknown): PropertiesAnswer {
  const whole = objectOf(answer);
  const facts = objectOf(whole.properties);
  const contains = objectOf(facts.contains);
  const info: DocumentFacts['info'] = {};
  for (const key of kInfoKeys) {
    const text = textOf(facts[key]);
    if (text !== null) info[key] = text;
  }
  const metadata = objectOf(whole.metadata);
  const xmp = objectOf(whole.xmp);
  const labels = Array.isArray(whole.labels) ? textsOf(whole.labels) : null;
  return {
    properties: {
      version: textOf(facts.version),
      pageCount: countOf(facts.pageCount),
      fileSize: typeof facts.fileSize === 'number' ? countOf(facts.fileSize) : null,
      tagged: flagOf(facts.tagged),
      linearized: flagOf(facts.linearized),
      contains: { attachments: countOf(contains.attachments), forms: flagOf(contains.forms), javascript: flagOf(contains.javascript) },
      encryption: readEncryption(facts.encryption),
      signatures: countOf(facts.signatures),
      fonts: readFonts(facts.fonts),
      info,
    },
    labels,
    metadata: {
      title: textOf(metadata.title),
      authors: textsOf(metadata.authors),
      subject: textOf(metadata.subject),
      keywords: textOf(metadata.keywords),
      creator: textOf(metadata.creator),
      producer: textOf(metadata.producer),
      created: textOf(metadata.created),
      modified: textOf(metadata.modified),
      pdfa: textOf(metadata.pdfa),
      pdfua: typeof metadata.pdfua === 'number' ? metadata.pdfua : null,
      disagreements: textsOf(metadata.disagreements).filter((field): field is MetadataField => (kMetadataFields as readonly string[]).includes(field)),
      packet: statusOf(metadata.packet),
    },
    xmp: { xml: textOf(xmp.xml), status: statusOf(xmp.status), pdfa: textOf(xmp.pdfa) },
  };
}
