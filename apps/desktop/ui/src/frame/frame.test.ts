import { describe, expect, it, vi } from 'vitest';
import type { Shell, ShellEvent } from '../shell';
import { commandRegistry, type CommandDescriptor } from './commands';
import { kCatalogue } from './catalogue';
import { chordLabel, matchesChord, parseChord } from './chords';
import { kDefaultPreferences, preferencesStore } from './preferences';
import { formatList, formatNumber, plural, textFor } from './texts';

describe('texts', () => {
  it('fills placeholders and leaves missing ones as written', () => {
    expect(textFor('settings.saveFailed', { reason: 'disk full' })).toBe('The settings could not be saved: disk full');
    expect(textFor('settings.saveFailed')).toBe('The settings could not be saved: {reason}');
    expect(textFor('no.such.key')).toBe('no.such.key');
  });
  it('chooses plural forms, falling back to other and the bare key', () => {
    expect(plural('commands.count', 0)).toBe('No commands');
    expect(plural('commands.count', 1)).toBe('One command');
    expect(plural('commands.count', 1234)).toBe('1,234 commands');
  });
  it('formats lists and numbers in British English', () => {
    expect(formatList(['Tabs', 'Windows', 'Pages'])).toBe('Tabs, Windows and Pages');
    expect(formatNumber(0.5, { style: 'percent' })).toBe('50%');
  });
});

describe('chords', () => {
  const key = (key: string, mods: Partial<Record<'ctrlKey' | 'altKey' | 'shiftKey' | 'metaKey', boolean>> = {}) => ({
    key,
    ctrlKey: false,
    altKey: false,
    shiftKey: false,
    metaKey: false,
    ...mods,
  });
  it.each([
    ['Mod+K', key('k', { ctrlKey: true }), true],
    ['Mod+K', key('K', { ctrlKey: true, shiftKey: true }), false],
    ['Mod+Shift+S', key('S', { ctrlKey: true, shiftKey: true }), true],
    ['Mod++', key('+', { ctrlKey: true, shiftKey: true }), true],
    ['Mod++', key('=', { ctrlKey: true }), true],
    ['Mod+,', key(',', { ctrlKey: true }), true],
    ['Mod+\\', key('\\', { ctrlKey: true }), true],
    ['Alt+ArrowLeft', key('ArrowLeft', { altKey: true }), true],
    ['Alt+ArrowLeft', key('ArrowLeft', { altKey: true, ctrlKey: true }), false],
    ['Ctrl+Shift+Tab', key('Tab', { ctrlKey: true, shiftKey: true }), true],
    ['Ctrl+Tab', key('Tab', { ctrlKey: true, shiftKey: true }), false],
    ['F1', key('F1'), true],
    ['F1', key('F1', { ctrlKey: true }), false],
  ])('%s against %o is %s', (text, event, expected) => {
    const chord = parseChord(text);
    expect(chord).not.toBeNull();
    expect(matchesChord(chord!, event)).toBe(expected);
  });
  it('refuses texts that are not chords and shows the keys a user presses', () => {
    for (const bad of ['', 'Mod+', 'Shift', 'Hyper+K', 'Mod+Shift']) expect(parseChord(bad)).toBeNull();
    expect(chordLabel(parseChord('Mod+Shift+S')!)).toBe('Ctrl+Shift+S');
    expect(chordLabel(parseChord('Mod++')!)).toBe('Ctrl++');
  });
});

describe('catalogue', () => {
  it('holds the 51 ids of the menus with their Linux keys', () => {
    expect(kCatalogue).toHaveLength(51);
    const byId = new Map(kCatalogue.map((entry) => [entry.id, entry]));
    expect(byId.get('app.settings')).toMatchObject({ title: 'Settings…', other: 'Mod+,' });
    expect(byId.get('app.quit')).toMatchObject({ other: 'Mod+Q', group: 'File' });
    expect(byId.get('edit.redo')?.other).toBe('Mod+Y');
    expect(byId.get('nav.back')?.other).toBe('Alt+ArrowLeft');
    expect(byId.get('view.theme')?.choices?.map((c) => c.value)).toEqual(['light', 'dark', 'high-contrast', 'system']);
  });
});

describe('command registry', () => {
  const withActions = (ids: string[]) => Object.fromEntries(ids.map((id) => [id, vi.fn()]));
  it.each<[string, Partial<CommandDescriptor> | null, string[], Record<string, boolean>, string]>([
    ['an unknown id', null, [], {}, 'hidden'],
    ['a run of its own', { run: () => {} }, [], {}, 'available'],
    ['a missing capability', { run: () => {}, requires: 'canWriteInPlace' }, [], {}, 'hidden'],
    ['a capability present', { run: () => {}, requires: 'canWriteInPlace' }, [], { canWriteInPlace: true }, 'available'],
    ['a delegated command without an action', { delegated: true }, [], {}, 'hidden'],
    ['a delegated command with an action', { delegated: true }, ['doc.test'], {}, 'available'],
    ['a reason from enabled', { run: () => {}, enabled: () => 'No document is open' }, [], {}, 'disabled'],
    ['neither run nor delegated', {}, [], {}, 'hidden'],
  ])('%s', (_name, descriptor, actions, capabilities, expected) => {
    const registry = commandRegistry({ capabilities });
    if (descriptor) registry.register({ id: 'doc.test', title: 'Test', ...descriptor });
    registry.provideActions(withActions(actions));
    const found = registry.availability('doc.test');
    expect(found.state).toBe(expected);
    if (found.state === 'disabled') expect(found.reason).toBe('No document is open');
  });

  it('replaces a second registration and ignores the first one’s unregister', () => {
    const registry = commandRegistry();
    const first = registry.register({ id: 'a.b', title: 'First', run: () => 1 });
    const second = registry.register({ id: 'a.b', title: 'Second', run: () => 2 });
    first();
    expect(registry.title('a.b')).toBe('Second');
    second();
    expect(registry.availability('a.b').state).toBe('hidden');
  });

  it('parses typed arguments first and refuses what parsing refuses', async () => {
    const registry = commandRegistry();
    const run = vi.fn();
    registry.register({
      id: 'nav.go-to-page',
      title: 'Go to page…',
      args: {
        prompt: 'Page',
        parse: (text) => (/^\d+$/.test(text) ? { ok: true, value: Number(text) - 1 } : { ok: false, error: 'Not a page' }),
      },
      run: (_context, argument) => run(argument),
    });
    await registry.run('nav.go-to-page', '12', 'palette');
    await registry.run('nav.go-to-page', 3, 'button');
    expect(run.mock.calls).toEqual([[11], [3]]);
    await expect(registry.run('nav.go-to-page', 'twelve', 'palette')).rejects.toThrow('Not a page');
    await expect(registry.run('nav.nowhere', undefined, 'keys')).rejects.toThrow();
  });

  it('runs a delegated command through the newest action of its id', async () => {
    const registry = commandRegistry();
    registry.register({ id: 'find.next', title: 'Next match', delegated: true });
    const older = vi.fn();
    const newer = vi.fn();
    registry.provideActions({ 'find.next': older });
    const withdraw = registry.provideActions({ 'find.next': newer });
    await registry.run('find.next', undefined, 'menu');
    withdraw();
    await registry.run('find.next', undefined, 'menu');
    expect(newer).toHaveBeenCalledTimes(1);
    expect(older).toHaveBeenCalledTimes(1);
  });
});

type Listener = (event: ShellEvent<unknown>) => void;
function fakeShell(answers: Record<string, (args: unknown) => unknown>) {
  const listeners = new Map<string, Listener>();
  const calls: [string, unknown][] = [];
  const shell = {
    invoke: async (command: string, args?: unknown) => {
      calls.push([command, args]);
      const answer = answers[command];
      if (!answer) throw new Error(`no ${command}`);
      return answer(args);
    },
    listen: async (event: string, handler: Listener) => {
      listeners.set(event, handler);
      return () => listeners.delete(event);
    },
  } as unknown as Shell;
  const emit = (event: string, payload: unknown) => listeners.get(event)?.({ event, payload });
  return { shell, calls, emit };
}
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('preferences store', () => {
  it('reads the record, follows announcements and ignores what is not a record', async () => {
    const { shell, emit } = fakeShell({ preferences: () => ({ ...kDefaultPreferences, theme: 'dark' }) });
    const warn = vi.fn();
    const store = preferencesStore(shell, { warn });
    const seen: string[] = [];
    store.subscribe((p) => seen.push(p.theme));
    await settle();
    expect(store.get().theme).toBe('dark');
    emit('preferences://changed', { ...kDefaultPreferences, theme: 'light' });
    emit('preferences://changed', 'not a record');
    emit('preferences://changed', { ...kDefaultPreferences, theme: 'purple' });
    expect(seen).toEqual(['dark', 'light']);
    expect(warn).toHaveBeenCalledTimes(2);
  });

  it('writes the whole record and keeps the confirmed one when a write is refused', async () => {
    let refuse = false;
    const { shell, calls } = fakeShell({
      preferences: () => kDefaultPreferences,
      set_preferences: () => {
        if (refuse) throw { code: 'io', message: 'disk full' };
        return null;
      },
    });
    const store = preferencesStore(shell);
    await settle();
    await store.update({ singleKeys: false });
    expect(calls.at(-1)).toEqual(['set_preferences', { value: { ...kDefaultPreferences, singleKeys: false } }]);
    expect(store.get().singleKeys).toBe(false);
    refuse = true;
    await expect(store.update({ theme: 'dark' })).rejects.toEqual({ code: 'io', message: 'disk full' });
    expect(store.get()).toEqual({ ...kDefaultPreferences, singleKeys: false });
    refuse = false;
    await Promise.all([store.update({ theme: 'dark' }), store.update({ accent: 'plum' })]);
    expect(calls.at(-1)).toEqual(['set_preferences', { value: { ...kDefaultPreferences, singleKeys: false, theme: 'dark', accent: 'plum' } }]);
  });
});
