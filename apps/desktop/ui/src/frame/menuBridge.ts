// The desktop's native menus and this window's commands: the items' states follow the
// registry, a picked item runs here, and the mouse's back and forward buttons step the
// viewer's history as the Go menu's Back and Forward do.
import menus from '../../../menus/menus.json';
import type { Shell } from '../shell';
import { listen } from '../wire/client';
import type { CommandRegistry } from './commands';

interface MenuItem {
  kind: string;
  id?: string;
  items?: MenuItem[];
}

// Every command and choices item of the description, in order, each once: the items
// whose states the desktop is told.
function reportedIds(): string[] {
  const ids: string[] = [];
  const walk = (items: readonly MenuItem[]) => {
    for (const item of items) {
      if ((item.kind === 'command' || item.kind === 'choices') && item.id && !ids.includes(item.id)) ids.push(item.id);
      if (item.items) walk(item.items);
    }
  };
  for (const menu of (menus as { menus: { items: MenuItem[] }[] }).menus) walk(menu.items);
  return ids;
}

export const kMenuIds: readonly string[] = Object.freeze(reportedIds());

export interface CommandState {
  readonly id: string;
  readonly enabled: boolean;
  readonly checked?: boolean | string;
}

export function menuStates(registry: CommandRegistry, ids: readonly string[] = kMenuIds): CommandState[] {
  return ids.map((id) => {
    const enabled = registry.availability(id).state === 'available';
    return registry.command(id)?.checked ? { id, enabled, checked: registry.checked(id) } : { id, enabled };
  });
}

export interface ReportOptions {
  // What else the states read, besides the registry.
  sources?: readonly ((changed: () => void) => () => void)[];
  send(states: CommandState[]): void;
}

// One report at most a frame, and none that says what the last one said.
export function reportMenuStates(scope: Window, registry: CommandRegistry, { sources = [], send }: ReportOptions): () => void {
  let pending: number | null = null;
  let last = '';
  const report = () => {
    pending = null;
    const states = menuStates(registry);
    const text = JSON.stringify(states);
    if (text === last) return;
    last = text;
    send(states);
  };
  const schedule = () => {
    if (pending === null) pending = scope.requestAnimationFrame(report);
  };
  const stops = [registry.subscribe(schedule), ...sources.map((source) => source(schedule))];
  schedule();
  return () => {
    for (const stop of stops) stop();
    if (pending !== null) scope.cancelAnimationFrame(pending);
    pending = null;
  };
}

const kNotTyped = new Set(['button', 'checkbox', 'radio', 'range', 'submit', 'reset', 'color', 'file']);

// A field whose own undo the browser keeps.
export function isEditableField(element: Element | null): boolean {
  if (!element) return false;
  const tag = element.tagName;
  if (tag === 'INPUT') return !kNotTyped.has((element as HTMLInputElement).type.toLowerCase());
  if (tag === 'TEXTAREA' || tag === 'SELECT') return true;
  return element.closest('[contenteditable=""], [contenteditable="true"], [contenteditable="plaintext-only"]') !== null;
}

interface MenuCommand {
  id?: unknown;
  arg?: unknown;
}

// What picking a native item does here. The desktop sends a text argument or none; any
// other is not one of its items.
export function runMenuCommand(scope: Window, registry: CommandRegistry, payload: unknown): void {
  const { id, arg } = (typeof payload === 'object' && payload !== null ? payload : {}) as MenuCommand;
  if (typeof id !== 'string' || (arg !== undefined && arg !== null && typeof arg !== 'string')) return;
  const argument = arg ?? undefined;
  if ((id === 'edit.undo' || id === 'edit.redo') && isEditableField(scope.document.activeElement)) {
    scope.document.execCommand(id === 'edit.undo' ? 'undo' : 'redo');
    return;
  }
  if (!registry.command(id)) {
    const action = registry.actionOf(id);
    if (action) Promise.resolve().then(() => action(argument)).catch(() => {});
    return;
  }
  registry.run(id, argument, 'menu').catch(() => {});
}

export function listenForMenuCommands(shell: Shell, scope: Window, registry: CommandRegistry, warn: (message: string, error: unknown) => void) {
  return listen(shell, 'menu://command', (payload) => runMenuCommand(scope, registry, payload)).catch((error: unknown) => {
    warn('listening for menu commands', error);
    return () => {};
  });
}

// The mouse's back (3) and forward (4) buttons, anywhere in the window but a field or a
// dialog, and not while a modal dialog is up.
export function listenForHistoryButtons(scope: Window, registry: CommandRegistry, modalOpen: () => boolean): () => void {
  const onUp = (event: MouseEvent) => {
    const id = event.button === 3 ? 'nav.back' : event.button === 4 ? 'nav.forward' : null;
    if (!id || event.defaultPrevented || modalOpen()) return;
    const target = typeof (event.target as Element | null)?.closest === 'function' ? (event.target as Element) : null;
    if (target && (isEditableField(target) || target.closest('[role="dialog"], [role="alertdialog"], dialog'))) return;
    event.preventDefault();
    if (registry.availability(id).state === 'available') registry.run(id, undefined, 'button').catch(() => {});
  };
  scope.addEventListener('mouseup', onUp);
  return () => scope.removeEventListener('mouseup', onUp);
}
