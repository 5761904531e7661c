// The platform adapter of the desktop build: the web adapter with the desktop program's
// answers for files and folders, and a clear failure for the web paths the desktop does
// its own way (saving, printing and new windows go through its commands).
import type { Capabilities, FileHandle, PlatformAdapter } from '../frame/platform';
import { FolderClient } from '../wire/folders';
import { type Shell } from '../shell';
import type { OpenedDocument } from '../wire/engine';
import { pickFromDialog, recordOf } from './opening';
import { desktopRecent, type RecentFiles } from './recent';
import { invoke, listen } from '../wire/client';
import { desktopDownload } from '../saving/export';

export class NotYetSupportedError extends Error {
  override readonly name = 'NotYetSupportedError';
  readonly code = 'not-yet-supported';
  constructor(readonly feature: string) {
    super(`${feature} isn't in this build of Osmira PDF yet`);
  }
}

export interface ChosenFolder {
  readonly name: string;
  // Which of these names are taken in the folder, as they were given.
  existing(names: readonly string[]): Promise<string[]>;
  write(name: string, bytes: Uint8Array): Promise<void>;
}

export interface DesktopPlatform extends PlatformAdapter {
  // Calls `onChange` whenever the file's document is reloaded; answers what stops it.
  watch(file: FileHandle, onChange: () => void): () => void;
  chooseFolder(): Promise<ChosenFolder | undefined>;
  saveInPlace(file: FileHandle, bytes: Uint8Array): Promise<void>;
  print(): Promise<void>;
  openWindow(): Promise<void>;
  // The desktop's recent files; none outside the desktop program.
  readonly recent: RecentFiles | null;
}

const kDesktopCapabilities = [
  'ownsKeyboard',
  'canWriteInPlace',
  'canWatchFiles',
  'hasNativePrint',
  'multiWindow',
  'hasNativeMenus',
  'canSaveAsDialog',
  'canReopenRecent',
  'shellTakesDrops',
  'canWriteDirectory',
] as const satisfies readonly (keyof Capabilities)[];

interface Reloaded {
  previous?: unknown;
  document?: Partial<OpenedDocument>;
}

// `shell` is null when the page runs outside the desktop program: the files then come the
// web's way.
export function desktopPlatform(
  web: PlatformAdapter,
  shell: Shell | null,
  warn: (message: string, error: unknown) => void,
  scope?: Window,
): DesktopPlatform {
  const capabilities: Capabilities = Object.freeze({
    ...web.capabilities,
    ...Object.fromEntries(kDesktopCapabilities.map((name) => [name, true])),
  });
  const ours = new Set<string>(kDesktopCapabilities);
  const refuse = (feature: string) => () => Promise.reject(new NotYetSupportedError(feature));
  const folders = shell ? new FolderClient(shell) : null;
  return {
    ...web,
    capabilities,
    openFiles: shell ? () => pickFromDialog(shell) : web.openFiles,
    ...(shell ? { download: desktopDownload(shell, scope) } : {}),
    watch(file, onChange) {
      if (!shell) return () => {};
      let doc = recordOf(file)?.doc;
      let stopped = false;
      let stop: (() => void) | null = null;
      listen(shell, 'document://reloaded', (payload: Partial<Reloaded> | undefined) => {
        const next = payload?.document?.doc;
        const current = recordOf(file)?.doc;
        const named = (id: unknown) => id !== undefined && (id === doc || id === current);
        if (!named(payload?.previous) && !named(next)) return;
        if (typeof next === 'number') doc = next;
        try {
          onChange();
        } catch (error) {
          warn('watching a file', error);
        }
      }).then(
        (unlisten) => (stopped ? unlisten() : void (stop = unlisten)),
        (error: unknown) => warn('watching a file', error),
      );
      return () => {
        stopped = true;
        stop?.();
      };
    },
    async chooseFolder() {
      if (!folders) return undefined;
      const chosen = await folders.choose();
      if (!chosen) return undefined;
      const folder = chosen.id;
      return {
        name: chosen.name,
        existing: (names) => folders.existing(folder, names),
        write: (name, bytes) => folders.write(folder, name, bytes),
      };
    },
    howToEnable: (capability) => (ours.has(capability) ? undefined : web.howToEnable(capability)),
    saveInPlace: refuse('saveInPlace'),
    print: refuse('print'),
    openWindow: refuse('openWindow'),
    recent: shell ? desktopRecent(shell) : null,
  };
}
