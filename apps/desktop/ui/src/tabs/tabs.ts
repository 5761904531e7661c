// The documents of a desktop window, one tab each. The reader shows one of them at a
// time; the others stay open in the desktop program, each remembering where it was, and
// the desktop is told shortly after every change which tabs the window holds so that
// its session brings them back at their pages.
import type { FileHandle } from '../frame/platform';
import type { DocumentReader, ReaderState } from '../frame/documentSlot';
import { adoptRecord, handleForRecord, handleForSession, recordOf, tokenOf, type OpenTabs } from '../opening/opening';
import type { OpenedDocument } from '../wire/engine';
import type { Shell } from '../shell';
import type { HistorySnapshot } from '../viewer/history';
import type { ViewPosition } from '../viewer/pageView';
import { invoke } from '../wire/client';
import { store } from '../state/store';
import { textFor } from '../frame/texts';
import { restoreNotice, type RestoreNotice } from './restoreNoticeState';

export type { RestoreNotice, RestoreNoticeState } from './restoreNoticeState';

export interface Tab {
  readonly id: number;
  readonly file: FileHandle;
  readonly view?: ViewPosition;
  readonly history?: HistorySnapshot;
  // The desktop could not find the file of a restored tab.
  readonly missing: boolean;
}

export interface TabsState {
  readonly tabs: readonly Tab[];
  readonly active: number | null;
}

// What the tabs read of the viewer: its live position, and when it changes.
export interface TabsViewer {
  viewPosition(): ViewPosition;
  getState(): { readonly currentPage: number; readonly scrollTop: number; readonly zoom: unknown; readonly rotation: number };
  readonly documentId: number | null;
  readonly history: { snapshot(): HistorySnapshot };
  subscribe(changed: () => void): () => void;
}

export interface TabsEngine {
  readonly current: { readonly doc: number } | null;
  forget(): void;
  // A document this window no longer holds takes its edit history along.
  dropEdits?(doc: number): void;
  hasUnsaved?(doc: number): boolean;
}

// Where a tab goes: a new window, or the window of that label.
export type MoveTarget = { readonly to: 'newWindow' } | { readonly to: 'window'; readonly label: string };

export interface WindowEntry {
  readonly label: string;
  readonly title: string;
}

export interface DesktopTabs extends OpenTabs {
  readonly notice: RestoreNotice;
  showMissing(): void;
  getState(): TabsState;
  subscribe(changed: () => void): () => void;
  choose(id: number): Promise<void>;
  close(id: number): void;
  closeShown(): void;
  // The tabs in a new order: every id once, else nothing changes.
  reorder(ids: readonly unknown[]): void;
  next(): void;
  previous(): void;
  restore(answer: unknown): void;
  readonly whenRestored: Promise<void>;
  noRestore(): void;
  isUnopened(file: FileHandle): boolean;
  tabOf(file: FileHandle): Tab | undefined;
  // The tab's page index: the live one for the shown document, else the kept one.
  pageOf(tab: Tab): number | null;
  moveShown(target: MoveTarget): Promise<void>;
  dragStarted(id: number): void;
  dragCancelled(id: number): Promise<void>;
  draggedOut(id: number, outside: boolean): Promise<void>;
  // A document moved here from another window.
  arrived(payload: unknown): Promise<void>;
  activateDocument(doc: unknown): void;
  // After the document process restarted: the names of the background tabs whose
  // documents did not come back, which are gone.
  restarted(payload: unknown): string[];
  // The file of a missing tab was found again, as the opened document `record`.
  located(id: number, record: OpenedDocument): Promise<void>;
  // A background tab's file was reloaded as `record`: the tab takes it, keeping its
  // place but not its history. Whether a tab held `previous`.
  reloaded(previous: number, record: OpenedDocument): boolean;
  // A tab's file took another name: the strip and the window's title read it again.
  fileRenamed(): void;
  // Asked, once the tab is shown, before a tab with unsaved edits closes: whether to go on.
  setCloseQuestion(ask: () => Promise<boolean>): void;
  stop(): void;
}

export const kReportDelay = 500;

interface Options {
  shell: Pick<Shell, 'invoke'>;
  reader: DocumentReader;
  viewer: TabsViewer;
  engine: TabsEngine;
  warn?: (message: string, error: unknown) => void;
  toast?: (message: string) => void;
  timers?: { set(run: () => void, ms: number): unknown; clear(timer: unknown): void };
}

const kTimers = {
  set: (run: () => void, ms: number): unknown => setTimeout(run, ms),
  clear: (timer: unknown) => clearTimeout(timer as ReturnType<typeof setTimeout>),
};

const isObject = (value: unknown): value is Record<string, unknown> => typeof value === 'object' && value !== null && !Array.isArray(value);

// A view the session kept: only an object is handed to the viewer, which clamps the rest.
function readView(value: unknown): ViewPosition | undefined {
  return isObject(value) ? (value as unknown as ViewPosition) : undefined;
}

interface Restored {
  readonly tabs: Tab[];
  readonly active: number | null;
}

export const messageOf = (error: unknown) =>
  typeof error === 'object' && error !== null && typeof (error as { message?: unknown }).message === 'string'
    ? (error as { message: string }).message
    : String(error);

export function desktopTabs({ shell, reader, viewer, engine, warn = (m, e) => console.warn(m, e), toast = () => {}, timers = kTimers }: Options): DesktopTabs {
  const state = store<TabsState>({ tabs: [], active: null });
  let nextId = 1;
  let inside = 0;
  let timer: unknown = null;
  let stopped = false;
  let settle: () => void = () => {};
  const whenRestored = new Promise<void>((resolve) => (settle = resolve));
  let closeQuestion: (() => Promise<boolean>) | null = null;

  const notice = restoreNotice(viewer);
  const find = (file: FileHandle) => state.get().tabs.find((tab) => tab.file === file);
  const byId = (id: number | null) => state.get().tabs.find((tab) => tab.id === id);

  // The view a tab is at: the live one for the shown document, else the kept one.
  const viewOf = (tab: Tab) => {
    const record = recordOf(tab.file);
    return tab.id === state.get().active && record !== undefined && record.doc === engine.current?.doc ? viewer.viewPosition() : (tab.view ?? null);
  };
  const report = () => {
    timer = null;
    // A failure's tab holds no document: the session has nothing to bring back for it.
    const kept = state.get().tabs.filter((tab) => recordOf(tab.file) !== undefined || tokenOf(tab.file) !== undefined);
    const tabs = kept.map((tab) => {
      const record = recordOf(tab.file);
      return { doc: record?.doc ?? null, token: record ? null : (tokenOf(tab.file) ?? null), view: viewOf(tab) };
    });
    const index = kept.findIndex((tab) => tab.id === state.get().active);
    invoke(shell, 'session_tabs', { tabs, active: index < 0 ? null : index }).catch(() => {});
  };
  const schedule = () => {
    if (stopped) return;
    if (timer !== null) timers.clear(timer);
    timer = timers.set(report, kReportDelay);
  };
  const set = (next: TabsState) => {
    state.set(next);
    schedule();
  };
  const update = (id: number, change: (tab: Tab) => Tab) =>
    set({ ...state.get(), tabs: state.get().tabs.map((tab) => (tab.id === id ? change(tab) : tab)) });

  // The model's own steps drive the reader; its reaction to their phases waits.
  const step = async <T>(run: () => Promise<T> | T): Promise<T> => {
    inside++;
    try {
      return await run();
    } finally {
      inside--;
    }
  };
  const closeDocument = (tab: Tab) => {
    const record = recordOf(tab.file);
    if (!record) return;
    engine.dropEdits?.(record.doc);
    invoke(shell, 'close_document', { doc: record.doc }).catch(() => {});
  };

  // Sends the tab's document away; once the desktop says it left, the tab goes without
  // closing the document, which now belongs to another window.
  const sendAway = async (tab: Tab, send: (doc: number, view: ViewPosition | null) => Promise<unknown>) => {
    const record = recordOf(tab.file);
    if (!record) return;
    // The other window's engine client has no history to take them into.
    if (engine.hasUnsaved?.(record.doc)) {
      toast(textFor('unsaved.moveRefused'));
      return;
    }
    let answer: unknown;
    try {
      answer = await send(record.doc, viewOf(tab));
    } catch (error) {
      toast(messageOf(error));
      return;
    }
    if (answer === null || answer === undefined) return;
    engine.dropEdits?.(record.doc);
    const index = state.get().tabs.findIndex((kept) => kept.id === tab.id);
    if (index < 0) return;
    const rest = state.get().tabs.filter((kept) => kept.id !== tab.id);
    if (state.get().active !== tab.id) {
      set({ ...state.get(), tabs: rest });
      return;
    }
    const neighbour = rest[index] ?? rest[index - 1];
    set({ tabs: rest, active: neighbour?.id ?? null });
    await step(() => {
      engine.forget();
      reader.close();
      return neighbour ? reader.open(neighbour.file, { discard: true }) : undefined;
    });
  };
  const starts = new Map<number, Promise<unknown>>();
  const started = (id: number) => {
    const start = starts.get(id) ?? Promise.resolve();
    starts.delete(id);
    return start;
  };
  const docOf = (id: number) => {
    const tab = byId(id);
    const record = tab && recordOf(tab.file);
    return record ? { tab, doc: record.doc } : undefined;
  };

  const closeNow = (id: number) => {
    const index = state.get().tabs.findIndex((tab) => tab.id === id);
    if (index < 0) return;
    const tab = state.get().tabs[index];
    if (!tab) return;
    const rest = state.get().tabs.filter((other) => other.id !== id);
    if (state.get().active !== id) {
      set({ ...state.get(), tabs: rest });
      closeDocument(tab);
      return;
    }
    const neighbour = rest[index] ?? rest[index - 1];
    set({ tabs: rest, active: neighbour?.id ?? null });
    void step(() => {
      // The reader lets the shown document go (setting it aside) before the tab's
      // document is closed in the desktop program.
      if (neighbour) {
        const opened = reader.open(neighbour.file, { discard: true });
        closeDocument(tab);
        return opened;
      }
      reader.close();
      closeDocument(tab);
      return undefined;
    });
  };

  const model: DesktopTabs = {
    async moveShown(target) {
      const tab = byId(state.get().active);
      if (tab) await sendAway(tab, (doc, view) => invoke(shell, 'move_tab', { doc, to: target, view }));
    },
    dragStarted(id) {
      const found = docOf(id);
      if (!found) return;
      starts.set(
        id,
        invoke(shell, 'tab_drag_start', { doc: found.doc }).catch((error: unknown) => warn('following the dragged tab failed', error)),
      );
    },
    async dragCancelled(id) {
      await started(id);
      const found = docOf(id);
      if (found) await invoke(shell, 'tab_drag_cancel', { doc: found.doc }).catch((error: unknown) => warn("cancelling a tab's drag", error));
    },
    async draggedOut(id, outside) {
      await started(id);
      const found = docOf(id);
      if (found) await sendAway(found.tab, (doc, view) => invoke(shell, 'tab_drag_end', { doc, view, outside }));
    },
    async arrived(payload) {
      if (!isObject(payload) || !isObject(payload.document) || typeof payload.document.doc !== 'number') return;
      const record = payload.document as unknown as OpenedDocument;
      // The desktop hands a document to one window only; one already here keeps its tab.
      if (state.get().tabs.some((tab) => recordOf(tab.file)?.doc === record.doc)) return;
      const view = readView(payload.view);
      const tab: Tab = { id: nextId++, file: handleForRecord(record), ...(view ? { view } : {}), missing: false };
      set({ tabs: [...state.get().tabs, tab], active: tab.id });
      await step(() => reader.open(tab.file));
    },
    restarted(payload) {
      if (!isObject(payload) || !Array.isArray(payload.docs)) return [];
      const states = new Map<number, unknown>();
      for (const entry of payload.docs as unknown[]) if (isObject(entry) && typeof entry.doc === 'number') states.set(entry.doc, entry.state);
      const lost: Tab[] = [];
      for (const tab of state.get().tabs) {
        const record = recordOf(tab.file);
        if (!record || tab.id === state.get().active || !states.has(record.doc)) continue;
        const reopened = states.get(record.doc);
        // Its kept password was refused: it asks for it again when shown.
        if (reopened === 'locked') adoptRecord(tab.file, { ...record, needsPassword: true });
        else if (reopened !== 'open') lost.push(tab);
      }
      if (lost.length) set({ ...state.get(), tabs: state.get().tabs.filter((tab) => !lost.includes(tab)) });
      return lost.map((tab) => tab.file.name);
    },
    activateDocument(doc) {
      if (typeof doc !== 'number') return;
      const tab = state.get().tabs.find((kept) => recordOf(kept.file)?.doc === doc);
      if (tab) void model.choose(tab.id);
    },
    notice,
    showMissing() {
      const tab = state.get().tabs.find((kept) => kept.missing);
      if (tab) void model.choose(tab.id);
    },
    getState: state.get,
    subscribe: state.subscribe,
    // The reader has not moved on to another file, and the file's tab (if it has one
    // yet) is still the chosen one.
    stillWanted: (file) => {
      const asked = reader.getState();
      const tab = find(file);
      return asked.phase !== 'empty' && asked.file === file && (tab === undefined || tab.id === state.get().active);
    },
    showing(file) {
      let tab = find(file);
      if (!tab) {
        tab = { id: nextId++, file, missing: false };
        set({ tabs: [...state.get().tabs, tab], active: tab.id });
      } else if (state.get().active !== tab.id) {
        set({ ...state.get(), active: tab.id });
      }
      return { view: tab.view, history: tab.history };
    },
    setAside(file) {
      const tab = find(file);
      if (!tab) return;
      update(tab.id, (kept) => ({ ...kept, view: viewer.viewPosition(), history: viewer.history.snapshot() }));
    },
    missingFile(file) {
      const tab = find(file);
      if (tab && !tab.missing) update(tab.id, (kept) => ({ ...kept, missing: true }));
    },
    tabOf: find,
    fileRenamed: () => set({ ...state.get(), tabs: [...state.get().tabs] }),
    pageOf: (tab) => viewOf(tab)?.point.page ?? null,
    async located(id, record) {
      const tab = byId(id);
      if (!tab) {
        invoke(shell, 'close_document', { doc: record.doc }).catch(() => {});
        return;
      }
      adoptRecord(tab.file, record);
      const found: Tab = { id: tab.id, file: tab.file, missing: false };
      set({ tabs: state.get().tabs.map((kept) => (kept.id === id ? found : kept)), active: id });
      await step(() => reader.open(tab.file, { discard: true }));
    },
    reloaded(previous, record) {
      const tab = state.get().tabs.find((kept) => recordOf(kept.file)?.doc === previous);
      if (!tab) return false;
      adoptRecord(tab.file, record);
      update(tab.id, ({ history: _dropped, ...kept }) => kept);
      return true;
    },
    isUnopened: (file) => find(file) !== undefined && recordOf(file) === undefined && tokenOf(file) !== undefined,
    async choose(id) {
      const tab = byId(id);
      if (!tab) return;
      if (state.get().active === id && reader.getState().phase !== 'empty') return;
      set({ ...state.get(), active: id });
      await step(() => reader.open(tab.file));
    },
    close(id) {
      const tab = byId(id);
      const record = tab && recordOf(tab.file);
      if (!record || !closeQuestion || !engine.hasUnsaved?.(record.doc)) {
        closeNow(id);
        return;
      }
      const ask = closeQuestion;
      void (async () => {
        // The question speaks of the shown document, and Save saves that one.
        if (state.get().active !== id) await model.choose(id);
        if (state.get().active !== id || reader.getState().phase !== 'open') return;
        if (await ask()) closeNow(id);
      })().catch((error: unknown) => warn('closing a tab', error));
    },
    setCloseQuestion(ask) {
      closeQuestion = ask;
    },
    reorder(ids) {
      const byIds = new Map(state.get().tabs.map((tab) => [tab.id, tab]));
      const order = ids.flatMap((id) => {
        const tab = typeof id === 'number' ? byIds.get(id) : undefined;
        if (tab) byIds.delete(id as number);
        return tab ? [tab] : [];
      });
      if (order.length !== state.get().tabs.length || order.length !== ids.length) return;
      if (order.every((tab, index) => tab === state.get().tabs[index])) return;
      set({ ...state.get(), tabs: order });
    },
    closeShown() {
      const { active } = state.get();
      if (active !== null) model.close(active);
    },
    next() {
      const index = state.get().tabs.findIndex((tab) => tab.id === state.get().active);
      const tab = state.get().tabs[(index + 1) % state.get().tabs.length];
      if (tab && state.get().tabs.length > 1) void model.choose(tab.id);
    },
    previous() {
      const index = state.get().tabs.findIndex((tab) => tab.id === state.get().active);
      const tab = state.get().tabs[(index - 1 + state.get().tabs.length) % state.get().tabs.length];
      if (tab && state.get().tabs.length > 1) void model.choose(tab.id);
    },
    restore(answer) {
      try {
        const restored = readAnswer(answer, () => nextId++);
        if (restored.tabs.length === 0) return;
        set({ ...state.get(), tabs: [...state.get().tabs, ...restored.tabs] });
        notice.show({ tabs: restored.tabs.length, missing: restored.tabs.filter((tab) => tab.missing).length });
        const first = restored.tabs[restored.active ?? 0] ?? restored.tabs[0];
        if (!first) return;
        void model.choose(first.id).catch((error: unknown) => warn('restoring', error));
      } finally {
        settle();
      }
    },
    whenRestored,
    noRestore: () => settle(),
    stop() {
      stopped = true;
      if (timer !== null) timers.clear(timer);
      timer = null;
    },
  };

  // Following the reader: a document it gave up on its own (closed, or a password
  // prompt cancelled) takes its tab with it.
  let lastPhase: ReaderState['phase'] = reader.getState().phase;
  reader.subscribe((next) => {
    const was = lastPhase;
    lastPhase = next.phase;
    if (inside > 0 || next.phase !== 'empty' || was === 'empty') return;
    const tab = byId(state.get().active);
    if (!tab || tab.missing) return;
    const rest = state.get().tabs.filter((other) => other.id !== tab.id);
    set({ tabs: rest, active: null });
    closeDocument(tab);
  });
  // The viewer publishes on every drawn frame; only a move of the view is a change.
  let seen = '';
  viewer.subscribe(() => {
    const { scrollTop, zoom, rotation } = viewer.getState();
    const now = `${viewer.documentId}:${scrollTop}:${String(zoom)}:${rotation}`;
    if (now === seen) return;
    seen = now;
    schedule();
  });
  return model;
}

// The desktop's answer to `take_session_tabs`: entries without a token can't be opened
// and are left out; a name that isn't text falls back to nothing.
function readAnswer(answer: unknown, newId: () => number): Restored {
  if (!isObject(answer) || !Array.isArray(answer.tabs)) return { tabs: [], active: null };
  const tabs: Tab[] = [];
  let active: number | null = null;
  answer.tabs.forEach((entry: unknown, index: number) => {
    if (!isObject(entry) || typeof entry.token !== 'string') return;
    if (index === answer.active) active = tabs.length;
    const view = readView(entry.view);
    tabs.push({
      id: newId(),
      file: handleForSession(entry.token, typeof entry.name === 'string' ? entry.name : ''),
      ...(view ? { view } : {}),
      missing: entry.missing === true,
    });
  });
  return { tabs, active };
}
