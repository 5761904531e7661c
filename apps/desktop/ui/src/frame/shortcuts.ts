// The window's keyboard shortcuts: one key handler that finds the first command, in
// registration order, whose Linux chord matches and which is available, and runs it.
import { isSingleKey, matchesChord, parseChord, type Chord } from './chords';
import type { CommandDescriptor, CommandRegistry } from './commands';

export interface ShortcutOptions {
  singleKeys(): boolean;
  // Whether a modal dialog is open: it then owns the keyboard.
  modalOpen(): boolean;
  failed(reason: unknown): void;
}

export interface Binding {
  readonly command: CommandDescriptor;
  readonly chord: Chord;
  readonly text: string;
  readonly fields: boolean;
}

// The commands' Linux chords of the global scope, in registration order.
export function bindings(registry: CommandRegistry): Binding[] {
  const found: Binding[] = [];
  for (const command of registry.list()) {
    for (const shortcut of command.shortcuts ?? []) {
      if (shortcut.on === 'mac' || (shortcut.scope ?? 'global') !== 'global' || !shortcut.other) continue;
      const chord = parseChord(shortcut.other);
      if (chord) found.push({ command, chord, text: shortcut.other, fields: shortcut.fields ?? false });
    }
  }
  return found;
}

const kTextInputs = new Set(['text', 'search', 'email', 'number', 'password', 'tel', 'url', '']);

export function isTextField(target: EventTarget | null): boolean {
  if (!target || typeof (target as Element).tagName !== 'string') return false;
  const element = target as HTMLElement;
  if (element.isContentEditable) return true;
  if (element.tagName === 'TEXTAREA') return true;
  return element.tagName === 'INPUT' && kTextInputs.has((element as HTMLInputElement).type);
}

// The binding a key press runs, if any.
export function bindingFor(
  registry: CommandRegistry,
  event: KeyboardEvent,
  options: Pick<ShortcutOptions, 'singleKeys' | 'modalOpen'>,
): Binding | undefined {
  if (event.isComposing || options.modalOpen()) return undefined;
  const inField = isTextField(event.target);
  return bindings(registry).find(
    (binding) =>
      matchesChord(binding.chord, event) &&
      (binding.fields || !inField) &&
      (!isSingleKey(binding.chord) || options.singleKeys()) &&
      registry.availability(binding.command.id).state === 'available',
  );
}

export function listenForShortcuts(scope: Window, registry: CommandRegistry, options: ShortcutOptions): () => void {
  const onKey = (event: KeyboardEvent) => {
    if (event.defaultPrevented) return;
    const binding = bindingFor(registry, event, options);
    if (!binding) return;
    event.preventDefault();
    event.stopPropagation();
    registry.run(binding.command.id, undefined, 'keys').catch(options.failed);
  };
  scope.addEventListener('keydown', onKey);
  return () => scope.removeEventListener('keydown', onKey);
}
