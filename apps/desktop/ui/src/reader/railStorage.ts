// The rail's state between starts, under "shell.rail": read once, and written 250 ms
// after the last change, or at once when the page goes away.
import { clampRailWidth, type Layout, type RailState } from '../frame/layout';
import type { KeyValueStore } from '../storage';

export const kRailKey = 'shell.rail';
export const kRailWriteMs = 250;

// A stored value counts only with a boolean `open` and a numeric `width`.
export function readRail(text: string | null): RailState | null {
  if (text === null) return null;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  if (typeof value !== 'object' || value === null) return null;
  const { open, width, tab } = value as Record<string, unknown>;
  if (typeof open !== 'boolean' || typeof width !== 'number') return null;
  return { open, width: clampRailWidth(width), tab: typeof tab === 'string' ? tab : null };
}

export interface Timers {
  setTimer(callback: () => void, ms: number): number;
  clearTimer(id: number): void;
}

export function keepRail(layout: Layout, storage: KeyValueStore, timers: Timers, scope?: Pick<Window, 'addEventListener'>): () => void {
  const stored = readRail(storage.get(kRailKey));
  if (stored) {
    layout.setRailOpen(stored.open);
    layout.setRailWidth(stored.width);
    layout.setRailTab(stored.tab);
  }
  let pending: number | null = null;
  const write = () => {
    if (pending !== null) timers.clearTimer(pending);
    pending = null;
    const { open, width, tab } = layout.getState().rail;
    storage.set(kRailKey, JSON.stringify({ open, width, tab }));
  };
  let last = layout.getState().rail;
  const stop = layout.subscribe(({ rail }) => {
    if (rail === last) return;
    last = rail;
    if (pending !== null) timers.clearTimer(pending);
    pending = timers.setTimer(write, kRailWriteMs);
  });
  const leave = () => {
    if (pending !== null) write();
  };
  scope?.addEventListener('pagehide', leave);
  return () => {
    stop();
    leave();
  };
}
