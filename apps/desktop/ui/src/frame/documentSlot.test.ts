import { describe, expect, it, vi } from 'vitest';
import type { FileHandle } from './platform';
import { documentReader, type OpenedDocument, type Opener } from './documentSlot';

const file = (name: string): FileHandle => ({ name, size: 0, writable: false, read: () => Promise.reject(new Error('no')) });

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

describe('document reader', () => {
  it('keeps the newest open and closes a document that arrives late', async () => {
    const slow = deferred<OpenedDocument>();
    const lateClose = vi.fn();
    const opener: Opener = (f) => (f.name === 'slow.pdf' ? slow.promise : Promise.resolve({ pageCount: 3 }));
    const reader = documentReader({ opener });
    const first = reader.open(file('slow.pdf'));
    await reader.open(file('quick.pdf'));
    slow.resolve({ pageCount: 9, close: lateClose });
    expect(await first).toBe(false);
    expect(lateClose).toHaveBeenCalledOnce();
    expect(reader.getState()).toMatchObject({ phase: 'open', pageCount: 3, file: { name: 'quick.pdf' } });
  });

  it('takes the page count of a document read again in place', async () => {
    const reader = documentReader({ opener: async () => ({ pageCount: 3 }) });
    const seen: unknown[] = [];
    reader.subscribe((state) => seen.push(state));
    await reader.open(file('grown.pdf'));
    reader.reloadedInPlace(5);
    expect(reader.getState()).toMatchObject({ phase: 'open', pageCount: 5, file: { name: 'grown.pdf' } });
    expect(seen).toHaveLength(3);
  });

  it('asks the close guard unless told to discard, and keeps the document on a no', async () => {
    const close = vi.fn();
    const reader = documentReader({ opener: async () => ({ pageCount: 1, close }) });
    await reader.open(file('a.pdf'));
    const guard = vi.fn(async () => false);
    const remove = reader.setCloseGuard(guard);
    expect(await reader.open(file('b.pdf'))).toBe(false);
    expect(reader.getState()).toMatchObject({ phase: 'open', file: { name: 'a.pdf' } });
    expect(close).not.toHaveBeenCalled();
    expect(await reader.open(file('b.pdf'), { discard: true })).toBe(true);
    expect(guard).toHaveBeenCalledOnce();
    expect(close).toHaveBeenCalledOnce();
    remove();
    expect(await reader.open(file('c.pdf'))).toBe(true);
    reader.close();
    expect(reader.getState().phase).toBe('empty');
    expect(close).toHaveBeenCalledTimes(3);
  });

  it('asks for a password, marks a wrong one and opens with the right one', async () => {
    const opener: Opener = async (_f, password) => {
      if (password === undefined) throw { code: 'password-required', message: 'this document needs its password' };
      if (password !== 'Secret') throw { code: 'wrong-password', message: 'wrong' };
      return { pageCount: 2 };
    };
    const reader = documentReader({ opener });
    await reader.open(file('locked.pdf'));
    expect(reader.getState()).toEqual({ phase: 'needs-password', file: expect.anything(), wrong: false });
    await reader.submitPassword('secret');
    expect(reader.getState()).toMatchObject({ phase: 'needs-password', wrong: true });
    expect(await reader.submitPassword('Secret')).toBe(true);
    expect(reader.getState()).toMatchObject({ phase: 'open', pageCount: 2 });
  });

  it('shows other failures with their code, and a cancel during an open wins over it', async () => {
    const pending = deferred<OpenedDocument>();
    const reader = documentReader({ opener: () => pending.promise });
    const opening = reader.open(file('bad.pdf'));
    reader.cancel();
    pending.reject({ code: 'malformed', message: 'not a PDF' });
    expect(await opening).toBe(false);
    expect(reader.getState().phase).toBe('empty');
    const failing = documentReader({ opener: () => Promise.reject(new Error('engine gone')) });
    await failing.open(file('x.pdf'));
    expect(failing.getState()).toMatchObject({ phase: 'error', error: { code: 'internal', message: 'engine gone' } });
  });
});
