// The window's copy of the program's preferences: read once, replaced whole whenever the
// program announces a change, and written whole. The program's record is the truth; this
// copy only ever holds what the program last sent or confirmed.
import type { Shell } from '../shell';
import { invoke, listen } from '../wire/client';

export type Theme = 'light' | 'dark' | 'high-contrast' | 'system';
export type Accent = 'blue' | 'plum' | 'green' | 'teal';
export type PageAppearance = 'original' | 'sepia' | 'dark' | 'high-contrast';
export type Motion = 'system' | 'reduce';
export type OpenIn = 'tabs' | 'windows';
export type GraphicsChoice = 'automatic' | 'compatibility' | 'safe';

export interface Preferences {
  readonly rememberRecent: boolean;
  readonly reloadOnChange: boolean;
  readonly openIn: OpenIn;
  readonly allowDuplicates: boolean;
  readonly reopenLast: boolean;
  readonly theme: Theme;
  readonly accent: Accent;
  readonly pageAppearance: PageAppearance | null;
  readonly motion: Motion;
  readonly singleKeys: boolean;
  readonly graphics: GraphicsChoice;
}

export const kThemes: readonly Theme[] = ['light', 'dark', 'high-contrast', 'system'];
export const kAccents: readonly Accent[] = ['teal', 'blue', 'plum', 'green'];
export const kPageAppearances: readonly PageAppearance[] = ['original', 'sepia', 'dark', 'high-contrast'];
export const kGraphicsChoices: readonly GraphicsChoice[] = ['automatic', 'compatibility', 'safe'];

export const kDefaultPreferences: Preferences = Object.freeze({
  rememberRecent: true,
  reloadOnChange: true,
  openIn: 'tabs',
  allowDuplicates: false,
  reopenLast: true,
  theme: 'system',
  accent: 'teal',
  pageAppearance: null,
  motion: 'system',
  singleKeys: true,
  graphics: 'automatic',
});

const oneOf =
  <T extends string>(values: readonly T[]) =>
  (value: unknown): value is T =>
    typeof value === 'string' && (values as readonly string[]).includes(value);
const isBoolean = (value: unknown): value is boolean => typeof value === 'boolean';

const kFields: { readonly [K in keyof Preferences]: (value: unknown) => boolean } = {
  rememberRecent: isBoolean,
  reloadOnChange: isBoolean,
  openIn: oneOf<OpenIn>(['tabs', 'windows']),
  allowDuplicates: isBoolean,
  reopenLast: isBoolean,
  theme: oneOf(kThemes),
  accent: oneOf(kAccents),
  pageAppearance: (value) => value === null || oneOf(kPageAppearances)(value),
  motion: oneOf<Motion>(['system', 'reduce']),
  singleKeys: isBoolean,
  graphics: oneOf(kGraphicsChoices),
};

// The program always sends every field; anything else is not its record.
export function asPreferences(value: unknown): Preferences | null {
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return null;
  const record = value as Record<string, unknown>;
  const fields = Object.entries(kFields) as [keyof Preferences, (value: unknown) => boolean][];
  if (!fields.every(([key, valid]) => valid(record[key]))) return null;
  return Object.freeze(Object.fromEntries(fields.map(([key]) => [key, record[key]]))) as unknown as Preferences;
}

function sameRecord(a: Preferences, b: Preferences): boolean {
  return (Object.keys(kFields) as (keyof Preferences)[]).every((key) => a[key] === b[key]);
}

export interface PreferencesStore {
  get(): Preferences;
  // Whether the program's record has arrived yet (until then `get` gives the defaults).
  loaded(): boolean;
  subscribe(changed: (preferences: Preferences) => void): () => void;
  // Writes the whole record with `change` applied; rejects, keeping the record the program
  // last confirmed, when the program refuses it.
  update(change: Partial<Preferences>): Promise<void>;
}

export interface PreferencesOptions {
  warn?: (message: string) => void;
}

export function preferencesStore(shell: Shell, { warn = console.warn }: PreferencesOptions = {}): PreferencesStore {
  let current = kDefaultPreferences;
  let loaded = false;
  // A change announced while the first read is under way is newer than its answer.
  let announced = false;
  let writes: Promise<void> = Promise.resolve();
  const watchers = new Set<(preferences: Preferences) => void>();
  const replace = (next: Preferences) => {
    loaded = true;
    if (sameRecord(next, current)) return;
    current = next;
    for (const changed of Array.from(watchers)) changed(next);
  };
  const take = (payload: unknown, from: string) => {
    const next = asPreferences(payload);
    if (next) replace(next);
    else warn(`ignored preferences from ${from} that are not a preferences record`);
    return next !== null;
  };
  listen(shell, 'preferences://changed', (payload) => {
    if (take(payload, '"preferences://changed"')) announced = true;
  }).catch((reason: unknown) => warn(`could not listen for preference changes: ${String(reason)}`));
  invoke(shell, 'preferences')
    .then((answer) => {
      if (!announced) take(answer, 'the preferences command');
    })
    .catch((reason: unknown) => warn(`could not read the preferences: ${String(reason)}`));
  return {
    get: () => current,
    loaded: () => loaded,
    subscribe(changed) {
      watchers.add(changed);
      return () => void watchers.delete(changed);
    },
    update(change) {
      // One write at a time, each built on the record the last one left, so that two
      // quick changes don't undo each other.
      const write = writes.then(async () => {
        const value = { ...current, ...change };
        await invoke(shell, 'set_preferences', { value });
        // The program's announcement normally comes first; this keeps the copy right without it.
        take(value, 'the confirmed write');
      });
      writes = write.catch(() => {});
      return write;
    },
  };
}
