// The places of the application root that later parts of the front end fill: each
// holds one node, and the root redraws a slot when it changes.
import type { ReactNode } from 'react';
import { store } from './state/store';

export type SlotName = 'rail' | 'workspace' | 'inspector' | 'status' | 'notices' | 'notifications' | 'dialogs';

export interface Slots {
  fill(slot: SlotName, node: ReactNode): void;
  get(slot: SlotName): ReactNode;
  subscribe(changed: () => void): () => void;
}

export function slots(): Slots {
  const filled = store<ReadonlyMap<SlotName, ReactNode>>(new Map());
  return {
    fill: (slot, node) => filled.update((known) => new Map(known).set(slot, node)),
    get: (slot) => filled.get().get(slot) ?? null,
    subscribe: filled.subscribe,
  };
}
