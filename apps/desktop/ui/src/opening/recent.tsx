// Recent files on the start screen: the desktop's list read through its commands, kept
// fresh when the reader's phase, the preferences or the list itself change; a row
// reopens its file, and a gone file's row can only be removed.
import { useEffect } from 'react';
import type { FileHandle } from '../frame/platform';
import { formatDate, textFor } from '../frame/texts';
import { Button } from '../widgets';
import type { Shell } from '../shell';
import type { OpenedDocument } from '../wire/engine';
import { toEngineError } from '../wire/errors';
import { handleForFailure, handleForRecord } from './opening';
import { invoke } from '../wire/client';
import { store, useStore } from '../state/store';

export interface RecentEntry {
  readonly id: string;
  readonly name: string;
  readonly size: number;
  readonly lastOpened: number;
  readonly pages?: number;
  readonly hasHandle: boolean;
  readonly missing: boolean;
}

export interface RecentFiles {
  list(): Promise<RecentEntry[]>;
  // The desktop records opens itself.
  add(): void;
  remove(id: string): Promise<void>;
  clear(): Promise<void>;
  // A file for the entry, or null when the desktop opened nothing; rejects with "io" and
  // "already-open" as they came.
  reopen(id: string, name?: string): Promise<FileHandle | null>;
}

const finite = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value);

// Entries as the desktop lists them; one it could not have sent is left out.
export function recentEntries(answer: unknown): RecentEntry[] {
  if (!Array.isArray(answer)) return [];
  return answer.flatMap((raw: unknown) => {
    if (typeof raw !== 'object' || raw === null) return [];
    const { id, name, size, lastOpened, pages, hasHandle, missing } = raw as Record<string, unknown>;
    if (typeof id !== 'string' || typeof name !== 'string') return [];
    return [
      {
        id,
        name,
        size: finite(size) ? size : 0,
        lastOpened: finite(lastOpened) ? lastOpened : 0,
        ...(finite(pages) && Number.isInteger(pages) && pages >= 0 ? { pages } : {}),
        hasHandle: hasHandle === true,
        missing: missing === true,
      },
    ];
  });
}

export function desktopRecent(shell: Shell): RecentFiles {
  return {
    list: async () => recentEntries(await invoke(shell, 'recent_list')),
    add: () => {},
    remove: async (id) => void (await invoke(shell, 'recent_remove', { id })),
    clear: async () => void (await invoke(shell, 'recent_clear')),
    async reopen(id, name = '') {
      try {
        const record = await invoke(shell, 'recent_open', { id });
        return record ? handleForRecord(record) : null;
      } catch (thrown) {
        const error = toEngineError(thrown);
        if (error.code === 'io' || error.code === 'already-open') throw error;
        return handleForFailure(name, error);
      }
    },
  };
}

export interface RecentList {
  get(): readonly RecentEntry[];
  subscribe(changed: () => void): () => void;
  refresh(): Promise<void>;
  // The entry of that id, or without one the first that reopens by itself.
  open(id?: string): Promise<void>;
  remove(id: string): Promise<void>;
  clear(): Promise<void>;
}

export interface RecentListOptions {
  open(file: FileHandle): Promise<unknown>;
  toast(message: string): void;
  warn(message: string, error: unknown): void;
}

export function recentList(files: RecentFiles, { open, toast, warn }: RecentListOptions): RecentList {
  const entries = store<readonly RecentEntry[]>([]);
  let asked = 0;
  const refresh = async () => {
    const mine = ++asked;
    try {
      const next = await files.list();
      if (mine !== asked) return;
      entries.set(next);
    } catch (error) {
      warn('the recent files list failed', error);
    }
  };
  const then = (change: Promise<void>) =>
    change.then(refresh, (error: unknown) => {
      warn('the recent files list failed', error);
      return refresh();
    });
  return {
    get: entries.get,
    subscribe: entries.subscribe,
    refresh,
    async open(id) {
      const listed = entries.get();
      const entry = id === undefined ? listed.find((known) => known.hasHandle) : listed.find((known) => known.id === id);
      const chosen = id ?? entry?.id;
      if (chosen === undefined) return;
      const name = entry?.name ?? '';
      try {
        const file = await files.reopen(chosen, name);
        if (file) await open(file);
      } catch (thrown) {
        if (toEngineError(thrown).code === 'already-open') return;
        toast(textFor('reader.open.missing', { name }));
        await refresh();
      }
    },
    remove: (id) => then(files.remove(id)),
    clear: () => then(files.clear()),
  };
}

function facts(entry: RecentEntry): string {
  const parts = [textFor('recent.thisDevice')];
  if (entry.pages !== undefined) parts.push(entry.pages === 1 ? textFor('recent.page') : textFor('recent.pages', { count: entry.pages }));
  return parts.join(' · ');
}

function RemoveButton({ list, entry }: { list: RecentList; entry: RecentEntry }) {
  return (
    <Button variant="ghost" aria-label={textFor('recent.removeLabel', { name: entry.name })} onPress={() => void list.remove(entry.id)}>
      {textFor('recent.remove')}
    </Button>
  );
}

export function RecentSection({ list, remember }: { list: RecentList; remember: boolean }) {
  const entries = useStore(list);
  useEffect(() => {
    void list.refresh();
  }, [list]);
  if (!remember) return <p className="osmira-recent-off">{textFor('recent.off')}</p>;
  if (entries.length === 0) return null;
  return (
    <>
      <section className="osmira-recent" aria-labelledby="osmira-recent-title">
        <header className="osmira-recent-head">
          <h2 id="osmira-recent-title">{textFor('recent.title')}</h2>
          <Button variant="link" onPress={() => void list.clear()}>
            {textFor('recent.clear')}
          </Button>
        </header>
        <ul className="osmira-recent-rows">
          {entries.map((entry) => (
            <li key={entry.id} className="osmira-recent-row" data-missing={entry.missing || undefined}>
              {entry.missing ? (
                <span className="osmira-recent-entry">
                  <span className="osmira-recent-name">{entry.name}</span>
                  <span className="osmira-recent-facts">{[textFor('recent.thisDevice'), textFor('recent.notFound')].join(' · ')}</span>
                </span>
              ) : (
                <Button variant="ghost" onPress={() => void list.open(entry.id)}>
                  <span className="osmira-recent-entry">
                    <span className="osmira-recent-name">{entry.name}</span>
                    <span className="osmira-recent-facts">{facts(entry)}</span>
                    <span className="osmira-recent-date">{formatDate(entry.lastOpened)}</span>
                  </span>
                </Button>
              )}
              {(entry.missing || !entry.hasHandle) && <RemoveButton list={list} entry={entry} />}
            </li>
          ))}
        </ul>
      </section>
      <p className="osmira-recent-privacy">{textFor('recent.privacy')}</p>
    </>
  );
}
