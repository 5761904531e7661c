// The window's copy of the program's network activity log: every request the program
// made in this run. A log is taken only when its "seq" is newer than the last one taken,
// so that an answer overtaken by an event doesn't undo it.
import { consoleLog, type FailureLog } from '../crash/question';
import type { Shell } from '../shell';
import { formatNumber, textFor } from '../frame/texts';
import { invoke, listen } from '../wire/client';
import { store, useStore } from '../state/store';

export interface NetworkEntry {
  readonly kind: string;
  readonly host: string;
  readonly timeMs: number;
  readonly outcome: string;
  readonly bytes: number;
}

export interface NetworkLog {
  readonly seq: number;
  readonly storeBuild: boolean;
  readonly entries: readonly NetworkEntry[];
}

export const kEmptyLog: NetworkLog = Object.freeze({ seq: 0, storeBuild: false, entries: Object.freeze([]) });

export const kNetworkFailed = 'network activity failed';

// The program keeps at most this many; a longer list is cut to its newest.
const kMaxEntries = 200;

type Fields = Record<string, unknown>;
const isObject = (value: unknown): value is Fields => typeof value === 'object' && value !== null;

function readEntry(value: unknown): NetworkEntry | null {
  if (!isObject(value)) return null;
  const { kind, host, timeMs, outcome, bytes } = value;
  if (typeof kind !== 'string' || typeof host !== 'string' || typeof outcome !== 'string') return null;
  return {
    kind,
    host,
    timeMs: typeof timeMs === 'number' ? timeMs : 0,
    outcome,
    bytes: typeof bytes === 'number' ? bytes : 0,
  };
}

export function readLog(value: unknown): NetworkLog | null {
  if (!isObject(value)) return null;
  const { seq, storeBuild, entries } = value;
  if (typeof seq !== 'number' || !Number.isFinite(seq) || !Array.isArray(entries)) return null;
  const read = entries.flatMap((entry) => readEntry(entry) ?? []);
  return { seq, storeBuild: storeBuild === true, entries: read.slice(-kMaxEntries) };
}


export interface NetworkActivity {
  get(): NetworkLog;
  subscribe(changed: () => void): () => void;
  start(): Promise<void>;
}

export function networkActivity(shell: Pick<Shell, 'invoke' | 'listen'>, log: FailureLog = consoleLog): NetworkActivity {
  const shown = store(kEmptyLog);
  let taken = false;
  const take = (value: unknown) => {
    const next = readLog(value);
    if (!next || (taken && next.seq <= shown.get().seq)) return;
    taken = true;
    shown.set(next);
  };
  return {
    get: shown.get,
    subscribe: shown.subscribe,
    async start() {
      try {
        await listen(shell, 'network://changed', (payload) => take(payload));
        take(await invoke(shell, 'network_activity'));
      } catch (reason) {
        log(kNetworkFailed, reason);
      }
    },
  };
}

export function useNetworkActivity(store: NetworkActivity): NetworkLog {
  return useStore(store);
}

const positive = (value: number) => typeof value === 'number' && Number.isFinite(value) && value > 0;
const two = (value: number) => String(value).padStart(2, '0');

// The local hour and minute, "HH:MM".
export function formatTime(timeMs: number): string {
  if (!positive(timeMs)) return '—';
  const at = new Date(timeMs);
  if (Number.isNaN(at.getTime())) return '—';
  return `${two(at.getHours())}:${two(at.getMinutes())}`;
}

const oneDecimal = (value: number) => formatNumber(value, { minimumFractionDigits: 1, maximumFractionDigits: 1, useGrouping: false });

export function formatSize(bytes: number): string {
  if (!positive(bytes)) return '—';
  if (bytes < 1024) return textFor('network.bytes', { value: String(bytes) });
  if (bytes < 1024 * 1024) return textFor('network.kb', { value: oneDecimal(bytes / 1024) });
  return textFor('network.mb', { value: oneDecimal(bytes / (1024 * 1024)) });
}

// A kind or outcome this front end has no text for shows as the program named it.
const named = (prefix: string, value: string) => {
  const text = textFor(`${prefix}.${value}`);
  return text === `${prefix}.${value}` ? value : text;
};
export const kindText = (kind: string) => named('network.session.kind', kind);
export const outcomeText = (outcome: string) => named('network.session.outcome', outcome);

export function indicatorText(count: number): string {
  const counted = count === 1 ? textFor('network.session.count.one') : textFor('network.session.count', { count });
  return `${counted} ${textFor(count === 0 ? 'network.session.explain.none' : 'network.session.explain.app')}`;
}

export function summaryText(count: number): string {
  return textFor(count === 0 ? 'network.session.summary.none' : count === 1 ? 'network.session.summary.one' : 'network.session.summary.many');
}

export interface Flags {
  readonly updatesOn: boolean;
  readonly crashReportsOn: boolean;
}

export function noteKey({ updatesOn, crashReportsOn }: Flags): string {
  if (updatesOn && crashReportsOn) return 'network.session.note.bothOn';
  if (updatesOn) return 'network.session.note.updatesOn';
  if (crashReportsOn) return 'network.session.note.crashesOn';
  return 'network.session.note.bothOff';
}

export const purposeLine = (entry: NetworkEntry) => `${kindText(entry.kind)} · ${outcomeText(entry.outcome)} · ${formatTime(entry.timeMs)}`;

export function reportText(log: NetworkLog, { updatesOn, crashReportsOn }: Flags): string {
  return [
    'Osmira PDF network activity (this session)',
    `Automatic updates: ${updatesOn ? 'on' : 'off'}`,
    `Crash reports: ${crashReportsOn ? 'on' : 'off'}`,
    `Outgoing requests: ${log.entries.length}`,
    ...log.entries.map(
      (entry) => `  ${formatTime(entry.timeMs)}  ${entry.host}  ${kindText(entry.kind)}  ${formatSize(entry.bytes)}  ${outcomeText(entry.outcome)}`,
    ),
  ].join('\n');
}
