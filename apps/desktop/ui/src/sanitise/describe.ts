// What a person reads of a finding: its description by kind, subtype and trigger, with
// the page and the object it was in, and the descriptions of the hidden content that
// had to stay.
import { formatList } from '../frame/texts';
import type { Finding, KeptEntry } from './report';

const kHiddenText: Readonly<Record<string, string>> = {
  'low-contrast': 'Text too faint to see',
  tiny: 'Text too small to see',
  covered: 'Text covered by other content',
  'off-page': 'Text outside the page',
};

const kActions: Readonly<Record<string, string>> = {
  JavaScript: 'Script',
  Launch: 'Launch of another app',
  URI: 'Link to the web',
  SubmitForm: 'Form submission',
  ImportData: 'Import of outside data',
  GoToR: 'Link to another file',
  GoToE: 'Link to an embedded file',
};

const kTriggers: Readonly<Record<string, string>> = {
  OpenAction: 'that runs when the file opens',
  JavaScript: 'named in the document',
  A: 'that runs when activated',
  'AA/WC': 'that runs before the file closes',
  'AA/WS': 'that runs before the file is saved',
  'AA/DS': 'that runs after the file is saved',
  'AA/WP': 'that runs before the file is printed',
  'AA/DP': 'that runs after the file is printed',
  'AA/O': 'that runs when a page or field opens',
  'AA/C': 'that runs when a page closes or a value is calculated',
};

const kComments: Readonly<Record<string, string>> = {
  Text: 'Note',
  FreeText: 'Text box',
  Highlight: 'Highlight',
  Underline: 'Underline',
  StrikeOut: 'Strikethrough',
  Squiggly: 'Squiggly underline',
  Ink: 'Drawing',
  Square: 'Rectangle',
  Circle: 'Ellipse',
  Line: 'Line',
  Polygon: 'Polygon',
  PolyLine: 'Polyline',
  Stamp: 'Stamp',
  Caret: 'Insertion mark',
  FileAttachment: 'File attachment comment',
  Sound: 'Sound comment',
  Popup: 'Pop-up note',
};

export const kKinds: Readonly<Record<string, string>> = {
  info: 'Document information',
  xmp: 'XMP metadata packet',
  'metadata-stream': 'Metadata stream',
  'piece-info': 'Application data',
  thumbnail: 'Page thumbnail',
  'last-modified': 'Modification date',
  annotation: 'Comment',
  'embedded-file': 'Embedded file',
  'associated-files': 'Associated files',
  collection: 'Portfolio layout',
  action: 'Action',
  script: 'Script',
  'external-reference': 'Reference to another file',
  xfa: 'XFA form',
  'xfa-packet': 'XFA packet',
  revision: 'Earlier version',
  'unreferenced-object': 'Object nothing uses',
  'trailer-entry': 'Trailer entry',
  'layer-content': 'Content in a hidden layer',
  'off-page-content': 'Content outside the page',
  'hidden-text': 'Hidden text',
  'optional-content-group': 'Hidden layer',
  'alternate-text': 'Replacement text',
};

export const kKeptKinds: Readonly<Record<string, string>> = {
  'invisible-text': 'Invisible text (a scan’s recognised text)',
  'clipped-text': 'Clipped text',
  'redaction-mark': 'Unapplied redaction: apply it, then sanitise',
  'hidden-text-in-form': 'Hidden text inside a form',
  'undecided-layer': 'Content in a layer whose state can’t be decided',
  'layer-in-use': 'Hidden layer still in use',
  'not-removable': 'Hidden content that can’t be taken out',
  'unreadable-content': 'Content that can’t be read',
  'form-field': 'Hidden form field',
  'covered-by-annotation': 'Text under a comment',
  'near-page-edge': 'Content at the page’s edge',
  'blended-text': 'Text under a blend',
  'alternate-text-kept': 'Replacement text that couldn’t be cleared',
};

const kOther = 'Other hidden item';

// The subtypes and triggers a report exported as JSON names; any other is "other", so
// that nothing the file itself wrote leaves in the export.
const kEventKeys = ['E', 'X', 'D', 'U', 'Fo', 'Bl', 'PO', 'PC', 'PV', 'PI', 'O', 'C', 'K', 'F', 'V', 'WC', 'WS', 'DS', 'WP', 'DP'];
export const kKnownSubtypes: ReadonlySet<string> = new Set([
  ...Object.keys(kComments),
  'Link',
  'Widget',
  'Redact',
  'Screen',
  'Movie',
  'RichMedia',
  ...Object.keys(kActions),
  'GoTo',
  'Named',
  'ResetForm',
  'Hide',
  'Rendition',
  'SetOCGState',
  'Thread',
  'Trans',
  'GoTo3DView',
  ...Object.keys(kHiddenText),
  'OpenAction',
  'A',
  ...kEventKeys.map((key) => `AA/${key}`),
  'text',
  'path',
  'image',
  'form',
  'shading',
  'xobject',
  'F',
]);

// The description without its page and object, by which findings are grouped.
export function baseDescription(finding: Finding): string {
  const { kind, subtype, trigger, index } = finding;
  if (kind === 'revision') return index === undefined ? kKinds.revision! : `Earlier version ${index + 1}`;
  if (kind === 'hidden-text' && subtype !== undefined && kHiddenText[subtype]) return kHiddenText[subtype];
  if (kind === 'action' || kind === 'trigger') {
    const action = (subtype !== undefined ? kActions[subtype] : undefined) ?? 'Action';
    if (trigger === undefined) return action;
    return `${action} ${kTriggers[trigger] ?? 'that runs on another event'}`;
  }
  if (kind === 'annotation' && subtype !== undefined && kComments[subtype]) return kComments[subtype];
  return kKinds[kind] ?? kOther;
}

function placeParts({ kind, index, object, holder }: { kind: string; index?: number; object?: number; holder?: number }): string {
  let parts = '';
  if (index !== undefined && kind !== 'revision') parts += ` · page ${index + 1}`;
  if (object !== undefined) parts += ` · object ${object}`;
  else if (holder !== undefined) parts += ` · in object ${holder}`;
  return parts;
}

export function describeFinding(finding: Finding): string {
  return baseDescription(finding) + placeParts(finding);
}

export function describeKept(entry: KeptEntry): string {
  const name = kKeptKinds[entry.kind] ?? kOther;
  return `${name}${entry.count > 1 ? ` (${entry.count})` : ''}${placeParts({ kind: entry.kind, ...present(entry) })}`;
}

function present(entry: KeptEntry): { index?: number; object?: number } {
  return { ...(entry.index !== undefined ? { index: entry.index } : {}), ...(entry.object !== undefined ? { object: entry.object } : {}) };
}

// A description inside a sentence: lower case unless it starts with a capitalised word
// such as "XMP" or "XFA".
const inSentence = (text: string) => (text.length > 1 && text[1] === text[1]!.toUpperCase() && text[1] !== text[1]!.toLowerCase() ? text : text.charAt(0).toLowerCase() + text.slice(1));

// The findings grouped by description in the order each first appears, each group with
// its count when more than one, as one English list.
export function groupedDescriptions(findings: readonly Finding[]): string | null {
  const groups = new Map<string, number>();
  for (const finding of findings) {
    const description = baseDescription(finding);
    groups.set(description, (groups.get(description) ?? 0) + 1);
  }
  if (groups.size === 0) return null;
  const items = Array.from(groups, ([description, count], at) => `${at === 0 ? description : inSentence(description)}${count > 1 ? ` (${count})` : ''}`);
  return formatList(items);
}
