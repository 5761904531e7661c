import semver from 'semver';
import { readFileSync } from 'node:fs';
import { describe, expect, it, vi } from 'vitest';
import { catchWindowErrors, errorSink, type UiFailure } from './errors';
import { desktopShell, kTileBase, type Bridge } from './shell';
import { keyValueStore } from './storage';
import { transportFor } from './transport';

describe('transport', () => {
  it.each([
    ['#raw', 'raw'],
    ['', 'webp'],
    ['#RAW', 'webp'],
    ['#raw2', 'webp'],
  ])('%j gives %s', (hash, transport) => expect(transportFor(hash)).toBe(transport));
});

describe('storage', () => {
  it('keeps values and ignores every failure of the storage', () => {
    const values = new Map<string, string>();
    const working = keyValueStore(() => ({
      getItem: (k: string) => values.get(k) ?? null,
      setItem: (k: string, v: string) => void values.set(k, v),
      removeItem: (k: string) => void values.delete(k),
    }) as unknown as Storage);
    working.set('a', '1');
    expect(working.get('a')).toBe('1');
    working.remove('a');
    expect(working.get('a')).toBeNull();

    const broken = () => {
      throw new DOMException('quota', 'QuotaExceededError');
    };
    const failing = keyValueStore(() => ({ getItem: broken, setItem: broken, removeItem: broken }) as unknown as Storage);
    expect(() => failing.set('a', '1')).not.toThrow();
    expect(failing.get('a')).toBeNull();
    const refused = keyValueStore(() => {
      throw new DOMException('denied', 'SecurityError');
    });
    expect(refused.get('a')).toBeNull();
    expect(keyValueStore(() => null).get('a')).toBeNull();
  });
});

describe('shell adapter', () => {
  it('passes calls and listens through the bridge', async () => {
    const unlisten = vi.fn();
    const bridge: Bridge = {
      invoke: vi.fn(async (command: string) => ({ command })),
      listen: vi.fn(async () => unlisten),
    };
    const shell = desktopShell(bridge, {} as Window);
    await expect(shell.invoke('app_info')).resolves.toEqual({ command: 'app_info' });
    const bytes = new Uint8Array([1, 2]);
    await shell.invoke('add_source', bytes);
    expect(bridge.invoke).toHaveBeenLastCalledWith('add_source', bytes);
    const handler = () => {};
    expect(await shell.listen('open://document', handler)).toBe(unlisten);
    expect(bridge.listen).toHaveBeenCalledWith('open://document', handler);
    expect(shell.tileBase).toBe(kTileBase);
  });

  it('keeps a command failure as the rejection', async () => {
    const failure = { kind: 'unknown-document', message: 'no such document' };
    const shell = desktopShell({ invoke: () => Promise.reject(failure), listen: async () => () => {} }, {} as Window);
    await expect(shell.invoke('outline', { doc: 1 })).rejects.toBe(failure);
  });
});

describe('window errors', () => {
  it('reports errors and rejections once each, past a failing reporter', () => {
    const target = new EventTarget();
    const logged: UiFailure[] = [];
    const sink = errorSink((f) => logged.push(f));
    const seen: UiFailure[] = [];
    sink.addReporter(() => {
      throw new Error('reporter broke');
    });
    sink.addReporter((f) => seen.push(f));
    catchWindowErrors(target as unknown as Window, sink);
    const error = Object.assign(new Event('error'), { error: new Error('boom'), message: 'Uncaught Error: boom' });
    target.dispatchEvent(error);
    target.dispatchEvent(Object.assign(new Event('unhandledrejection'), { reason: { code: 7 } }));
    target.dispatchEvent(Object.assign(new Event('unhandledrejection'), { reason: 'plain' }));
    expect(seen.map((f) => [f.source, f.message])).toEqual([
      ['error', 'boom'],
      ['unhandledrejection', '{"code":7}'],
      ['unhandledrejection', 'plain'],
    ]);
    expect(logged).toHaveLength(3);
    expect(seen[0]?.stack).toContain('boom');
  });
});

describe('versions', () => {
  it('sorts the program versions as the program does', () => {
    // The desktop program's own test reads the same list.
    const file = new URL('../../tests/fixtures/version_order.txt', import.meta.url);
    const ordered = readFileSync(file, 'utf8').split('\n').filter((line) => line && !line.startsWith('#'));
    expect(ordered.length).toBeGreaterThan(5);
    const shuffled = [...ordered].reverse();
    expect(semver.sort(shuffled)).toEqual(ordered);
  });
});

it('runs with the object prototype frozen', () => {
  expect(Object.isFrozen(Object.prototype)).toBe(true);
});
