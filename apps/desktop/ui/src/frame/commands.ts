// The window's one command registry. Parts register commands by id and give the actions
// of delegated ones; menus, the palette and shortcuts ask it what is offered and run by id.
import { store } from '../state/store';

export type Platform = 'mac' | 'other';
export type Capability = string;
export type CommandSource = 'palette' | 'keys' | 'menu' | 'button';
export type Home =
  | 'top-bar'
  | 'edit-menu'
  | 'organise-toolbar'
  | 'context-menu'
  | 'status-bar'
  | 'content-toolbar'
  | 'file-menu';

export interface Shortcut {
  readonly mac?: string;
  readonly other?: string;
  readonly scope?: 'global' | (string & {});
  // Whether it acts while a text field has the focus.
  readonly fields?: boolean;
  readonly on?: Platform;
}

export type Parsed<T = unknown> = { ok: true; value: T; summary?: string } | { ok: false; error: string };

export interface CommandArgs {
  readonly prompt: string;
  // Query starts that jump straight to the argument ("p" in "p 12").
  readonly prefixes?: readonly string[];
  // What the prompt says it takes, before anything is typed.
  readonly hint?: string;
  parse(text: string): Parsed;
}

export type Actions = Readonly<Record<string, (argument: unknown) => unknown>>;

export interface CommandContext {
  readonly capabilities: Readonly<Record<Capability, boolean>>;
  readonly actions: Actions;
}

export interface CommandDescriptor {
  readonly id: string;
  readonly title: string | ((context: CommandContext) => string);
  readonly keywords?: readonly string[];
  readonly group?: string;
  readonly icon?: string;
  readonly shortcuts?: readonly Shortcut[];
  readonly home?: readonly Home[];
  readonly delegated?: boolean;
  readonly requires?: Capability;
  readonly args?: CommandArgs;
  // True, or the reason it cannot run now.
  readonly enabled?: (context: CommandContext) => true | string;
  // Whether it shows as checked (a choice's current value, a toggle that is on).
  readonly checked?: (context: CommandContext) => boolean | string;
  readonly run?: (context: CommandContext, argument: unknown) => unknown;
}

export type Availability = { state: 'hidden' } | { state: 'disabled'; reason: string } | { state: 'available' };

export interface CommandRegistry {
  register(command: CommandDescriptor): () => void;
  // A part's actions for delegated commands; gives a function that withdraws them. Those
  // given for a mode are offered only while that mode is the current one, over the rest.
  provideActions(actions: Actions, mode?: string): () => void;
  // The mode whose actions are offered now.
  setMode(mode: string | null): void;
  command(id: string): CommandDescriptor | undefined;
  // Every registered command, in registration order.
  list(): readonly CommandDescriptor[];
  availability(id: string): Availability;
  // The action some part gives under `id`, whether or not a command of that id is registered.
  actionOf(id: string): ((argument: unknown) => unknown) | undefined;
  title(id: string): string;
  checked(id: string): boolean | string;
  // Parses a text `argument` when the command takes one; throws what parsing or running throws.
  run(id: string, argument: unknown, source: CommandSource): Promise<unknown>;
  subscribe(changed: () => void): () => void;
  // To be called when something that availability reads has changed.
  refresh(): void;
}

export class CommandRefused extends Error {
  override readonly name = 'CommandRefused';
}

export interface RegistryOptions {
  capabilities?: Readonly<Record<Capability, boolean>>;
  // Where a shortcut reaches both the native menu and the page, the second of the two
  // runs it causes within this many milliseconds is dropped.
  echoWindow?: number;
  now?: () => number;
}

interface SourcedRun {
  readonly id: string;
  readonly source: CommandSource;
  readonly at: number;
  echoed: boolean;
}

const kEchoSources: readonly CommandSource[] = ['menu', 'keys'];

export function commandRegistry({ capabilities = {}, echoWindow, now = () => performance.now() }: RegistryOptions = {}): CommandRegistry {
  const commands = new Map<string, CommandDescriptor>();
  let lastSourced: SourcedRun | null = null;
  // Whether this run is the other source's echo of the one just before it.
  const isEcho = (id: string, source: CommandSource) => {
    if (echoWindow === undefined || !kEchoSources.includes(source)) return false;
    const at = now();
    const previous = lastSourced;
    if (previous && previous.id === id && previous.source !== source && !previous.echoed && at - previous.at < echoWindow) {
      previous.echoed = true;
      return true;
    }
    lastSourced = { id, source, at, echoed: false };
    return false;
  };
  const actionSets: { actions: Actions; mode: string | null }[] = [];
  let mode: string | null = null;
  // Commands and actions are kept beside it: the store only counts their changes.
  const version = store(0);
  const notify = () => version.update((n) => n + 1);
  const context = (): CommandContext => ({
    capabilities,
    actions: Object.assign(
      {},
      ...actionSets.filter((set) => set.mode === null).map((set) => set.actions),
      ...actionSets.filter((set) => set.mode !== null && set.mode === mode).map((set) => set.actions),
    ) as Actions,
  });
  const action = (command: CommandDescriptor, current: CommandContext) =>
    command.delegated ? current.actions[command.id] : command.run && ((argument: unknown) => command.run?.(current, argument));

  const availability = (id: string): Availability => {
    const command = commands.get(id);
    if (!command) return { state: 'hidden' };
    if (command.requires !== undefined && !capabilities[command.requires]) return { state: 'hidden' };
    const current = context();
    if (!action(command, current)) return { state: 'hidden' };
    const enabled = command.enabled?.(current) ?? true;
    return enabled === true ? { state: 'available' } : { state: 'disabled', reason: enabled };
  };

  return {
    register(command) {
      commands.delete(command.id);
      commands.set(command.id, command);
      notify();
      return () => {
        if (commands.get(command.id) !== command) return;
        commands.delete(command.id);
        notify();
      };
    },
    provideActions(actions, forMode) {
      const set = { actions, mode: forMode ?? null };
      actionSets.push(set);
      notify();
      return () => {
        const at = actionSets.indexOf(set);
        if (at < 0) return;
        actionSets.splice(at, 1);
        notify();
      };
    },
    setMode(next) {
      if (next === mode) return;
      mode = next;
      notify();
    },
    command: (id) => commands.get(id),
    list: () => Array.from(commands.values()),
    availability,
    actionOf: (id) => context().actions[id],
    title(id) {
      const command = commands.get(id);
      if (!command) return id;
      return typeof command.title === 'function' ? command.title(context()) : command.title;
    },
    checked: (id) => commands.get(id)?.checked?.(context()) ?? false,
    async run(id, argument, source) {
      const found = availability(id);
      if (found.state === 'hidden') throw new CommandRefused(`no command "${id}" is offered here`);
      if (found.state === 'disabled') throw new CommandRefused(found.reason);
      if (isEcho(id, source)) return undefined;
      const command = commands.get(id) as CommandDescriptor;
      let value = argument;
      // Typed text is parsed; a control that runs the command gives the value itself.
      if (command.args && typeof argument === 'string') {
        const parsed = command.args.parse(argument);
        if (!parsed.ok) throw new CommandRefused(parsed.error);
        value = parsed.value;
      }
      const current = context();
      return await action(command, current)?.(value);
    },
    subscribe: version.subscribe,
    refresh: notify,
  };
}
