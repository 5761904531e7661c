// The ways a document is shown in the window (reading its pages, organising them): one
// is current, its actions answer the delegated commands, and leaving it lets it drop
// what only made sense inside it.
import type { ReactNode } from 'react';
import { store } from '../state/store';

export interface ModeDescriptor {
  readonly id: string;
  readonly title: string;
  readonly label: string;
  readonly icon?: string;
  // Drawn in the document's bar while the mode is current.
  readonly toolbar?: () => ReactNode;
  // Drawn in place of the reading view while the mode is current; none keeps that view.
  readonly view?: () => ReactNode;
  readonly leave?: () => void;
  // A mode opened from another one, which the switcher does not offer.
  readonly parent?: string;
}

export interface ModeState {
  readonly modes: readonly ModeDescriptor[];
  readonly current: string | null;
}

export interface ModeRegistry {
  register(mode: ModeDescriptor): () => void;
  switchTo(id: string): void;
  getState(): ModeState;
  current(): ModeDescriptor | null;
  subscribe(changed: () => void): () => void;
}

// `follow` hears the current mode's id at every change of it, the command registry's
// `setMode` in the window.
export function modeRegistry(follow: (mode: string | null) => void = () => {}): ModeRegistry {
  const state = store<ModeState>({ modes: [], current: null });
  const set = (next: ModeState) => {
    const was = state.get().current;
    state.set(next);
    if (next.current !== was) follow(next.current);
  };
  const find = (id: string | null) => state.get().modes.find((mode) => mode.id === id) ?? null;
  const leave = (mode: ModeDescriptor | null) => {
    try {
      mode?.leave?.();
    } catch (error) {
      // A mode that fails as it is left still goes: the window must not stay in it.
      queueMicrotask(() => {
        throw error;
      });
    }
  };
  return {
    register(mode) {
      const { modes, current } = state.get();
      const kept = modes.filter((known) => known.id !== mode.id);
      set({ modes: [...kept, mode], current: current ?? mode.id });
      return () => {
        const now = state.get();
        if (!now.modes.includes(mode)) return;
        const rest = now.modes.filter((known) => known !== mode);
        if (now.current === mode.id) leave(mode);
        set({ modes: rest, current: now.current === mode.id ? (rest[0]?.id ?? null) : now.current });
      };
    },
    switchTo(id) {
      const { modes, current } = state.get();
      if (id === current || !modes.some((mode) => mode.id === id)) return;
      leave(find(current));
      set({ modes, current: id });
    },
    getState: state.get,
    current: () => find(state.get().current),
    subscribe: state.subscribe,
  };
}

// The modes the switcher offers: those with no parent, and only when there are two.
export function switchable(state: ModeState): readonly ModeDescriptor[] {
  const top = state.modes.filter((mode) => mode.parent === undefined);
  return top.length >= 2 ? top : [];
}
