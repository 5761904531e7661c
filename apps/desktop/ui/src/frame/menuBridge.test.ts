// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { commandRegistry, type CommandSource } from './commands';
import { kMenuIds, listenForHistoryButtons, menuStates, reportMenuStates, runMenuCommand } from './menuBridge';

afterEach(() => {
  document.body.innerHTML = '';
});

// A window whose animation frames run when the test says.
function frames() {
  const queued = new Map<number, FrameRequestCallback>();
  let next = 1;
  const scope = {
    requestAnimationFrame: (run: FrameRequestCallback) => (queued.set(next, run), next++),
    cancelAnimationFrame: (id: number) => void queued.delete(id),
  } as unknown as Window;
  const flush = () => {
    const due = Array.from(queued.values());
    queued.clear();
    for (const run of due) run(0);
  };
  return { scope, flush, pending: () => queued.size };
}

describe('menu states', () => {
  it('names the 51 items of the description, once each, with checked only where a command has it', () => {
    expect(kMenuIds).toHaveLength(51);
    expect(new Set(kMenuIds).size).toBe(51);
    expect([kMenuIds[0], kMenuIds[50]]).toEqual(['app.check-for-updates', 'help.capabilities']);
    const registry = commandRegistry();
    registry.register({ id: 'file.save', title: 'Save', run: () => {}, enabled: () => 'nothing to save' });
    registry.register({ id: 'view.theme', title: 'Theme', run: () => {}, checked: () => 'dark' });
    registry.register({ id: 'nav.back', title: 'Back', run: () => {} });
    expect(menuStates(registry, ['file.save', 'view.theme', 'nav.back', 'file.print'])).toEqual([
      { id: 'file.save', enabled: false },
      { id: 'view.theme', enabled: true, checked: 'dark' },
      { id: 'nav.back', enabled: true },
      { id: 'file.print', enabled: false },
    ]);
  });

  it('sends at most one report a frame, only when it differs, and none once stopped', () => {
    const { scope, flush, pending } = frames();
    const registry = commandRegistry();
    const send = vi.fn();
    let other = () => {};
    const stop = reportMenuStates(scope, registry, { send, sources: [(changed) => ((other = changed), () => {})] });
    flush();
    expect(send).toHaveBeenCalledTimes(1);
    expect(send.mock.calls[0]![0]).toHaveLength(51);

    for (let n = 0; n < 1000; n++) registry.refresh();
    other();
    expect(pending()).toBe(1);
    flush();
    expect(send).toHaveBeenCalledTimes(1);

    registry.register({ id: 'nav.next-page', title: 'Next page', run: () => {} });
    flush();
    expect(send).toHaveBeenCalledTimes(2);
    expect(send.mock.calls[1]![0].find((state: { id: string }) => state.id === 'nav.next-page')).toEqual({ id: 'nav.next-page', enabled: true });

    registry.register({ id: 'nav.last-page', title: 'Last page', run: () => {} });
    stop();
    expect(pending()).toBe(0);
    registry.refresh();
    expect(pending()).toBe(0);
  });
});

describe('the echo check', () => {
  it.each<[string, [CommandSource, number][], number]>([
    ['a menu pick 100 ms after the shortcut', [['keys', 0], ['menu', 100]], 1],
    ['the shortcut 100 ms after a menu pick', [['menu', 0], ['keys', 100]], 1],
    ['a second pick 400 ms later', [['keys', 0], ['menu', 100], ['menu', 500]], 2],
    ['two presses of the shortcut', [['keys', 0], ['keys', 50]], 2],
    ['the other source after 300 ms', [['keys', 0], ['menu', 300]], 2],
    ['a third run after an echo was swallowed', [['keys', 0], ['menu', 50], ['keys', 100]], 2],
    ['the palette between the keys and the menu', [['keys', 0], ['palette', 50], ['menu', 100]], 2],
  ])('%s', async (_name, runs, expected) => {
    let time = 0;
    const registry = commandRegistry({ echoWindow: 300, now: () => time });
    const save = vi.fn();
    registry.register({ id: 'file.save', title: 'Save', run: save });
    for (const [source, at] of runs) {
      time = at;
      await registry.run('file.save', undefined, source);
    }
    expect(save).toHaveBeenCalledTimes(expected);
  });

  it('leaves a registry without the window alone', async () => {
    const registry = commandRegistry({ now: () => 0 });
    const save = vi.fn();
    registry.register({ id: 'file.save', title: 'Save', run: save });
    await registry.run('file.save', undefined, 'keys');
    await registry.run('file.save', undefined, 'menu');
    expect(save).toHaveBeenCalledTimes(2);
  });
});

describe('menu commands', () => {
  const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
  function setUp() {
    const registry = commandRegistry();
    const calls: [string, unknown][] = [];
    for (const id of ['edit.undo', 'view.page-layout']) {
      registry.register({
        id,
        title: id,
        run: (_context, argument) => void calls.push([id, argument]),
        ...(id === 'view.page-layout' ? { args: { prompt: 'Layout', parse: (text: string) => ({ ok: true as const, value: `parsed ${text}` }) } } : {}),
      });
    }
    registry.provideActions({ 'file.open-recent': (argument) => void calls.push(['file.open-recent', argument]) });
    return { registry, calls };
  }

  it('runs registered commands with their argument, an unregistered id as an action, and drops what is no item', async () => {
    const { registry, calls } = setUp();
    for (const payload of [
      { id: 'view.page-layout', arg: 'two-up' },
      { id: 'file.open-recent', arg: 'r2' },
      { id: 'no.such.command' },
      { id: 'view.page-layout', arg: 7 },
      { id: 'view.page-layout', arg: { value: 'two-up' } },
      { id: 3 },
      null,
      'edit.undo',
    ]) {
      runMenuCommand(window, registry, payload);
    }
    await settle();
    expect(calls).toEqual([
      ['view.page-layout', 'parsed two-up'],
      ['file.open-recent', 'r2'],
    ]);
  });

  it.each([
    ['a text input', '<input type="text">', true],
    ['a text area', '<textarea></textarea>', true],
    ['an editable region', '<div contenteditable="true"><span tabindex="0">x</span></div>', true],
    ['a checkbox', '<input type="checkbox">', false],
    ['a button', '<button>b</button>', false],
  ])('undo from the menu with the focus in %s', async (_name, html, own) => {
    const { registry, calls } = setUp();
    document.body.innerHTML = html;
    const field = document.body.querySelector('span, input, textarea, button') as HTMLElement;
    field.focus();
    const execCommand = vi.fn(() => true);
    document.execCommand = execCommand;
    runMenuCommand(window, registry, { id: 'edit.undo' });
    await settle();
    expect(execCommand.mock.calls).toEqual(own ? [['undo']] : []);
    expect(calls).toEqual(own ? [] : [['edit.undo', undefined]]);
  });
});

describe('the mouse’s back and forward buttons', () => {
  it.each([
    ['button 3 on the page', 3, '<div id="t"></div>', false, ['nav.back']],
    ['button 4 on the page', 4, '<div id="t"></div>', false, ['nav.forward']],
    ['the main button', 0, '<div id="t"></div>', false, []],
    ['button 3 in a text field', 3, '<input id="t">', false, []],
    ['button 3 inside a dialog', 3, '<div role="dialog"><p id="t"></p></div>', false, []],
    ['button 3 under a modal dialog', 3, '<div id="t"></div>', true, []],
  ])('%s', async (_name, button, html, modal, expected) => {
    document.body.innerHTML = html;
    const registry = commandRegistry();
    const ran: string[] = [];
    for (const id of ['nav.back', 'nav.forward']) registry.register({ id, title: id, run: () => void ran.push(id) });
    const stop = listenForHistoryButtons(window, registry, () => modal);
    const event = new MouseEvent('mouseup', { button, bubbles: true, cancelable: true });
    document.getElementById('t')!.dispatchEvent(event);
    stop();
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(ran).toEqual(expected);
    expect(event.defaultPrevented).toBe(expected.length > 0);
  });
});
