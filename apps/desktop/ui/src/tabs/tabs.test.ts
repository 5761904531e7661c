import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { documentReader } from '../frame/documentSlot';
import { handleForFailure, handleForRecord, makeOpenHandler } from '../opening/opening';
import { DesktopEngineError } from '../wire/errors';
import type { Shell, ShellEvent } from '../shell';
import type { OpenedDocument } from '../wire/engine';
import type { ViewPosition } from '../viewer/pageView';
import { sessionLocator } from './locate';
import { readMotion, reorderAnimations } from './motion';
import { followWithTitle, listenForMovedTabs, restoreSession, windowList } from './desktopSession';
import { desktopTabs, kReportDelay } from './tabs';
import { pickFromTabsMenu, tabsMenuItems } from './TabStrip';

const record = (doc: number, name = `f${doc}.pdf`): OpenedDocument => ({
  doc,
  name,
  size: 10,
  pageCount: 50,
  encrypted: false,
  needsPassword: false,
  repaired: false,
  pages: [],
});

const at = (page: number): ViewPosition => ({ point: { page, x: 0, y: 0 }, zoom: 'fit-width', rotation: 0 });

// The desktop's side: commands answered from a table, events sent by hand.
function desktop(answers: Record<string, (args: Record<string, unknown>) => unknown>) {
  const handlers = new Map<string, (event: ShellEvent<unknown>) => void>();
  const calls: [string, Record<string, unknown>][] = [];
  const shell = {
    invoke: async (command: string, args: Record<string, unknown> = {}) => {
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
  const send = (event: string, payload: unknown = null) => handlers.get(event)?.({ event, payload });
  const sent = (command: string) => calls.filter(([name]) => name === command).map(([, args]) => args);
  return { shell, sent, send };
}

// The reader, the opener and the tabs of one window, over a viewer that only keeps its
// page and an engine client that only keeps the shown record.
function windowWith(answers: Record<string, (args: Record<string, unknown>) => unknown>) {
  const host = desktop({ close_document: () => null, session_tabs: () => null, ...answers });
  const watchers = new Set<() => void>();
  let page = 0;
  let current: OpenedDocument | null = null;
  const unsaved = new Set<number>();
  const dropped: number[] = [];
  const viewer = {
    viewPosition: () => at(page),
    history: { snapshot: () => ({ entries: [], index: 0 }), restore: () => {} },
    subscribe: (changed: () => void) => (watchers.add(changed), () => void watchers.delete(changed)),
    open: () => (page = 0),
    restore: (view: ViewPosition) => (page = view.point.page),
    getState: () => ({ currentPage: page, scrollTop: page, zoom: 'fit-width', rotation: 0 }),
    goToDestination: () => {},
    get documentId() {
      return current?.doc ?? null;
    },
  };
  const client = {
    show: (opened: OpenedDocument) => ((current = opened), { id: opened.doc }),
    forget: () => void (current = null),
    close: async () => void (current = null),
    initialView: async () => null,
    hasUnsaved: (doc: number) => unsaved.has(doc),
    dropEdits: (doc: number) => void (dropped.push(doc), unsaved.delete(doc)),
    get current() {
      return current;
    },
  };
  let opener: Parameters<typeof documentReader>[0]['opener'] = async () => ({ pageCount: 0 });
  const reader = documentReader({ opener: (file, password) => opener(file, password) });
  const toasts: string[] = [];
  const tabs = desktopTabs({ shell: host.shell, reader, viewer, engine: client, toast: (message) => toasts.push(message) });
  opener = makeOpenHandler(host.shell, client as never, viewer as never, tabs, null);
  const goTo = (to: number) => {
    page = to;
    for (const changed of [...watchers]) changed();
  };
  const settled = () => vi.advanceTimersByTimeAsync(0);
  const names = () => tabs.getState().tabs.map((tab) => tab.file.name);
  return { ...host, reader, tabs, goTo, settled, toasts, names, unsaved, dropped, shown: () => current?.doc };
}

beforeEach(() => void vi.useFakeTimers());
afterEach(() => void vi.useRealTimers());

describe('desktop tabs', () => {
  it('keeps each tab at its page and reports the window once, 500 ms after the last change', async () => {
    const w = windowWith({});
    await w.reader.open(handleForRecord(record(1)));
    w.goTo(40);
    await w.reader.open(handleForRecord(record(2)));
    for (let page = 1; page <= 10; page++) w.goTo(page);
    // Frames drawn without a move are no change.
    await vi.advanceTimersByTimeAsync(kReportDelay - 100);
    w.goTo(10);
    await vi.advanceTimersByTimeAsync(99);
    expect(w.sent('session_tabs')).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(w.sent('session_tabs')).toEqual([
      {
        tabs: [
          { doc: 1, token: null, view: at(40) },
          { doc: 2, token: null, view: at(10) },
        ],
        active: 1,
      },
    ]);
    const [first] = w.tabs.getState().tabs;
    await w.tabs.choose(first!.id);
    expect([w.shown(), w.reader.getState().phase]).toEqual([1, 'open']);
    await vi.advanceTimersByTimeAsync(kReportDelay);
    expect(w.sent('session_tabs').at(-1)).toEqual({
      tabs: [
        { doc: 1, token: null, view: at(40) },
        { doc: 2, token: null, view: at(10) },
      ],
      active: 0,
    });
  });

  it('shows a file that failed to open in a tab of its own, leaves the document before it alone and keeps it out of the session', async () => {
    const w = windowWith({});
    await w.reader.open(handleForRecord(record(1, 'a.pdf')));
    w.goTo(7);
    await w.reader.open(handleForFailure('notes.pdf', new DesktopEngineError('not-pdf', "this file isn't a PDF")));
    const [a, failed] = w.tabs.getState().tabs;
    expect([w.names(), w.tabs.getState().active, w.reader.getState().phase]).toEqual([['a.pdf', 'notes.pdf'], failed!.id, 'error']);
    await vi.advanceTimersByTimeAsync(kReportDelay);
    expect(w.sent('session_tabs').at(-1)).toEqual({ tabs: [{ doc: 1, token: null, view: at(7) }], active: null });
    await w.tabs.choose(a!.id);
    expect([w.shown(), w.reader.getState().phase, w.sent('close_document')]).toEqual([1, 'open', []]);
    w.tabs.close(failed!.id);
    expect(w.names()).toEqual(['a.pdf']);
  });

  it('closes a tab, shows its neighbour and closes its document in the desktop', async () => {
    const w = windowWith({});
    for (const doc of [1, 2, 3]) await w.reader.open(handleForRecord(record(doc)));
    const [a, b] = w.tabs.getState().tabs;
    await w.tabs.choose(b!.id);
    w.tabs.close(b!.id);
    await w.settled();
    expect([w.shown(), w.sent('close_document')]).toEqual([3, [{ doc: 2 }]]);
    w.tabs.close(a!.id);
    w.tabs.closeShown();
    await w.settled();
    expect([w.tabs.getState(), w.reader.getState().phase]).toEqual([{ tabs: [], active: null }, 'empty']);
    expect(w.sent('close_document')).toEqual([{ doc: 2 }, { doc: 1 }, { doc: 3 }]);
    // The reader closing its document on its own takes the tab with it.
    await w.reader.open(handleForRecord(record(4)));
    w.reader.close();
    expect([w.tabs.getState().tabs, w.sent('close_document').at(-1)]).toEqual([[], { doc: 4 }]);
  });

  it('asks before closing a tab with unsaved edits, showing it first, and closes it only when the user leaves', async () => {
    const w = windowWith({});
    for (const doc of [1, 2]) await w.reader.open(handleForRecord(record(doc)));
    w.unsaved.add(1);
    const answers = [false, true];
    const asked: (number | undefined)[] = [];
    w.tabs.setCloseQuestion(async () => (asked.push(w.shown()), answers.shift() ?? false));
    const [a] = w.tabs.getState().tabs;
    w.tabs.close(a!.id);
    await w.settled();
    // Stayed: the background tab is shown now, its edits and document kept.
    expect([asked, w.names(), w.shown(), w.sent('close_document'), w.dropped]).toEqual([[1], ['f1.pdf', 'f2.pdf'], 1, [], []]);
    w.tabs.close(a!.id);
    await w.settled();
    expect([asked, w.names(), w.shown(), w.sent('close_document'), w.dropped]).toEqual([[1, 1], ['f2.pdf'], 2, [{ doc: 1 }], [1]]);
    // Switching between tabs asks nothing.
    w.unsaved.add(2);
    await w.reader.open(handleForRecord(record(3)));
    await w.tabs.choose(w.tabs.getState().tabs[0]!.id);
    expect([asked.length, w.shown()]).toEqual([2, 2]);
  });

  it('marks the title while the shown document has unsaved edits', async () => {
    const w = windowWith({ set_window_title: () => null });
    const page = { title: '' };
    const marks = new Set<() => void>();
    followWithTitle(w.shell, w.tabs, page, { has: (doc) => w.unsaved.has(doc), subscribe: (changed) => (marks.add(changed), () => void marks.delete(changed)) });
    await w.reader.open(handleForRecord(record(1, 'gnuplot.pdf')));
    const titles = [page.title];
    for (const unsaved of [true, false]) {
      if (unsaved) w.unsaved.add(1);
      else w.unsaved.delete(1);
      for (const changed of marks) changed();
      titles.push(page.title);
    }
    expect(titles).toEqual(['gnuplot.pdf — Osmira PDF', '• gnuplot.pdf — Osmira PDF', 'gnuplot.pdf — Osmira PDF']);
    expect(w.sent('set_window_title').map(({ name }) => name)).toEqual([null, 'gnuplot.pdf', '• gnuplot.pdf', 'gnuplot.pdf']);
  });

  it('restores placeholders, opening only the active one at its page, after which opens follow', async () => {
    const w = windowWith({
      take_session_tabs: () => ({
        tabs: [
          { token: 't1', name: 'a.pdf', view: at(5), missing: false },
          { token: 't2', name: 'b.pdf', view: at(40), missing: false },
          { name: 'no token' },
          'junk',
          { token: 't3', name: 7, view: 'x', missing: true },
        ],
        active: 1,
      }),
      session_open: ({ token }) => (token === 't1' ? record(1, 'a.pdf') : record(2, 'b.pdf')),
    });
    let restored = false;
    void w.tabs.whenRestored.then(() => (restored = true));
    await restoreSession(w.shell, w.tabs, () => {});
    await w.settled();
    expect(restored).toBe(true);
    const { tabs, active } = w.tabs.getState();
    expect(tabs.map((tab) => [tab.file.name, tab.missing])).toEqual([
      ['a.pdf', false],
      ['b.pdf', false],
      ['', true],
    ]);
    expect([active, w.sent('session_open'), w.shown()]).toEqual([tabs[1]!.id, [{ token: 't2' }], 2]);
    expect(w.tabs.isUnopened(tabs[0]!.file)).toBe(true);
    await vi.advanceTimersByTimeAsync(kReportDelay);
    expect(w.sent('session_tabs').at(-1)).toEqual({
      tabs: [
        { doc: null, token: 't1', view: at(5) },
        { doc: 2, token: null, view: at(40) },
        { doc: null, token: 't3', view: null },
      ],
      active: 1,
    });
    await w.tabs.choose(tabs[0]!.id);
    expect([w.shown(), w.tabs.isUnopened(tabs[0]!.file)]).toEqual([1, false]);
  });

  it.each([
    ['nothing', () => null, 0],
    ['a failure', () => Promise.reject({ kind: 'io' }), 0],
    ['an empty session', () => ({ tabs: [], active: null }), 0],
    ['no list', () => ({ tabs: 5 }), 0],
    ['10,000 entries', () => ({ tabs: Array.from({ length: 10_000 }, (_, i) => ({ token: `t${i}`, name: 'n.pdf' })), active: 9_999 }), 10_000],
  ])('settles the restore after %s', async (_what, answer, count) => {
    const w = windowWith({ take_session_tabs: answer, session_open: () => record(1) });
    await restoreSession(w.shell, w.tabs, () => {});
    await w.tabs.whenRestored;
    await w.settled();
    expect(w.tabs.getState().tabs).toHaveLength(count);
    expect(w.sent('session_open')).toEqual(count ? [{ token: `t${count - 1}` }] : []);
  });

  it('marks a placeholder whose file is gone missing and keeps its tab', async () => {
    const w = windowWith({
      take_session_tabs: () => ({ tabs: [{ token: 't1', name: 'gone.pdf', view: null, missing: false }], active: 0 }),
      session_open: () => Promise.reject({ kind: 'io', message: 'not found' }),
    });
    await restoreSession(w.shell, w.tabs, () => {});
    await w.settled();
    expect(w.reader.getState()).toMatchObject({ phase: 'error', error: { code: 'io' } });
    w.reader.close();
    expect(w.tabs.getState().tabs.map((tab) => tab.missing)).toEqual([true]);
  });

  it('tells how many tabs came back until the user pages away after the restore settled', async () => {
    const w = windowWith({
      take_session_tabs: () => ({
        tabs: [
          { token: 't1', name: 'a.pdf', view: at(5), missing: false },
          { token: 't2', name: 'b.pdf', view: null, missing: true },
        ],
        active: 0,
      }),
      session_open: () => record(1),
    });
    await restoreSession(w.shell, w.tabs, () => {});
    await w.settled();
    expect(w.tabs.notice.getState()).toEqual({ tabs: 2, missing: 1 });
    // Still scrolling into place: the kept page follows.
    w.goTo(6);
    await vi.advanceTimersByTimeAsync(1500);
    w.goTo(6);
    expect(w.tabs.notice.getState()).not.toBeNull();
    w.goTo(7);
    expect(w.tabs.notice.getState()).toBeNull();
    w.tabs.showMissing();
    await w.settled();
    expect(w.tabs.getState().active).toBe(w.tabs.getState().tabs[1]!.id);
  });

  it('restores again on session://reopen, after the tabs already there', async () => {
    const answers = [null, { tabs: [{ token: 't9', name: 'r.pdf', view: at(3), missing: false }], active: 0 }];
    const w = windowWith({ take_session_tabs: () => answers.shift() ?? null, session_open: () => record(9, 'r.pdf') });
    await restoreSession(w.shell, w.tabs, () => {});
    await w.reader.open(handleForRecord(record(1)));
    w.send('session://reopen');
    await w.settled();
    expect(w.tabs.getState().tabs.map((tab) => tab.file.name)).toEqual(['f1.pdf', 'r.pdf']);
    expect(w.shown()).toBe(9);
  });
});

describe('locating a missing file', () => {
  it.each([
    ['the same file', [{ kind: 'opened', document: record(5, 'moved.pdf') }], [], 'moved.pdf'],
    ['a different file, opened anyway', [{ kind: 'different', name: 'other.pdf' }], [true], 'other.pdf'],
    ['a different file, cancelled', [{ kind: 'different', name: 'other.pdf' }], [false], null],
    ['a cancelled dialog', [null], [], null],
  ])('%s', async (_what, located, answers, opened) => {
    const w = windowWith({
      take_session_tabs: () => ({ tabs: [{ token: 't1', name: 'gone.pdf', view: at(3), missing: true }], active: 0 }),
      session_open: () => Promise.reject({ kind: 'io', message: 'not found' }),
      session_locate: () => located.shift(),
      session_locate_answer: ({ open }) => (open ? record(6, 'other.pdf') : null),
    });
    await restoreSession(w.shell, w.tabs, () => {});
    await w.settled();
    const toasts: string[] = [];
    const locator = sessionLocator(w.shell, w.tabs, (message) => toasts.push(message));
    const [tab] = w.tabs.getState().tabs;
    const locating = locator.locate(tab!);
    await w.settled();
    if (answers.length) {
      expect(locator.asking()).toBe('other.pdf');
      // A second press while the question is up does nothing.
      void locator.locate(tab!);
    }
    for (const open of answers) locator.answer(open);
    await locating;
    await w.settled();
    const [after] = w.tabs.getState().tabs;
    expect([after!.file.name, after!.missing, w.reader.getState().phase]).toEqual(
      opened ? [opened, false, 'open'] : ['gone.pdf', true, 'error'],
    );
    expect([w.sent('session_locate').length, toasts]).toEqual([1, []]);
  });
});

describe('moving tabs', () => {
  it('sends the shown tab away at its live page and shows its neighbour, or stays when nothing moved', async () => {
    const answers: unknown[] = [null, 'doc-1', 'doc-1'];
    const w = windowWith({ move_tab: () => answers.shift() });
    for (const doc of [1, 2]) await w.reader.open(handleForRecord(record(doc)));
    await w.tabs.choose(w.tabs.getState().tabs[0]!.id);
    w.goTo(12);
    await w.tabs.moveShown({ to: 'newWindow' });
    expect(w.names()).toEqual(['f1.pdf', 'f2.pdf']);
    await w.tabs.moveShown({ to: 'window', label: 'doc-1' });
    await w.settled();
    expect(w.sent('move_tab')[1]).toEqual({ doc: 1, to: { to: 'window', label: 'doc-1' }, view: at(12) });
    expect([w.names(), w.shown()]).toEqual([['f2.pdf'], 2]);
    // The only tab leaves the window empty; the documents belong elsewhere now.
    await w.tabs.moveShown({ to: 'newWindow' });
    await w.settled();
    expect([w.names(), w.reader.getState().phase, w.sent('close_document')]).toEqual([[], 'empty', []]);
  });

  it('refuses to move a tab with unsaved edits, sending nothing, and moves it once they are gone', async () => {
    const w = windowWith({ move_tab: () => 'doc-2', tab_drag_start: () => null });
    await w.reader.open(handleForRecord(record(1)));
    w.unsaved.add(1);
    await w.tabs.moveShown({ to: 'newWindow' });
    w.tabs.dragStarted(w.tabs.getState().tabs[0]!.id);
    await w.tabs.draggedOut(w.tabs.getState().tabs[0]!.id, true);
    expect([w.names(), w.sent('move_tab'), w.sent('tab_drag_end'), w.toasts.length]).toEqual([['f1.pdf'], [], [], 2]);
    expect(w.toasts[0]).toBe("This document has unsaved edits, which can't move to another window yet. Undo them to move the tab.");
    w.unsaved.delete(1);
    await w.tabs.moveShown({ to: 'newWindow' });
    expect(w.names()).toEqual([]);
  });

  it("shows a refused move's message and keeps the tab", async () => {
    const w = windowWith({ move_tab: () => Promise.reject({ kind: 'unknown-window', message: 'no window main here' }) });
    await w.reader.open(handleForRecord(record(1)));
    await w.tabs.moveShown({ to: 'window', label: 'main' });
    expect([w.names(), w.toasts]).toEqual([['f1.pdf'], ['no window main here']]);
  });

  it('takes arrivals one after another, the last one shown, and ignores bad ones', async () => {
    const w = windowWith({ take_pending_tabs: () => null });
    await w.reader.open(handleForRecord(record(1)));
    const attributes = new Set<string>();
    const root = { setAttribute: (name: string) => void attributes.add(name), removeAttribute: (name: string) => void attributes.delete(name) };
    await listenForMovedTabs(w.shell, w.tabs, root, () => {});
    w.send('tab://arrived', { document: record(2), view: at(7) });
    w.send('tab://arrived', { document: record(3), view: null });
    w.send('tab://arrived', { document: record(1), view: null });
    w.send('tab://arrived', { view: null });
    await w.settled();
    expect([w.names(), w.shown()]).toEqual([['f1.pdf', 'f2.pdf', 'f3.pdf'], 3]);
    w.send('tab://activate', '2');
    w.send('tab://activate', 99);
    await w.settled();
    expect(w.shown()).toBe(3);
    w.send('tab://activate', 2);
    await w.settled();
    expect(w.shown()).toBe(2);
    w.send('tab://drag-over', true);
    expect(attributes.has('data-tab-drop')).toBe(true);
    w.send('tab://drag-over', false);
    expect(attributes.has('data-tab-drop')).toBe(false);
  });

  it('ends a drag only after its start, even a failed start, and keeps the tab when nothing moved', async () => {
    const order: string[] = [];
    let failStart: () => void = () => {};
    let starts = 0;
    const w = windowWith({
      // The first start fails late; the others succeed at once.
      tab_drag_start: () =>
        starts++ > 0 ? null : new Promise((_, reject) => (failStart = () => (order.push('start'), reject({ kind: 'internal' })))),
      tab_drag_cancel: () => (order.push('cancel'), null),
      tab_drag_end: ({ outside }) => (order.push(`end ${String(outside)}`), outside ? 'doc-2' : null),
    });
    await w.reader.open(handleForRecord(record(1)));
    await w.reader.open(handleForRecord(record(2)));
    const [first, second] = w.tabs.getState().tabs;
    w.tabs.dragStarted(first!.id);
    const cancelled = w.tabs.dragCancelled(first!.id);
    await w.settled();
    expect(order).toEqual([]);
    failStart();
    await cancelled;
    w.tabs.dragStarted(second!.id);
    w.tabs.dragStarted(second!.id);
    await w.tabs.draggedOut(second!.id, false);
    expect(w.names()).toEqual(['f1.pdf', 'f2.pdf']);
    await w.tabs.draggedOut(second!.id, true);
    await w.settled();
    expect([order.slice(0, 2), w.names(), w.shown()]).toEqual([['start', 'cancel'], ['f1.pdf'], 1]);
  });

  it('drops background tabs whose documents did not come back after a restart, and locks the refused ones', async () => {
    const w = windowWith({});
    for (const doc of [1, 2, 3, 4]) await w.reader.open(handleForRecord(record(doc)));
    const lost = w.tabs.restarted({
      docs: [
        { doc: 1, state: 'open' },
        { doc: 2, state: 'locked' },
        { doc: 3, state: 'closed' },
        { doc: 4, state: 'failed' },
        { doc: 'x', state: 'closed' },
      ],
    });
    expect([lost, w.names(), w.tabs.restarted('junk')]).toEqual([['f3.pdf'], ['f1.pdf', 'f2.pdf', 'f4.pdf'], []]);
    await w.tabs.choose(w.tabs.getState().tabs[1]!.id);
    expect(w.reader.getState().phase).toBe('needs-password');
  });

  it.each([
    ['a new order', [3, 1, 2], ['f3.pdf', 'f1.pdf', 'f2.pdf']],
    ['an unknown id', [3, 1, 9], ['f1.pdf', 'f2.pdf', 'f3.pdf']],
    ['a repeated id', [3, 3, 1, 2], ['f1.pdf', 'f2.pdf', 'f3.pdf']],
    ['a missing id', [3, 1], ['f1.pdf', 'f2.pdf', 'f3.pdf']],
    ['text', ['3', '1', '2'], ['f1.pdf', 'f2.pdf', 'f3.pdf']],
  ])('reorders the strip on %s only when every tab is named once', async (_what, order, names) => {
    const w = windowWith({});
    for (const doc of [1, 2, 3]) await w.reader.open(handleForRecord(record(doc)));
    const ids = w.tabs.getState().tabs.map((tab) => tab.id);
    w.tabs.reorder(order.map((n) => (typeof n === 'number' ? (ids[n - 1] ?? 99) : n)));
    expect([w.names(), w.shown()]).toEqual([names, 3]);
  });
});

describe('the tabs menu and the window list', () => {
  it('follows the other windows: at the start, on a change, on a new tab count; a failure keeps the list', async () => {
    let answer: () => unknown = () => [{ label: 'doc-2', title: 'a.pdf' }, { label: 3 }, 'junk'];
    const w = windowWith({ window_list: () => answer(), move_tab: () => ({}) });
    const warn = vi.fn();
    const windows = windowList(w.shell, w.tabs, warn);
    await w.settled();
    expect(windows.getState()).toEqual([{ label: 'doc-2', title: 'a.pdf' }]);
    const menu = () => tabsMenuItems(w.tabs, windows);
    expect(menu()).toEqual({ tabs: [], moves: [] });

    answer = () => [{ label: 'doc-2', title: 'b.pdf' }, { label: 'main', title: 'Osmira PDF' }];
    await w.reader.open(handleForRecord(record(1)));
    await w.settled();
    w.goTo(4);
    expect(menu()).toEqual({
      tabs: [{ id: 'tab:1', label: 'f1.pdf', detail: 'Page 5' }],
      moves: [
        { id: 'move:new', label: 'Move tab to new window' },
        { id: 'move:doc-2', label: 'Move tab to b.pdf' },
        { id: 'move:main', label: 'Move tab to Osmira PDF' },
      ],
    });
    answer = () => {
      throw { kind: 'internal', message: 'gone' };
    };
    w.send('windows://changed');
    await w.settled();
    expect(windows.getState()).toHaveLength(2);
    expect(warn).toHaveBeenCalledTimes(1);

    pickFromTabsMenu(w.tabs, 'move:doc-2');
    await w.settled();
    expect(w.sent('move_tab')).toEqual([{ doc: 1, to: { to: 'window', label: 'doc-2' }, view: at(4) }]);
    expect(w.names()).toEqual([]);
    windows.stop();
  });

  it('shows a missing tab as not found and a tab it has no page for without a detail', async () => {
    const w = windowWith({ session_open: () => {
      throw { kind: 'io', message: 'gone' };
    } });
    w.tabs.restore({ tabs: [{ token: 't1', name: 'gone.pdf', view: null }, { token: 't2', name: 'later.pdf' }], active: 0 });
    await w.settled();
    expect(tabsMenuItems(w.tabs, { getState: () => [], subscribe: () => () => {}, stop: () => {} }).tabs).toEqual([
      { id: 'tab:1', label: 'gone.pdf', detail: 'Not found' },
      { id: 'tab:2', label: 'later.pdf', detail: undefined },
    ]);
  });
});

describe('the reorder animation', () => {
  it.each([
    ['the defaults', {}, { travel: 1, scale: 1, enterSmall: 120, easeEnter: 'ease-out', enterPanel: 200, easeStandard: 'ease' }],
    [
      'milliseconds and seconds',
      { '--paper-duration-enter-small': ' 80ms', '--paper-duration-enter-panel': '0.3s', '--paper-motion-travel': '0', '--paper-ease-standard': 'linear' },
      { travel: 0, scale: 1, enterSmall: 80, easeEnter: 'ease-out', enterPanel: 300, easeStandard: 'linear' },
    ],
  ])('reads its timing from the style sheet: %s', (_what, properties: Record<string, string>, expected) => {
    expect(readMotion((name) => properties[name] ?? '')).toEqual(expected);
  });

  it('slides moved tabs from where they were, fades new ones in, and plays nothing the first time', () => {
    const motion = readMotion((name) => ({ '--paper-motion-scale': '0.9', '--paper-motion-travel': '0.5' })[name] ?? '');
    const after = new Map([[2, 0], [1, 100], [3, 200]]);
    expect(reorderAnimations(null, after, motion)).toEqual([]);
    const played = reorderAnimations(new Map([[1, 0], [2, 100]]), after, motion);
    expect(played.map(({ id, keyframes }) => [id, keyframes[0]])).toEqual([
      [2, { transform: 'translateX(50px)' }],
      [1, { transform: 'translateX(-50px)' }],
      [3, { opacity: 0, transform: 'scale(0.9)' }],
    ]);
    expect(reorderAnimations(new Map([[1, 0], [2, 100]]), after, { ...motion, travel: 0 }).map(({ id }) => id)).toEqual([3]);
  });
});
