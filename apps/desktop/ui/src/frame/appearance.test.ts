// @vitest-environment happy-dom
import { describe, expect, it } from 'vitest';
import type { Shell } from '../shell';
import { applyAppearance, watchSystemMotion } from './appearance';
import { clampRailWidth, layout } from './layout';
import { kDefaultPreferences } from './preferences';

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('motion', () => {
  it.each<[string, () => Promise<unknown>, 'full' | 'reduce', number]>([
    ['the desktop reduces motion', async () => true, 'reduce', 2],
    ['the desktop animates', async () => false, 'full', 2],
    ['the desktop cannot tell: full motion, and no more asking', async () => null, 'full', 1],
    ['the call fails: full motion', () => Promise.reject(new Error('unknown command')), 'full', 2],
  ])('%s', async (_name, answer, expected, asks) => {
    let asked = 0;
    const shell = { invoke: () => (asked++, answer()) } as unknown as Shell;
    let reduces = false;
    const stop = watchSystemMotion(window, shell, (value) => {
      reduces = value;
      applyAppearance(window, kDefaultPreferences, reduces);
    });
    await settle();
    window.dispatchEvent(new Event('focus'));
    await settle();
    stop();
    expect(document.documentElement.dataset.motion).toBe(expected);
    expect(asked).toBe(asks);
  });

  it('follows a reduce preference whatever the desktop says, and holds transitions around a theme change', () => {
    applyAppearance(window, { ...kDefaultPreferences, motion: 'reduce' }, false);
    expect(document.documentElement.dataset.motion).toBe('reduce');
    applyAppearance(window, { ...kDefaultPreferences, theme: 'dark' }, false);
    expect(document.documentElement.hasAttribute('data-motion-suppressed')).toBe(true);
    expect(document.documentElement.dataset.theme).toBe('dark');
  });
});

describe('layout', () => {
  it('keeps the rail between its widths and toggles it', () => {
    expect([100, 196, 300.4, 900, Number.NaN].map(clampRailWidth)).toEqual([196, 196, 300, 560, 220]);
    const window = layout();
    expect(window.getState().rail).toEqual({ open: false, width: 220, tab: null });
    window.setRailWidth(1000);
    window.toggleRail();
    window.setRailTab('outline');
    window.setFocusMode(true);
    expect(window.getState()).toEqual({ rail: { open: true, width: 560, tab: 'outline' }, focusMode: true });
  });
});
