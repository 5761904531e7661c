// The command palette: every command that is not hidden, found by its title and keywords,
// grouped, with its keys; a command that takes an argument asks for it in the same place.
import { useMemo, useState } from 'react';
import {
  Autocomplete,
  Collection,
  Header,
  Input,
  Label,
  ListBox,
  ListBoxItem,
  ListBoxSection,
  Text,
  TextField,
} from '../widgets/aria';
import type { Availability, CommandDescriptor, CommandRegistry, Parsed } from './commands';
import { Modal } from './dialogs';
import { bindings } from './shortcuts';
import { textFor } from './texts';
import { KeyChord } from '../widgets';
import { useStore } from '../state/store';

export interface PaletteEntry {
  readonly id: string;
  readonly title: string;
  readonly group: string;
  readonly chord?: string;
  readonly availability: Exclude<Availability, { state: 'hidden' }>;
  readonly takesArgument: boolean;
}

// A version number that changes with the registry, for redrawing what reads it.
export function useRegistryVersion(registry: CommandRegistry): number {
  const [counter] = useState(() => {
    let version = 0;
    return {
      subscribe: (changed: () => void) =>
        registry.subscribe(() => {
          version++;
          changed();
        }),
      get: () => version,
    };
  });
  return useStore(counter);
}

const kOtherGroup = 'Commands';

export function paletteEntries(registry: CommandRegistry, query: string): PaletteEntry[] {
  const wanted = query.trim().toLowerCase();
  const chords = new Map<string, string>();
  for (const binding of bindings(registry)) if (!chords.has(binding.command.id)) chords.set(binding.command.id, binding.text);
  const found: PaletteEntry[] = [];
  for (const command of registry.list()) {
    const availability = registry.availability(command.id);
    if (availability.state === 'hidden') continue;
    const title = registry.title(command.id);
    const words = [title, ...(command.keywords ?? [])].map((word) => word.toLowerCase());
    if (wanted && !words.some((word) => word.includes(wanted))) continue;
    const chord = chords.get(command.id);
    found.push({
      id: command.id,
      title,
      group: command.group ?? kOtherGroup,
      ...(chord ? { chord } : {}),
      availability,
      takesArgument: command.args !== undefined,
    });
  }
  return found;
}

function grouped(entries: readonly PaletteEntry[]) {
  const groups = new Map<string, PaletteEntry[]>();
  for (const entry of entries) groups.set(entry.group, [...(groups.get(entry.group) ?? []), entry]);
  return Array.from(groups, ([name, items]) => ({ id: name, name, items }));
}

// A query such as "p 12" that starts with a command's prefix goes straight to its argument.
function prefixed(registry: CommandRegistry, query: string): { command: CommandDescriptor; text: string } | null {
  const match = /^(\S+)\s+(.*)$/s.exec(query);
  if (!match) return null;
  const [, prefix, text] = match as unknown as [string, string, string];
  for (const command of registry.list()) {
    if (!command.args?.prefixes?.includes(prefix)) continue;
    if (registry.availability(command.id).state === 'available') return { command, text };
  }
  return null;
}

export interface PaletteProps {
  registry: CommandRegistry;
  isOpen: boolean;
  // The command whose prompt it opens at, instead of the search.
  command?: string;
  onClose(): void;
  // Where a parse or a run that throws goes: the window's error handling.
  onFailure(reason: unknown): void;
}

type Step = { kind: 'search' } | { kind: 'argument'; command: CommandDescriptor };

export function Palette({ registry, isOpen, command, onClose, onFailure }: PaletteProps) {
  return (
    <Modal isOpen={isOpen} title={textFor('palette.label')} onOpenChange={(open) => !open && onClose()} size="form">
      {isOpen && <PaletteBody key={command ?? ''} registry={registry} {...(command !== undefined ? { command } : {})} onClose={onClose} onFailure={onFailure} />}
    </Modal>
  );
}

function PaletteBody({ registry, command: asked, onClose, onFailure }: Omit<PaletteProps, 'isOpen'>) {
  const [step, setStep] = useState<Step>(() => {
    const command = asked === undefined ? undefined : registry.command(asked);
    return command?.args && registry.availability(command.id).state === 'available' ? { kind: 'argument', command } : { kind: 'search' };
  });
  const [query, setQuery] = useState('');
  const [argument, setArgument] = useState('');
  const version = useRegistryVersion(registry);
  const entries = useMemo(() => paletteEntries(registry, query), [registry, query, version]);

  const fail = (reason: unknown) => {
    onClose();
    onFailure(reason);
  };
  // The command runs once the palette has given the focus back (a frame after it closes),
  // so that a dialog it opens returns the focus to where it was before the palette.
  const run = (id: string, value: unknown) => {
    onClose();
    requestAnimationFrame(() =>
      requestAnimationFrame(() => {
        registry.run(id, value, 'palette').catch(onFailure);
      }),
    );
  };
  const choose = (id: string) => {
    const command = registry.command(id);
    if (!command || registry.availability(id).state !== 'available') return;
    if (command.args) {
      setStep({ kind: 'argument', command });
      setArgument('');
    } else run(id, undefined);
  };
  const onQuery = (text: string) => {
    const jump = prefixed(registry, text);
    if (jump) {
      setStep({ kind: 'argument', command: jump.command });
      setArgument(jump.text);
    } else setQuery(text);
  };

  if (step.kind === 'argument') {
    const { command } = step;
    let parsed: Parsed | null = null;
    try {
      parsed = argument === '' ? null : (command.args?.parse(argument) ?? null);
    } catch (reason) {
      queueMicrotask(() => fail(reason));
    }
    return (
      <form
        className="paper-palette"
        onSubmit={(event) => {
          event.preventDefault();
          if (parsed?.ok) run(command.id, argument);
        }}
      >
        <TextField className="paper-field" value={argument} onChange={setArgument} isInvalid={parsed?.ok === false}>
          <Label className="paper-field-label">{command.args?.prompt ?? registry.title(command.id)}</Label>
          <Input className="paper-input" autoFocus />
          <Text slot="description" className="paper-field-help" aria-live="polite">
            {parsed === null ? (command.args?.hint ?? registry.title(command.id)) : parsed.ok ? (parsed.summary ?? textFor('palette.run')) : parsed.error}
          </Text>
        </TextField>
      </form>
    );
  }

  return (
    <div className="paper-palette">
      <Autocomplete inputValue={query} onInputChange={onQuery}>
        <TextField className="paper-field" aria-label={textFor('palette.search')}>
          <Input className="paper-input" placeholder={textFor('palette.search')} autoFocus />
        </TextField>
        <ListBox
          className="paper-palette-list"
          aria-label={textFor('palette.label')}
          items={grouped(entries)}
          disabledKeys={entries.filter((entry) => entry.availability.state === 'disabled').map((entry) => entry.id)}
          onAction={(key) => choose(String(key))}
          renderEmptyState={() => <p className="paper-palette-empty">{textFor('palette.empty')}</p>}
        >
          {(group) => (
            <ListBoxSection id={group.id}>
              <Header className="paper-palette-group">{group.name}</Header>
              <Collection items={group.items}>
                {(entry) => (
                  <ListBoxItem id={entry.id} textValue={entry.title} className="paper-palette-item">
                    <span className="paper-palette-title">{entry.title}</span>
                    {entry.availability.state === 'disabled' && (
                      <span className="paper-palette-reason">{entry.availability.reason}</span>
                    )}
                    {entry.chord && <KeyChord chord={entry.chord} />}
                  </ListBoxItem>
                )}
              </Collection>
            </ListBoxSection>
          )}
        </ListBox>
      </Autocomplete>
    </div>
  );
}
