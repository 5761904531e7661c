import { describe, expect, it, vi } from 'vitest';
import type { Shell, ShellEvent } from '../shell';
import type { OpenedDocument } from '../wire/engine';
import { DesktopEngineError } from '../wire/errors';
import { kNoCapabilities, type FileHandle, type PlatformAdapter } from '../frame/platform';
import { desktopPlatform } from './desktopPlatform';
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

  it('opens the files the desktop sends one after another, failed ones among them, then takes the pending opens', async () => {
    const { shell, send, calls } = shellWith({ take_pending_opens: () => null });
    const opened: string[] = [];
    let finishFirst!: () => void;
    const first = new Promise<void>((resolve) => (finishFirst = resolve));
    const open = vi.fn(async (handle: FileHandle) => {
      if (handle.name === 'slow.pdf') await first;
      opened.push(handle.name);
      if (handle.name === 'bad.pdf') throw new Error('no');
      if (handle.name === 'gone.pdf') await expect(handle.read(0, 1)).rejects.toMatchObject({ code: 'io', message: 'gone' });
    });
    const warn = vi.fn();
    const stop = await listenForOpens(shell, { open, warn });
    expect(calls.map(([command]) => command)).toEqual(['take_pending_opens']);
    send('open://document', { name: 'slow.pdf', document: record(1, 'slow.pdf') });
    send('open://document', { name: 'bad.pdf', document: record(2, 'bad.pdf') });
    send('open://document', { name: 'gone.pdf', error: { kind: 'io', message: 'gone' } });
    send('open://document', { name: 'fast.pdf', document: record(3, 'fast.pdf') });
    finishFirst();
    await vi.waitFor(() => expect(opened).toEqual(['slow.pdf', 'bad.pdf', 'gone.pdf', 'fast.pdf']));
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

describe('the desktop platform', () => {
  const web: PlatformAdapter = {
    capabilities: kNoCapabilities,
    openFiles: async () => [{ name: 'web.pdf', size: 1, writable: false, read: async () => new Uint8Array() }],
    filesFromDataTransfer: async () => [],
    copyText: async () => ({ ok: true }),
    howToEnable: () => 'Use the desktop program to do this.',
  };

  it('turns the desktop capabilities on and has nothing to say about enabling them', () => {
    const platform = desktopPlatform(web, null, () => {});
    expect(Object.values(platform.capabilities).every(Boolean)).toBe(true);
    expect(platform.howToEnable('multiWindow')).toBeUndefined();
    expect(platform.howToEnable('somethingElse' as 'multiWindow')).toBe('Use the desktop program to do this.');
  });

  it('opens through the Open dialog only with the desktop shell', async () => {
    const { shell, calls } = shellWith({ open_dialog: () => null });
    expect(await desktopPlatform(web, shell, () => {}).openFiles({ multiple: false })).toEqual([]);
    expect(calls).toEqual([['open_dialog', undefined]]);
    const [file] = await desktopPlatform(web, null, () => {}).openFiles({ multiple: false });
    expect(file?.name).toBe('web.pdf');
  });

  it.each(['saveInPlace', 'print', 'openWindow'] as const)('refuses the web path %s', async (feature) => {
    const platform = desktopPlatform(web, null, () => {});
    const run = platform[feature] as () => Promise<void>;
    const failure = await run().catch((error: unknown) => error);
    expect(failure).toMatchObject({ name: 'NotYetSupportedError', code: 'not-yet-supported', feature });
    expect((failure as Error).message).toBe(`${feature} isn't in this build of Osmira PDF yet`);
  });

  it('watches a file through its reloads, under the old and then the new document', async () => {
    const { shell, send, handlers } = shellWith({});
    const warn = vi.fn();
    const platform = desktopPlatform(web, shell, warn);
    const changes = vi.fn();
    const stop = platform.watch(handleForRecord(record(4)), changes);
    await Promise.resolve();
    send('document://reloaded', { previous: 9, document: record(10) });
    send('document://reloaded', { previous: 4, document: record(5) });
    send('document://reloaded', { previous: 5, document: record(6) });
    send('document://reloaded', 'junk');
    expect(changes).toHaveBeenCalledTimes(2);
    const failing = platform.watch(handleForRecord(record(6)), () => {
      throw new Error('listener');
    });
    await Promise.resolve();
    send('document://reloaded', { previous: 6, document: record(7) });
    expect(warn).toHaveBeenCalledWith('watching a file', expect.any(Error));
    stop();
    failing();
    expect(handlers.size).toBe(0);
  });

  it('writes into a chosen folder through its id, and chooses nothing when cancelled', async () => {
    const { shell, calls } = shellWith({
      choose_folder: () => ({ id: 3, name: 'parts' }),
      folder_existing: (args) => (args?.names as string[]).slice(0, 1),
      folder_write: () => null,
    });
    const folder = await desktopPlatform(web, shell, () => {}).chooseFolder();
    expect(folder?.name).toBe('parts');
    expect(await folder?.existing(['a', 'b'])).toEqual(['a']);
    await folder?.write('a', new Uint8Array([37, 80]));
    expect(calls.slice(1)).toEqual([
      ['folder_existing', { folder: 3, names: ['a', 'b'] }],
      ['folder_write', { folder: 3, name: 'a', bytes: new Uint8Array([37, 80]) }],
    ]);
    const cancelled = shellWith({ choose_folder: () => null });
    expect(await desktopPlatform(web, cancelled.shell, () => {}).chooseFolder()).toBeUndefined();
  });
});
