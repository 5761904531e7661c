// The strip's reorder animation: each tab slides from where it was to where it is now,
// and a new tab fades in, timed by the design system's motion properties.

export interface StripMotion {
  readonly travel: number;
  readonly scale: number;
  readonly enterSmall: number;
  readonly easeEnter: string;
  readonly enterPanel: number;
  readonly easeStandard: string;
}

// "120ms" is milliseconds; any other number ("0.2s", "0.2") is seconds.
function duration(text: string, fallback: number): number {
  const value = Number.parseFloat(text);
  if (!Number.isFinite(value)) return fallback;
  return text.trim().endsWith('ms') ? value : value * 1000;
}

function factor(text: string, fallback: number): number {
  const value = Number.parseFloat(text);
  return Number.isFinite(value) ? value : fallback;
}

export function readMotion(property: (name: string) => string): StripMotion {
  const read = (name: string) => property(name).trim();
  return {
    travel: factor(read('--paper-motion-travel'), 1),
    scale: factor(read('--paper-motion-scale'), 1),
    enterSmall: duration(read('--paper-duration-enter-small'), 120),
    easeEnter: read('--paper-ease-enter') || 'ease-out',
    enterPanel: duration(read('--paper-duration-enter-panel'), 200),
    easeStandard: read('--paper-ease-standard') || 'ease',
  };
}

export interface TabAnimation {
  readonly id: number;
  readonly keyframes: Keyframe[];
  readonly options: KeyframeAnimationOptions;
}

// What to play after the order changed from `before` to `after` (tab id to horizontal
// offset). Nothing the first time, when there was nothing to compare with.
export function reorderAnimations(before: ReadonlyMap<number, number> | null, after: ReadonlyMap<number, number>, motion: StripMotion): TabAnimation[] {
  if (!before) return [];
  const played: TabAnimation[] = [];
  for (const [id, offset] of after) {
    const was = before.get(id);
    if (was === undefined) {
      played.push({
        id,
        keyframes: [
          { opacity: 0, transform: `scale(${motion.scale})` },
          { opacity: 1, transform: 'scale(1)' },
        ],
        options: { duration: motion.enterSmall, easing: motion.easeEnter },
      });
    } else if (was !== offset && motion.travel > 0) {
      played.push({
        id,
        keyframes: [{ transform: `translateX(${(was - offset) * motion.travel}px)` }, { transform: 'translateX(0)' }],
        options: { duration: motion.enterPanel, easing: motion.easeStandard },
      });
    }
  }
  return played;
}
