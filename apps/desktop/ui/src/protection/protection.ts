// What document protection decides before any dialog draws: the security state read
// from the engine, the choices a protect dialog starts from, the problems of the typed
// passwords and when each shows, the operation that protects, and the words for a
// protection's state.
import { formatList } from '../frame/texts';
import type { Category } from '../edits/controller';
import type { EditOperation } from '../edits/session';
import { protectText } from './texts';

export type Printing = 'highResolution' | 'lowResolution' | 'none';

export interface Permissions {
  print: boolean;
  printHighQuality: boolean;
  copy: boolean;
  modify: boolean;
  annotate: boolean;
  fillForms: boolean;
  accessibility: boolean;
  assemble: boolean;
}

export interface EncryptionInfo {
  handler: string;
  revision: number;
  version: number;
  keyBits: number;
  streamCipher: string;
  stringCipher: string;
  permissions: Permissions;
  encryptMetadata: boolean;
  openedWith: string;
}

export interface Choices {
  requireOpen: boolean;
  limit: boolean;
  printing: Printing;
  copy: boolean;
  fillForms: boolean;
  comment: boolean;
  assemble: boolean;
  encryptMetadata: boolean;
}

export interface SecurityState {
  info: EncryptionInfo | null;
  needsPassword: boolean;
  pending: 'set' | 'remove' | null;
  forbidden: readonly Category[];
  pendingChoices: Choices | null;
}

type Loose = Record<string, unknown>;
const objectOf = (value: unknown): Loose | null => (typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Loose) : null);
const count = (value: unknown) => (typeof value === 'number' && Number.isFinite(value) && value >= 0 ? Math.floor(value) : 0);
const kCategories: readonly Category[] = ['organise', 'edit', 'comment', 'fill'];
const kPermissionKeys = ['print', 'printHighQuality', 'copy', 'modify', 'annotate', 'fillForms', 'accessibility', 'assemble'] as const;

function readInfo(value: unknown): EncryptionInfo | null {
  const info = objectOf(value);
  if (!info) return null;
  const granted = objectOf(info.permissions) ?? {};
  const permissions = Object.fromEntries(kPermissionKeys.map((key) => [key, granted[key] !== false])) as unknown as Permissions;
  const text = (key: string, fallback: string) => (typeof info[key] === 'string' ? (info[key] as string) : fallback);
  return {
    handler: text('handler', 'Standard'),
    revision: count(info.revision),
    version: count(info.version),
    keyBits: count(info.keyBits),
    streamCipher: text('streamCipher', 'other'),
    stringCipher: text('stringCipher', 'other'),
    permissions,
    encryptMetadata: info.encryptMetadata !== false,
    openedWith: text('openedWith', ''),
  };
}

function readChoices(value: unknown): Choices | null {
  const choices = objectOf(value);
  if (!choices) return null;
  const printing = (['highResolution', 'lowResolution', 'none'] as const).find((known) => known === choices.printing) ?? 'highResolution';
  const flag = (key: string) => choices[key] === true;
  return {
    requireOpen: flag('requireOpen'),
    limit: flag('limit'),
    printing,
    copy: flag('copy'),
    fillForms: flag('fillForms') || flag('comment'),
    comment: flag('comment'),
    assemble: flag('assemble'),
    encryptMetadata: choices.encryptMetadata !== false,
  };
}

// The state as the engine answers it; a missing or odd member counts as absent.
export function readSecurity(answer: unknown): SecurityState {
  const state = objectOf(answer) ?? {};
  const forbidden = Array.isArray(state.forbidden) ? kCategories.filter((category) => (state.forbidden as unknown[]).includes(category)) : [];
  return {
    info: readInfo(state.info),
    needsPassword: state.needsPassword === true,
    pending: state.pending === 'set' || state.pending === 'remove' ? state.pending : null,
    forbidden,
    pendingChoices: readChoices(state.pendingChoices),
  };
}

export const kDefaultChoices: Choices = Object.freeze({
  requireOpen: true,
  limit: false,
  printing: 'highResolution',
  copy: true,
  fillForms: true,
  comment: true,
  assemble: true,
  encryptMetadata: true,
});

const allAllowed = (p: Permissions) => p.print && p.printHighQuality && p.copy && p.modify && p.annotate && p.fillForms && p.assemble;

export function choicesOf(info: EncryptionInfo, needsPassword: boolean): Choices {
  const p = info.permissions;
  return {
    requireOpen: needsPassword,
    limit: !allAllowed(p),
    printing: !p.print ? 'none' : p.printHighQuality ? 'highResolution' : 'lowResolution',
    copy: p.copy,
    fillForms: p.fillForms || p.annotate,
    comment: p.annotate,
    assemble: p.assemble,
    encryptMetadata: info.encryptMetadata,
  };
}

// What the protect dialog starts from: the pending choices, else the file's, else the
// defaults.
export function startingChoices(state: SecurityState): Choices {
  if (state.pendingChoices) return state.pendingChoices;
  return state.info ? choicesOf(state.info, state.needsPassword) : { ...kDefaultChoices };
}

// Comments always bring form filling with them.
export function withChoice(choices: Choices, change: Partial<Choices>): Choices {
  const next = { ...choices, ...change };
  return next.comment ? { ...next, fillForms: true } : next;
}

// Limited for this user: not opened with the permissions password, and not everything
// allowed.
export function limitedForUser(info: EncryptionInfo | null, given = false): boolean {
  if (!info || given || info.openedWith === 'owner') return false;
  const p = info.permissions;
  return !(allAllowed(p) && p.modify);
}

export interface Typed {
  open: string;
  again: string;
  owner: string;
}

export type Problem = 'nothing' | 'openEmpty' | 'mismatch' | 'ownerEmpty' | 'same';
export type ProblemField = 'open' | 'again' | 'owner';

export interface Shown {
  // Whether the user already tried to go on, and left the second field.
  tried: boolean;
  leftAgain: boolean;
}

const fieldOf: Record<Problem, ProblemField | null> = { nothing: null, openEmpty: 'open', mismatch: 'again', ownerEmpty: 'owner', same: 'owner' };

// Every problem of the typed passwords, in the order they are told, each with the field
// it concerns and whether it shows yet: the equal passwords at once, the mismatch once the
// second field was left or holds as much as the first, the others after a first try.
export function problemsOf(choices: Choices, typed: Typed, shown: Shown): { problem: Problem; field: ProblemField | null; visible: boolean; text: string }[] {
  const found: Problem[] = [];
  if (!choices.requireOpen && !choices.limit) found.push('nothing');
  if (choices.requireOpen && typed.open === '') found.push('openEmpty');
  if (choices.requireOpen && typed.open !== '' && typed.again !== typed.open) found.push('mismatch');
  if (choices.limit && typed.owner === '') found.push('ownerEmpty');
  if (choices.requireOpen && choices.limit && typed.owner !== '' && typed.owner === typed.open) found.push('same');
  return found.map((problem) => {
    const visible =
      problem === 'same' ? true : problem === 'mismatch' ? shown.tried || shown.leftAgain || [...typed.again].length >= [...typed.open].length : shown.tried;
    return { problem, field: fieldOf[problem], visible, text: protectText(`problem.${problem}`) };
  });
}

export function setEncryptionOf(choices: Choices, typed: Typed): EditOperation {
  const limited = choices.limit;
  return {
    op: 'setEncryption',
    args: {
      user: choices.requireOpen ? typed.open : '',
      owner: limited ? typed.owner : '',
      permissions: {
        print: limited ? choices.printing : 'highResolution',
        copy: limited ? choices.copy : true,
        fillForms: limited ? choices.fillForms : true,
        comment: limited ? choices.comment : true,
        assemble: limited ? choices.assemble : true,
      },
      encryptMetadata: choices.encryptMetadata,
    },
  };
}

// The operations of one protection: the PDF/A claim taken out first where there is one.
export function protectOperations(choices: Choices, typed: Typed, pdfa: boolean): { ops: EditOperation[]; label: string }[] {
  const steps = pdfa ? [{ ops: [{ op: 'removeConformanceClaims', args: { pdfa: true } }], label: 'Remove the PDF/A claim' }] : [];
  return [...steps, { ops: [setEncryptionOf(choices, typed)], label: 'Protect document' }];
}

export function description(choices: Choices): string {
  return protectText(choices.limit && !choices.requireOpen ? 'describe.limitsOnly' : 'describe.open');
}

export function mainButton(signatures: number, pdfa: boolean): string {
  if (signatures === 0) return protectText(pdfa ? 'button.pdfa' : 'button.protect');
  const many = signatures > 1;
  if (pdfa) return protectText(many ? 'button.signaturesPdfa' : 'button.signaturePdfa');
  return protectText(many ? 'button.signatures' : 'button.signature');
}

export interface SignatureName {
  signer?: string | null;
  field?: string | null;
  date?: string | null;
}

export function signerName({ signer, field, date }: SignatureName): string {
  const who = signer
    ? field
      ? protectText('signer.field', { signer, field })
      : signer
    : field
      ? protectText('signer.inField', { field })
      : protectText('signer.unknown');
  return date ? protectText('signer.dated', { who, date }) : who;
}

export function signatureWarning(signatures: readonly SignatureName[]): { title: string; body: string } | null {
  if (signatures.length === 0) return null;
  const form = signatures.length === 1 ? 'one' : 'other';
  return {
    title: protectText(`signatures.${form}`, { count: signatures.length }),
    body: protectText(`signatures.body.${form}`, { names: formatList(signatures.map(signerName)) }),
  };
}

const kReasons = new Set([
  'encryption-pdfa-conflict',
  'owner-password-required',
  'encryption-no-password',
  'encryption-no-entropy',
  'edit-diverged',
  'edit-forbidden',
  'protection-pending',
]);

// A failure's reason, by its code; a refused edit or save names its cause in a
// kebab-case message.
export function failureReason(error: { code?: string; message?: string }): string {
  const code = (error.code === 'edit-refused' || error.code === 'save-refused') && /^[a-z0-9]+(-[a-z0-9]+)*$/.test(error.message ?? '') ? error.message! : error.code;
  return protectText(code !== undefined && kReasons.has(code) ? `reason.${code}` : 'reason.other');
}

export function cipherText(info: EncryptionInfo): string {
  const cipher = info.streamCipher === 'identity' && info.stringCipher !== 'identity' ? info.stringCipher : info.streamCipher;
  if (cipher === 'aes-256' || cipher === 'aes-128' || cipher === 'identity') return protectText(`cipher.${cipher}`);
  return protectText(cipher === 'rc4' ? 'cipher.rc4' : 'cipher.other', { bits: info.keyBits });
}

export function openedText(info: EncryptionInfo, given: boolean, needsPassword: boolean): string {
  if (info.openedWith === 'owner') return protectText('opened.owner');
  if (given) return protectText('opened.given');
  return protectText(needsPassword ? 'opened.user' : 'opened.none');
}

// The lock button's text, or none for an unprotected file with nothing pending.
export function statusText(state: SecurityState, given: boolean): string | null {
  if (state.pending === 'remove') return protectText('status.removed');
  if (state.pending === 'set') return protectText(state.info ? 'status.changes' : 'status.protectedWhenSaved');
  if (!state.info) return null;
  return protectText('status.protected', { cipher: cipherText(state.info), opened: openedText(state.info, given, state.needsPassword) });
}

// The limits in order, joined and with a capital first letter, or "None".
export function limitsText(p: Pick<Permissions, 'print' | 'printHighQuality' | 'copy' | 'modify' | 'annotate' | 'fillForms' | 'assemble'>): string {
  const limits: string[] = [];
  if (!p.print) limits.push(protectText('limit.noPrinting'));
  else if (!p.printHighQuality) limits.push(protectText('limit.lowResolution'));
  if (!p.copy) limits.push(protectText('limit.copy'));
  if (!p.modify) limits.push(protectText('limit.modify'));
  if (!p.annotate) limits.push(protectText('limit.annotate'));
  if (!p.fillForms) limits.push(protectText('limit.fillForms'));
  if (!p.assemble) limits.push(protectText('limit.assemble'));
  if (limits.length === 0) return protectText('limit.none');
  const text = limits.join(' · ');
  return text[0]!.toUpperCase() + text.slice(1);
}
