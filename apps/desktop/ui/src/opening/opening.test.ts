import { describe, expect, it, vi } from 'vitest';
import type { Shell, ShellEvent } from '../shell';
import type { OpenedDocument } from '../viewer/client';
import { DesktopEngineError } from '../viewer/engineError';
import { applyInitialView, handleForRecord, listenForOpens, looksLikePdf, makeOpenHandler, pickFromDialog, recordOf } from './opening';

const record = (doc: number, name = `f${doc}.pdf`, needsPassword = false): OpenedDocument => ({
  doc,
  name,
  size: 10,
  pageCount: 3,
  encrypted: needsPassword,
  needsPassword,
  repaired: false,
  pages: [],
});

function shellWith(answers: Record<string, (args: Record<string, unknown> | undefined) => unknown>) {
  const handlers = new Map<string, (event: ShellEvent<unknown>) => void>();
  const calls: [string, unknown][] = [];
  const shell = {
    invoke: async (command: string, args?: Record<string, unknown>) => {
      calls.push([command, args]);
      const answer = answers[command];
      if (!answer) throw { kind: 'unknown-command', message: command };
      return answer(args);
    },
    listen: async (event: string, handler: (event: ShellEvent<unknown>) => void) => {
      handlers.set(event, handler);
      return () => void handlers.delete(event);
    },
    tileBase: 'osmira://localhost/',
  } as unknown as Shell;
  const send = (event: string, payload: unknown) => handlers.get(event)?.({ event, payload });
  return { shell, calls, handlers, send };
}

const reject = (kind: string, message = kind) => () => {
  throw { kind, message };
};

describe('opening documents', () => {
  it.each([
    ['a cancelled dialog', () => null, []],
    ['a file already open', reject('already-open'), []],
    ['an opened file', () => record(4, 'a.pdf'), ['a.pdf']],
    ['a failure', reject('io', 'gone'), ['']],
  ])('picks from the Open dialog: %s', async (_what, answer, names) => {
    const { shell } = shellWith({ open_dialog: answer });
    const handles = await pickFromDialog(shell);
    expect(handles.map((handle) => handle.name)).toEqual(names);
    if (names[0] === '') await expect(looksLikePdf(handles[0]!)).rejects.toMatchObject({ code: 'io' });
  });

  it('checks for a PDF by name in any case, else by its first bytes', async () => {
    const read = vi.fn(async () => new TextEncoder().encode('junk%PDF-1.7'));
    expect(await looksLikePdf({ name: 'A.PDF', size: 5, writable: false, read })).toBe(true);
    expect(read).not.toHaveBeenCalled();
    expect(await looksLikePdf({ name: 'a.bin', size: 5000, writable: false, read })).toBe(true);
    expect(read).toHaveBeenCalledWith(0, 1024);
    await expect(looksLikePdf(handleForRecord(record(1, 'noext')))).rejects.toMatchObject({ code: 'unsupported' });
  });

  it('opens the files the desktop sends one after another, tells unreadable ones apart, then takes the pending opens', async () => {
    const { shell, send, calls } = shellWith({ take_pending_opens: () => null });
    const opened: string[] = [];
    const unreadable: string[] = [];
    let finishFirst!: () => void;
    const first = new Promise<void>((resolve) => (finishFirst = resolve));
    const open = vi.fn(async (handle: { name: string }) => {
      if (handle.name === 'slow.pdf') await first;
      opened.push(handle.name);
      if (handle.name === 'bad.pdf') throw new Error('no');
    });
    const warn = vi.fn();
    const stop = await listenForOpens(shell, { open, unreadable: (name) => unreadable.push(name), warn });
    expect(calls.map(([command]) => command)).toEqual(['take_pending_opens']);
    send('open://document', { name: 'slow.pdf', document: record(1, 'slow.pdf') });
    send('open://document', { name: 'bad.pdf', document: record(2, 'bad.pdf') });
    send('open://document', { name: 'gone.pdf', error: { kind: 'io', message: 'gone' } });
    send('open://document', { name: 'fast.pdf', document: record(3, 'fast.pdf') });
    expect(unreadable).toEqual(['gone.pdf']);
    finishFirst();
    await vi.waitFor(() => expect(opened).toEqual(['slow.pdf', 'bad.pdf', 'fast.pdf']));
    expect(warn).toHaveBeenCalledWith('opening failed', expect.any(Error));
    stop();
  });

  it('removes its listeners again when the pending opens cannot be taken', async () => {
    const { shell, handlers } = shellWith({ take_pending_opens: reject('internal', 'no') });
    await expect(listenForOpens(shell, { open: async () => {} })).rejects.toMatchObject({ kind: 'internal' });
    expect(handlers.size).toBe(0);
  });

  it('asks for the password, unlocks with it and adopts the new record', async () => {
    const locked = record(7, 'secret.pdf', true);
    const { shell, calls } = shellWith({
      unlock_document: (args) => {
        if (args?.password !== 'u') throw { kind: 'wrong-password', message: 'wrong' };
        return { ...locked, needsPassword: false, pageCount: 5 };
      },
    });
    const client = { show: vi.fn(() => ({ id: 1 })), close: vi.fn(async () => {}), forget: vi.fn(), initialView: vi.fn(async () => null), current: null };
    const viewer = { open: vi.fn(), restore: vi.fn(), history: { restore: vi.fn() }, getState: () => ({ currentPage: 0, scrollTop: 0 }), goToDestination: vi.fn() };
    const strip = { open: vi.fn() };
    const handler = makeOpenHandler(shell, client as never, viewer as never, null, strip as never);
    const handle = handleForRecord(locked);
    await expect(handler(handle)).rejects.toMatchObject({ code: 'password-required', message: 'this document needs its password' });
    await expect(handler(handle, 'x')).rejects.toMatchObject({ code: 'wrong-password' });
    const shown = await handler(handle, 'u');
    expect(shown.pageCount).toBe(5);
    expect(recordOf(handle)?.needsPassword).toBe(false);
    expect(calls.filter(([command]) => command === 'unlock_document').length).toBe(2);
    expect(viewer.open).toHaveBeenCalledOnce();
    expect(strip.open).toHaveBeenCalledOnce();
    shown.close?.();
    expect(client.close).toHaveBeenCalledOnce();
    const pasted = { name: 'x.pdf', size: 1, writable: false, read: async () => new Uint8Array() };
    await expect(handler(pasted)).rejects.toMatchObject({ code: 'not-yet-supported' });
  });

  it('goes to the initial page only while nobody has moved', async () => {
    const target = { page: 4, view: { kind: 'fit' } };
    const client = { initialView: async () => ({ open: { kind: 'page', target } }), current: record(1) };
    const still = { getState: () => ({ currentPage: 0, scrollTop: 0 }), goToDestination: vi.fn() };
    await applyInitialView(client as never, still as never);
    expect(still.goToDestination).toHaveBeenCalledWith(target);
    const moved = { getState: () => ({ currentPage: 0, scrollTop: 40 }), goToDestination: vi.fn() };
    await applyInitialView(client as never, moved as never);
    expect(moved.goToDestination).not.toHaveBeenCalled();
    const failing = { initialView: async () => Promise.reject(new DesktopEngineError('io', 'x')), current: null };
    await expect(applyInitialView(failing as never, still as never)).resolves.toBeUndefined();
  });
});
