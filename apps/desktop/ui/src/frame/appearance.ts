// The root element follows the preferences: `data-theme`, `data-scheme` (the theme with
// "system" resolved), `data-accent` and `data-motion`; the reader sets
// `data-page-appearance`, which may follow the system's forced colours. A change of theme
// would animate every colour at once, so transitions are held off for two frames around it.
import type { Shell } from '../shell';
import type { Preferences } from './preferences';
import { invoke } from '../wire/client';

export function suppressMotion(scope: Window): void {
  const root = scope.document.documentElement;
  root.setAttribute('data-motion-suppressed', '');
  scope.requestAnimationFrame(() =>
    scope.requestAnimationFrame(() => root.removeAttribute('data-motion-suppressed')),
  );
}

const kDarkQuery = '(prefers-color-scheme: dark)';
const systemDark = (scope: Window) => scope.matchMedia?.(kDarkQuery).matches ?? false;

// Calls `changed` when the desktop switches between light and dark.
export function watchColourScheme(scope: Window, changed: () => void): () => void {
  const query = scope.matchMedia?.(kDarkQuery);
  query?.addEventListener('change', changed);
  return () => query?.removeEventListener('change', changed);
}

export function applyAppearance(scope: Window, preferences: Preferences, systemReduces: boolean): void {
  const root = scope.document.documentElement;
  const scheme = preferences.theme !== 'system' ? preferences.theme : systemDark(scope) ? 'dark' : 'light';
  // The first appearance of a window has nothing to animate from.
  const shown = root.dataset.scheme;
  if (shown !== undefined && shown !== scheme) suppressMotion(scope);
  root.dataset.theme = preferences.theme;
  root.dataset.scheme = scheme;
  root.dataset.accent = preferences.accent;
  const reduce = preferences.motion === 'reduce' || (preferences.motion === 'system' && systemReduces);
  root.dataset.motion = reduce ? 'reduce' : 'full';
}

// Whether the desktop asks for reduced motion: asked at start and whenever the window
// gains the focus, until an answer says the desktop can't tell. A failed or unknown
// answer means full motion.
export function watchSystemMotion(scope: Window, shell: Shell, changed: (reduces: boolean) => void): () => void {
  let asking = true;
  const ask = () => {
    if (!asking) return;
    invoke(shell, 'system_motion').then(
      (answer) => {
        if (answer === null || typeof answer !== 'boolean') asking = false;
        changed(answer === true);
      },
      () => changed(false),
    );
  };
  ask();
  scope.addEventListener('focus', ask);
  return () => scope.removeEventListener('focus', ask);
}
