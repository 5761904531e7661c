// The root element follows the preferences: `data-theme`, `data-accent`,
// `data-page-appearance` and `data-motion`. A change of theme or page appearance would
// animate every colour at once, so transitions are held off for two frames around it.
import type { Shell } from '../shell';
import type { Preferences } from './preferences';

export function suppressMotion(scope: Window): void {
  const root = scope.document.documentElement;
  root.setAttribute('data-motion-suppressed', '');
  scope.requestAnimationFrame(() =>
    scope.requestAnimationFrame(() => root.removeAttribute('data-motion-suppressed')),
  );
}

export function applyAppearance(scope: Window, preferences: Preferences, systemReduces: boolean): void {
  const root = scope.document.documentElement;
  const page = preferences.pageAppearance ?? 'original';
  if (root.dataset.theme !== preferences.theme || (root.dataset.pageAppearance ?? 'original') !== page) {
    if (root.dataset.theme !== undefined) suppressMotion(scope);
  }
  root.dataset.theme = preferences.theme;
  root.dataset.accent = preferences.accent;
  root.dataset.pageAppearance = page;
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
    shell.invoke<boolean | null>('system_motion').then(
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
