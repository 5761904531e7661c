// The tabs of a session that ended unexpectedly, asked for once when the window starts.
// While they are known the recovery dialog is open, and it takes the crash question's
// place (see ../crash/question.ts).
import type { Shell } from '../shell';
import type { FailureLog } from '../crash/question';
import { invoke } from '../wire/client';
import { store, useStore } from '../state/store';

export interface RecoveryEntry {
  readonly token: string;
  readonly name: string;
  // It was the front tab when the program quit.
  readonly front: boolean;
  // Counted from 1, when the entry's view names a page.
  readonly page?: number;
}

export const kRecoveryFailed = 'session recovery failed';

function pageOf(view: unknown): number | undefined {
  if (typeof view !== 'object' || view === null) return undefined;
  const point = (view as Record<string, unknown>).point;
  if (typeof point !== 'object' || point === null) return undefined;
  const page = (point as Record<string, unknown>).page;
  return typeof page === 'number' && Number.isInteger(page) && page >= 0 ? page + 1 : undefined;
}

// Entries without a token or a name can be neither named nor reopened, and are left out.
export function readEntries(value: unknown): RecoveryEntry[] {
  if (!Array.isArray(value)) return [];
  const entries: RecoveryEntry[] = [];
  const tokens = new Set<string>();
  for (const item of value) {
    if (typeof item !== 'object' || item === null) continue;
    const { token, name, front, view } = item as Record<string, unknown>;
    if (typeof token !== 'string' || typeof name !== 'string' || tokens.has(token)) continue;
    tokens.add(token);
    const page = pageOf(view);
    entries.push({ token, name, front: front === true, ...(page === undefined ? {} : { page }) });
  }
  return entries;
}

export interface SessionRecovery {
  get(): readonly RecoveryEntry[] | null;
  subscribe(changed: () => void): () => void;
  // Asks once; true when there are entries to offer.
  start(): Promise<boolean>;
  // Asks the program to reopen the chosen tabs; the entries stay until forgotten.
  reopen(tokens: readonly string[]): void;
  forget(): void;
}

export function sessionRecovery(shell: Pick<Shell, 'invoke'>, log: FailureLog): SessionRecovery {
  const entries = store<readonly RecoveryEntry[] | null>(null);
  const set = entries.set;
  return {
    get: entries.get,
    subscribe: entries.subscribe,
    async start() {
      try {
        const found = readEntries(await invoke(shell, 'session_recovery'));
        if (found.length > 0) set(found);
      } catch (reason) {
        log(kRecoveryFailed, reason);
      }
      return entries.get() !== null;
    },
    reopen(tokens) {
      invoke(shell, 'session_reopen', { chosen: [...tokens] }).catch((reason: unknown) => log(kRecoveryFailed, reason));
    },
    forget: () => set(null),
  };
}

export function useSessionRecovery(recovery: SessionRecovery): { entries: readonly RecoveryEntry[] | null; forget(): void } {
  const entries = useStore(recovery);
  return { entries, forget: recovery.forget };
}
