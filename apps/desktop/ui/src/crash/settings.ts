// The crash settings of the window: they follow "crash://settings" from any window,
// and an event that comes before the first answer wins over it. A change shows at once
// and then takes the program's answer.
import type { Shell } from '../shell';
import { consoleLog, kCrashFailed, type FailureLog } from './question';
import { invoke, listen } from '../wire/client';
import { store, useStore } from '../state/store';

export interface CrashSettings {
  readonly enabled: boolean;
  readonly available: boolean;
}

export function readSettings(value: unknown): CrashSettings | null {
  if (typeof value !== 'object' || value === null) return null;
  const { enabled, available } = value as Record<string, unknown>;
  return typeof enabled === 'boolean' && typeof available === 'boolean' ? { enabled, available } : null;
}

export interface CrashSettingsStore {
  get(): CrashSettings | null;
  subscribe(changed: () => void): () => void;
  start(): Promise<void>;
  setEnabled(enabled: boolean): Promise<void>;
}

export function crashSettings(shell: Pick<Shell, 'invoke' | 'listen'>, log: FailureLog = consoleLog): CrashSettingsStore {
  const settings = store<CrashSettings | null>(null);
  let heard = false;
  const set = (next: CrashSettings) => settings.set(next);
  return {
    get: settings.get,
    subscribe: settings.subscribe,
    async start() {
      try {
        await listen(shell, 'crash://settings', (payload) => {
          const next = readSettings(payload);
          if (!next) return;
          heard = true;
          set(next);
        });
        const answer = readSettings(await invoke(shell, 'crash_settings'));
        if (answer && !heard) set(answer);
      } catch (reason) {
        log(kCrashFailed, reason);
      }
    },
    async setEnabled(enabled) {
      const before = settings.get();
      if (before) set({ ...before, enabled });
      try {
        const answer = readSettings(await invoke(shell, 'crash_set_enabled', { enabled }));
        if (answer) set(answer);
      } catch (reason) {
        log(kCrashFailed, reason);
        // The switch goes back to what the program still holds.
        if (before && settings.get()?.enabled === enabled) set(before);
      }
    },
  };
}

export function useCrashSettings(source: CrashSettingsStore): { settings: CrashSettings | null; setEnabled(enabled: boolean): void } {
  const settings = useStore(source);
  return { settings, setEnabled: (enabled) => void source.setEnabled(enabled) };
}
