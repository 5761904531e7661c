// The places of the application root that later parts of the front end fill: each
// holds one node, and the root redraws a slot when it changes.
import type { ReactNode } from 'react';

export type SlotName = 'rail' | 'workspace' | 'inspector' | 'status' | 'notices' | 'notifications' | 'dialogs';

export interface Slots {
  fill(slot: SlotName, node: ReactNode): void;
  get(slot: SlotName): ReactNode;
  subscribe(changed: () => void): () => void;
}

export function slots(): Slots {
  const filled = new Map<SlotName, ReactNode>();
  const watchers = new Set<() => void>();
  return {
    fill(slot, node) {
      filled.set(slot, node);
      for (const changed of Array.from(watchers)) changed();
    },
    get: (slot) => filled.get(slot) ?? null,
    subscribe(changed) {
      watchers.add(changed);
      return () => void watchers.delete(changed);
    },
  };
}
