// Page appearances: which one applies, and applying it to the window
// and the viewer. High contrast draws in the system's own two colours, read again
// whenever they may have changed.
import { useEffect } from 'react';
import { suppressMotion } from '../frame/appearance';
import type { PageAppearance } from '../frame/preferences';
import type { PageAppearance as ViewerAppearance } from '../viewer/tiles';

export interface AppearanceChoices {
  // The choice for all documents: the preference, null when unset.
  all: PageAppearance | null;
  documents?: ReadonlyMap<string, PageAppearance>;
}

export function resolvePageAppearance(choices: AppearanceChoices, document: string | null, highContrast: boolean): PageAppearance {
  const own = document === null ? undefined : choices.documents?.get(document);
  return own ?? choices.all ?? (highContrast ? 'high-contrast' : 'original');
}

// A system colour as the page computes it, opaque.
export function systemColour(doc: Document, name: string): { r: number; g: number; b: number; a: number } {
  const probe = doc.createElement('div');
  probe.style.color = name;
  probe.style.display = 'none';
  doc.body.append(probe);
  const computed = doc.defaultView?.getComputedStyle(probe).color ?? '';
  probe.remove();
  const [r = 0, g = 0, b = 0] = (computed.match(/[\d.]+/g) ?? []).slice(0, 3).map(Number);
  return { r, g, b, a: 255 };
}

export function viewerAppearance(doc: Document, appearance: PageAppearance): ViewerAppearance {
  if (appearance !== 'high-contrast') return appearance;
  return { kind: 'high-contrast', ink: systemColour(doc, 'CanvasText'), paper: systemColour(doc, 'Canvas') };
}

export interface AppearanceTarget {
  setAppearance(appearance: ViewerAppearance): void;
}

// Applies the appearance to the window's root and the viewer while mounted.
export function usePageAppearance(viewer: AppearanceTarget, appearance: PageAppearance, scope: Window = window): void {
  useEffect(() => {
    const root = scope.document.documentElement;
    const apply = () => {
      if (root.dataset.pageAppearance !== appearance) suppressMotion(scope);
      root.dataset.pageAppearance = appearance;
      viewer.setAppearance(viewerAppearance(scope.document, appearance));
    };
    apply();
    if (appearance !== 'high-contrast') return;
    const dark = scope.matchMedia?.('(prefers-color-scheme: dark)');
    dark?.addEventListener('change', apply);
    scope.addEventListener('focus', apply);
    return () => {
      dark?.removeEventListener('change', apply);
      scope.removeEventListener('focus', apply);
    };
  }, [viewer, appearance, scope]);
}
