// Accelerator texts as the menu description writes them: modifiers and a key joined by
// "+", the key last ("Mod+Shift+S", "Alt+ArrowLeft", "F1"); a key that is itself "+" is a
// final "++". "Mod" is Ctrl on Linux.

export interface Chord {
  readonly ctrl: boolean;
  readonly alt: boolean;
  readonly shift: boolean;
  readonly meta: boolean;
  readonly key: string;
}

const kModifiers = new Set(['Mod', 'Ctrl', 'Alt', 'Shift', 'Meta']);

export function parseChord(text: string): Chord | null {
  const plusKey = text.endsWith('++') || text === '+';
  const body = plusKey ? text.slice(0, text === '+' ? 0 : -2) : text;
  const parts = body === '' ? [] : body.split('+');
  const key = plusKey ? '+' : parts.pop();
  if (!key || kModifiers.has(key) || parts.some((part) => !kModifiers.has(part))) return null;
  const has = (name: string) => parts.includes(name);
  return {
    ctrl: has('Mod') || has('Ctrl'),
    alt: has('Alt'),
    shift: has('Shift'),
    meta: has('Meta'),
    key,
  };
}

type KeyLike = Pick<KeyboardEvent, 'key' | 'ctrlKey' | 'altKey' | 'shiftKey' | 'metaKey'>;

const isLetter = (key: string) => key.length === 1 && key.toLowerCase() !== key.toUpperCase();

export function matchesChord(chord: Chord, event: KeyLike): boolean {
  if (chord.ctrl !== event.ctrlKey || chord.alt !== event.altKey || chord.meta !== event.metaKey) return false;
  const key = event.key;
  if (key.length === 1 && !isLetter(key)) {
    // A symbol's Shift belongs to the layout ("+" is Shift and "=" on most keyboards).
    return key === chord.key || (chord.key === '+' && key === '=');
  }
  if (chord.shift !== event.shiftKey) return false;
  return isLetter(key) ? key.toLowerCase() === chord.key.toLowerCase() : key === chord.key;
}

// Whether a chord is a plain key, which acts only while single-key shortcuts are on.
// A function key types nothing, so it is a chord of its own, like one with Ctrl.
export function isSingleKey(chord: Chord): boolean {
  return !chord.ctrl && !chord.alt && !chord.meta && !/^F\d{1,2}$/.test(chord.key);
}

const kKeyNames: Readonly<Record<string, string>> = {
  ArrowLeft: '←',
  ArrowRight: '→',
  ArrowUp: '↑',
  ArrowDown: '↓',
  ' ': 'Space',
  Escape: 'Esc',
};

// The keys a user presses, in order, as shown on screen.
export function chordKeys(chord: Chord): string[] {
  const keys: string[] = [];
  if (chord.ctrl) keys.push('Ctrl');
  if (chord.alt) keys.push('Alt');
  if (chord.shift) keys.push('Shift');
  if (chord.meta) keys.push('Super');
  keys.push(kKeyNames[chord.key] ?? (chord.key.length === 1 ? chord.key.toUpperCase() : chord.key));
  return keys;
}

export function chordLabel(chord: Chord): string {
  return chordKeys(chord).join('+');
}
