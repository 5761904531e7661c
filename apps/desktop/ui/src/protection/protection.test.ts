import { describe, expect, it } from 'vitest';
import {
  choicesOf,
  failureReason,
  kDefaultChoices,
  limitedForUser,
  limitsText,
  mainButton,
  problemsOf,
  protectOperations,
  readSecurity,
  signatureWarning,
  startingChoices,
  statusText,
  withChoice,
  type Choices,
} from './protection';

const info = (change: Record<string, unknown> = {}, permissions: Record<string, boolean> = {}) => ({
  handler: 'Standard',
  revision: 6,
  version: 5,
  keyBits: 256,
  streamCipher: 'aes-256',
  stringCipher: 'aes-256',
  encryptMetadata: true,
  openedWith: 'user',
  permissions: { print: true, printHighQuality: true, copy: true, modify: true, annotate: true, fillForms: true, accessibility: true, assemble: true, ...permissions },
  ...change,
});
const typed = (open: string, again: string, owner: string) => ({ open, again, owner });

describe('the protection choices', () => {
  it('start from the pending ones, else the file’s, else the defaults', () => {
    expect(startingChoices(readSecurity({}))).toEqual(kDefaultChoices);
    const limited = readSecurity({ info: info({}, { print: false, copy: false }), needsPassword: false });
    expect(startingChoices(limited)).toEqual({ ...kDefaultChoices, requireOpen: false, limit: true, printing: 'none', copy: false });
    const pending: Choices = { ...kDefaultChoices, limit: true, assemble: false };
    expect(startingChoices(readSecurity({ info: info(), pendingChoices: pending }))).toEqual(pending);
    expect(choicesOf(readSecurity({ info: info({}, { printHighQuality: false, annotate: false, fillForms: false }) }).info!, true)).toMatchObject({
      printing: 'lowResolution',
      comment: false,
      fillForms: false,
      limit: true,
    });
    expect(withChoice({ ...kDefaultChoices, comment: false, fillForms: false }, { comment: true }).fillForms).toBe(true);
  });

  it('say a file is limited for this user unless opened with its permissions password or everything is allowed', () => {
    expect(limitedForUser(readSecurity({ info: info({}, { assemble: false }) }).info)).toBe(true);
    expect(limitedForUser(readSecurity({ info: info({ openedWith: 'owner' }, { assemble: false }) }).info)).toBe(false);
    expect(limitedForUser(readSecurity({ info: info({}, { assemble: false }) }).info, true)).toBe(false);
    expect(limitedForUser(readSecurity({ info: info() }).info)).toBe(false);
    expect(readSecurity({ info: info(), forbidden: ['organise', 'bogus'] }).forbidden).toEqual(['organise']);
  });
});

describe('the typed passwords', () => {
  const visible = (choices: Partial<Choices>, t: ReturnType<typeof typed>, shown = { tried: false, leftAgain: false }) =>
    problemsOf({ ...kDefaultChoices, ...choices }, t, shown)
      .filter((problem) => problem.visible)
      .map((problem) => problem.problem);

  it('tell each problem at its own moment', () => {
    expect(visible({ requireOpen: false }, typed('', '', ''))).toEqual([]);
    expect(visible({ requireOpen: false }, typed('', '', ''), { tried: true, leftAgain: false })).toEqual(['nothing']);
    expect(visible({}, typed('', '', ''), { tried: true, leftAgain: false })).toEqual(['openEmpty']);
    expect(visible({}, typed('secret', 'sec', ''))).toEqual([]);
    expect(visible({}, typed('secret', 'sec', ''), { tried: false, leftAgain: true })).toEqual(['mismatch']);
    expect(visible({}, typed('secret', 'secreT', ''))).toEqual(['mismatch']);
    expect(visible({ limit: true }, typed('u', 'u', 'u'))).toEqual(['same']);
    expect(visible({ limit: true }, typed('u', 'u', ''), { tried: true, leftAgain: false })).toEqual(['ownerEmpty']);
    const long = 'x'.repeat(20_000);
    expect(visible({ limit: true }, typed(long, long, `${long}y`))).toEqual([]);
  });
});

describe('protecting', () => {
  it('encrypts with an open password only, or with limits only', () => {
    expect(protectOperations(kDefaultChoices, typed('u', 'u', ''), false)).toEqual([
      {
        label: 'Protect document',
        ops: [
          {
            op: 'setEncryption',
            args: { user: 'u', owner: '', permissions: { print: 'highResolution', copy: true, fillForms: true, comment: true, assemble: true }, encryptMetadata: true },
          },
        ],
      },
    ]);
    const limits = { ...kDefaultChoices, requireOpen: false, limit: true, printing: 'none' as const, copy: false };
    expect(protectOperations(limits, typed('', '', 'o'), true).map((step) => [step.label, step.ops[0]!.op, step.ops[0]!.args])).toEqual([
      ['Remove the PDF/A claim', 'removeConformanceClaims', { pdfa: true }],
      ['Protect document', 'setEncryption', { user: '', owner: 'o', permissions: { print: 'none', copy: false, fillForms: true, comment: true, assemble: true }, encryptMetadata: true }],
    ]);
  });

  it('names the main button and the signers by case', () => {
    expect([mainButton(0, false), mainButton(0, true), mainButton(1, false), mainButton(2, false), mainButton(1, true), mainButton(3, true)]).toEqual([
      'Protect and save',
      'Remove the PDF/A claim and protect',
      'Remove signature and protect',
      'Remove signatures and protect',
      'Remove signature and PDF/A claim, then protect',
      'Remove signatures and PDF/A claim, then protect',
    ]);
    expect(signatureWarning([{ signer: 'Ann', field: 'Sig1' }, { field: 'Sig2', date: '1 Oct 2026' }, {}])).toEqual({
      title: 'Protecting removes 3 signatures.',
      body: 'Osmira PDF rewrites the whole file to encrypt it, so these signatures no longer apply: Ann (Sig1), the signature in the Sig2 field, signed on 1 Oct 2026 and a signature. Ask the signers to sign the protected file again.',
    });
    expect(signatureWarning([])).toBeNull();
  });

  it.each([
    [{ code: 'encryption-pdfa-conflict' }, 'it says it meets PDF/A, which doesn’t allow encryption.'],
    [{ code: 'edit-refused', message: 'protection-pending' }, 'another change of protection waits for the save; save or undo it first.'],
    [{ code: 'save-refused', message: 'the file could not be written' }, 'something in the file stopped it.'],
    [{ code: 'io' }, 'something in the file stopped it.'],
  ])('gives the reason of %j', (error, reason) => expect(failureReason(error)).toBe(reason));
});

describe('the status', () => {
  it('reads the lock button by state', () => {
    expect(statusText(readSecurity({}), false)).toBeNull();
    expect(statusText(readSecurity({ pending: 'set' }), false)).toBe('Protected when saved');
    expect(statusText(readSecurity({ pending: 'set', info: info() }), false)).toBe('Protection changes when saved');
    expect(statusText(readSecurity({ pending: 'remove', info: info() }), false)).toBe('Protection removed when saved');
    expect(statusText(readSecurity({ info: info(), needsPassword: true }), false)).toBe('Protected · AES-256 · opened with the open password');
    expect(statusText(readSecurity({ info: info({ openedWith: 'owner' }) }), false)).toBe('Protected · AES-256 · opened with the permissions password');
    expect(statusText(readSecurity({ info: info({ streamCipher: 'rc4', keyBits: 40 }) }), true)).toBe('Protected · RC4 40-bit · permissions password given');
    expect(statusText(readSecurity({ info: info({ streamCipher: 'des', keyBits: 40 }) }), false)).toBe('Protected · A 40-bit cipher · opened without a password');
    expect(statusText(readSecurity({ info: info({ streamCipher: 'identity', stringCipher: 'aes-128' }) }), false)).toBe('Protected · AES-128 · opened without a password');
  });

  it('lists the limits in order', () => {
    const all = { print: true, printHighQuality: true, copy: true, modify: true, annotate: true, fillForms: true, assemble: true };
    expect(limitsText(all)).toBe('None');
    expect(limitsText({ ...all, printHighQuality: false, copy: false, assemble: false })).toBe('Printing low resolution only · no copying · no page changes');
    expect(limitsText({ ...all, print: false, modify: false })).toBe('No printing · no changes to the content');
  });
});
