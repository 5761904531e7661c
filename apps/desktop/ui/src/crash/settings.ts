// The crash settings of the window: they follow "crash://settings" from any window,
// and an event that comes before the first answer wins over it. A change shows at once
// and then takes the program's answer.
import { useSyncExternalStore } from 'react';
import type { Shell } from '../shell';
import { consoleLog, kCrashFailed, type FailureLog } from './question';
import { invoke, listen } from '../wire/client';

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
  let settings: CrashSettings | null = null;
  let heard = false;
  const watchers = new Set<() => void>();
  const set = (next: CrashSettings) => {
    settings = next;
    for (const changed of Array.from(watchers)) changed();
  };
  return {
    get: () => settings,
    subscribe(changed) {
      watchers.add(changed);
      return () => void watchers.delete(changed);
    },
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
      const before = settings;
      if (before) set({ ...before, enabled });
      try {
        const answer = readSettings(await invoke(shell, 'crash_set_enabled', { enabled }));
        if (answer) set(answer);
      } catch (reason) {
        log(kCrashFailed, reason);
        // The switch goes back to what the program still holds.
        if (before && settings?.enabled === enabled) set(before);
      }
    },
  };
}

export function useCrashSettings(store: CrashSettingsStore): { settings: CrashSettings | null; setEnabled(enabled: boolean): void } {
  const settings = useSyncExternalStore(store.subscribe, store.get);
  return { settings, setEnabled: (enabled) => void store.setEnabled(enabled) };
}
