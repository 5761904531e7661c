// The window's layout: the rail beside the document and focus mode, which hides both the
// rail and the bars. Keeping it between starts is up to whoever owns the session.

export interface RailState {
  readonly open: boolean;
  readonly width: number;
  // The chosen panel's id, or none.
  readonly tab: string | null;
}

export interface LayoutState {
  readonly rail: RailState;
  readonly focusMode: boolean;
}

export const kRailWidth = { min: 196, max: 560, initial: 220 } as const;

export interface Layout {
  getState(): LayoutState;
  subscribe(changed: (state: LayoutState) => void): () => void;
  setRailOpen(open: boolean): void;
  setRailWidth(width: number): void;
  setRailTab(tab: string | null): void;
  toggleRail(): void;
  setFocusMode(on: boolean): void;
}

export function clampRailWidth(width: number): number {
  if (!Number.isFinite(width)) return kRailWidth.initial;
  return Math.min(kRailWidth.max, Math.max(kRailWidth.min, Math.round(width)));
}

export function layout(initial: Partial<LayoutState> = {}): Layout {
  let state: LayoutState = {
    rail: { open: false, width: kRailWidth.initial, tab: null, ...initial.rail },
    focusMode: initial.focusMode ?? false,
  };
  state = { ...state, rail: { ...state.rail, width: clampRailWidth(state.rail.width) } };
  const watchers = new Set<(state: LayoutState) => void>();
  const change = (next: LayoutState) => {
    if (next.focusMode === state.focusMode && next.rail === state.rail) return;
    state = next;
    for (const changed of Array.from(watchers)) changed(state);
  };
  const rail = (patch: Partial<RailState>) => {
    const next = { ...state.rail, ...patch };
    if (next.open === state.rail.open && next.width === state.rail.width && next.tab === state.rail.tab) return;
    change({ ...state, rail: next });
  };
  return {
    getState: () => state,
    subscribe(changed) {
      watchers.add(changed);
      return () => void watchers.delete(changed);
    },
    setRailOpen: (open) => rail({ open }),
    setRailWidth: (width) => rail({ width: clampRailWidth(width) }),
    setRailTab: (tab) => rail({ tab }),
    toggleRail: () => rail({ open: !state.rail.open }),
    setFocusMode: (focusMode) => change({ ...state, focusMode }),
  };
}
