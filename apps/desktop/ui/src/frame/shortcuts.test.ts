// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { commandRegistry, type CommandRegistry } from './commands';
import { listenForShortcuts } from './shortcuts';

interface Setup {
  registry: CommandRegistry;
  ran: string[];
  singleKeys: boolean;
  modal: boolean;
}

function setup(): Setup & { stop: () => void } {
  const registry = commandRegistry();
  const state: Setup = { registry, ran: [], singleKeys: true, modal: false };
  const add = (id: string, other: string, extra: { fields?: boolean; enabled?: () => true | string } = {}) =>
    registry.register({
      id,
      title: id,
      shortcuts: [{ other, scope: 'global', ...(extra.fields ? { fields: true } : {}) }, { mac: 'Meta+J', on: 'mac' }],
      ...(extra.enabled ? { enabled: extra.enabled } : {}),
      run: () => void state.ran.push(id),
    });
  add('palette.open', 'Mod+K', { fields: true });
  add('app.settings', 'Mod+,');
  add('nav.next-page', 'j');
  add('find.next', 'F3', { fields: true });
  add('first.off', 'Mod+D', { enabled: () => 'Not now' });
  add('second.on', 'Mod+D');
  add('third.on', 'Mod+D');
  const stop = listenForShortcuts(window, registry, {
    singleKeys: () => state.singleKeys,
    modalOpen: () => state.modal,
    failed: vi.fn(),
  });
  return Object.assign(state, { stop });
}

let current: ReturnType<typeof setup> | undefined;
afterEach(() => {
  current?.stop();
  document.body.innerHTML = '';
});

function press(target: Element, key: string, mods: KeyboardEventInit = {}) {
  const event = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...mods });
  target.dispatchEvent(event);
  return event.defaultPrevented;
}
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('shortcuts', () => {
  it.each<[string, string, KeyboardEventInit, { field?: boolean; singleKeys?: boolean; modal?: boolean }, string[]]>([
    ['a chord', 'k', { ctrlKey: true }, {}, ['palette.open']],
    ['a chord with fields in a text field', 'k', { ctrlKey: true }, { field: true }, ['palette.open']],
    ['a chord without fields in a text field', ',', { ctrlKey: true }, { field: true }, []],
    ['a single key', 'j', {}, {}, ['nav.next-page']],
    ['a single key while they are off', 'j', {}, { singleKeys: false }, []],
    ['a single key in a text field', 'j', {}, { field: true }, []],
    ['a function key while single keys are off', 'F3', {}, { singleKeys: false }, ['find.next']],
    ['a function key with fields in a text field', 'F3', {}, { field: true }, ['find.next']],
    ['a chord while a modal is open', 'k', { ctrlKey: true }, { modal: true }, []],
    ['a chord no command has', 'q', { ctrlKey: true }, {}, []],
    ['the Mac chord on Linux', 'j', { metaKey: true }, {}, []],
    ['two commands on one chord: the first available one', 'd', { ctrlKey: true }, {}, ['second.on']],
  ])('%s', async (_name, key, mods, options, expected) => {
    current = setup();
    current.singleKeys = options.singleKeys ?? true;
    current.modal = options.modal ?? false;
    const input = document.createElement('input');
    document.body.append(input);
    const prevented = press(options.field ? input : document.body, key, mods);
    await settle();
    expect(current.ran).toEqual(expected);
    expect(prevented).toBe(expected.length > 0);
  });
});
