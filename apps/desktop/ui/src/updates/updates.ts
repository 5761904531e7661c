// The update information of the window: it follows "update://status" and the answers of
// the update commands. A failed command changes nothing shown, so a control that was
// moved goes back to what the program still holds.
import { consoleLog, type FailureLog } from '../crash/question';
import type { Shell } from '../shell';
import { formatDate } from '../frame/texts';
import { updateText } from './texts';
import { invokeWith, listen, type ArgsOf, type CommandName } from '../wire/client';
import { store, useStore } from '../state/store';

export type Channel = 'beta' | 'stable' | 'nightly';
export type OffReason = 'user' | 'policy' | 'package-manager';

export type UpdateState =
  | { readonly state: 'idle' }
  | { readonly state: 'checking' }
  | { readonly state: 'downloading'; readonly version: string; readonly percent: number | null }
  | { readonly state: 'ready'; readonly version: string; readonly notes: string }
  | { readonly state: 'failed' };

export interface UpdateInfo {
  readonly state: UpdateState;
  readonly current: string;
  readonly channel: Channel;
  readonly nightly: boolean;
  readonly enabled: boolean;
  readonly off: OffReason | null;
  readonly managed: boolean;
  readonly canCheck: boolean;
  readonly stableAvailable: boolean;
  // Whole seconds since the Unix epoch.
  readonly lastChecked: number | null;
}

export type UpdateLink = 'privacy' | 'whats-new';

export const kUpdateFailed = 'an update call failed';

const kChannels: readonly string[] = ['beta', 'stable', 'nightly'];
const kOffReasons: readonly string[] = ['user', 'policy', 'package-manager'];

type Fields = Record<string, unknown>;
const isObject = (value: unknown): value is Fields => typeof value === 'object' && value !== null;

function readState(value: unknown): UpdateState | null {
  if (!isObject(value)) return null;
  switch (value.state) {
    case 'idle':
    case 'checking':
    case 'failed':
      return { state: value.state };
    case 'downloading': {
      const { version, percent } = value;
      if (typeof version !== 'string') return null;
      const known = typeof percent === 'number' && Number.isFinite(percent);
      return { state: 'downloading', version, percent: known ? Math.min(100, Math.max(0, percent)) : null };
    }
    case 'ready': {
      const { version, notes } = value;
      if (typeof version !== 'string') return null;
      return { state: 'ready', version, notes: typeof notes === 'string' ? notes : '' };
    }
    default:
      return null;
  }
}

// The information, or null when it is not one this front end can show: a state it
// doesn't know would otherwise be shown as some other state.
export function readInfo(value: unknown): UpdateInfo | null {
  if (!isObject(value)) return null;
  const state = readState(value.state);
  const { current, channel, nightly, enabled, off, managed, canCheck, stableAvailable, lastChecked } = value;
  if (!state || typeof current !== 'string' || typeof channel !== 'string' || !kChannels.includes(channel)) return null;
  if (typeof nightly !== 'boolean' || typeof enabled !== 'boolean' || typeof managed !== 'boolean') return null;
  if (typeof canCheck !== 'boolean' || typeof stableAvailable !== 'boolean') return null;
  if (off !== null && (typeof off !== 'string' || !kOffReasons.includes(off))) return null;
  if (lastChecked !== null && (typeof lastChecked !== 'number' || !Number.isFinite(lastChecked))) return null;
  return {
    state,
    current,
    channel: channel as Channel,
    nightly,
    enabled,
    off: off as OffReason | null,
    managed,
    canCheck,
    stableAvailable,
    lastChecked: lastChecked as number | null,
  };
}

export const channelName = (channel: Channel) => updateText(`channel.${channel}`);

// "Last checked" with the local date and time; a time no date can hold shows as "—".
export function lastCheckedText(lastChecked: number | null): string {
  if (lastChecked === null) return updateText('neverChecked');
  const when = new Date(lastChecked * 1000);
  if (Number.isNaN(when.getTime())) return updateText('lastChecked', { when: '—' });
  return updateText('lastChecked', { when: formatDate(when, { dateStyle: 'medium', timeStyle: 'short' }) });
}

export function updatesSummary(info: UpdateInfo | null): string {
  if (!info) return '';
  if (info.off === 'package-manager') return updateText('summary.packageManager');
  if (info.managed) return updateText('summary.managed');
  if (info.off === null) return updateText('summary.on', { channel: channelName(info.channel) });
  return updateText('summary.off');
}

export const isBusy = (info: UpdateInfo) => info.state.state === 'checking' || info.state.state === 'downloading';


export interface Updates {
  get(): UpdateInfo | null;
  subscribe(changed: () => void): () => void;
  start(): Promise<void>;
  checkNow(): Promise<void>;
  setEnabled(enabled: boolean): Promise<void>;
  setChannel(channel: Channel): Promise<void>;
  resetId(): Promise<void>;
  restart(): Promise<void>;
  openLink(link: UpdateLink): Promise<void>;
}

export interface UpdatesOptions {
  log?: FailureLog;
  // Shows a short confirmation.
  toast?: (message: string) => void;
}

export function updates(shell: Pick<Shell, 'invoke' | 'listen'>, { log = consoleLog, toast = () => {} }: UpdatesOptions = {}): Updates {
  const info = store<UpdateInfo | null>(null);
  const take = (value: unknown) => {
    const next = readInfo(value);
    if (!next) return false;
    info.set(next);
    return true;
  };
  // Runs a command; a non-null answer that reads as information replaces the shown one.
  const call = async <K extends Extract<CommandName, `update_${string}`>>(command: K, args?: ArgsOf<K>) => {
    try {
      const answer = await invokeWith(shell, command, args);
      if (answer !== null && answer !== undefined) take(answer);
      return true;
    } catch (reason) {
      log(kUpdateFailed, reason);
      // The controls redraw from what is still held, so a moved switch springs back.
      info.notify();
      return false;
    }
  };
  return {
    get: info.get,
    subscribe: info.subscribe,
    async start() {
      try {
        await listen(shell, 'update://status', (payload) => void take(payload));
      } catch (reason) {
        log(kUpdateFailed, reason);
      }
      await call('update_status');
    },
    checkNow: async () => void (await call('update_check_now')),
    setEnabled: async (enabled) => void (await call('update_set_enabled', { enabled })),
    setChannel: async (channel) => void (await call('update_set_channel', { channel })),
    async resetId() {
      if (await call('update_reset_install_id')) toast(updateText('resetDone'));
    },
    restart: async () => void (await call('update_restart_to_install')),
    openLink: async (link) => void (await call('update_open_link', { link })),
  };
}

export function useUpdates(store: Updates): UpdateInfo | null {
  return useStore(store);
}
