// The one kind of observable state of the front end: a value, the functions that
// watch it, and React's way of reading it. Parts keep their state in one of these and
// give out `get` and `subscribe` with their own methods beside them.
import { useCallback, useSyncExternalStore } from 'react';

export interface Readable<T> {
  get(): T;
  // Calls `changed` after each change until the returned function is called.
  subscribe(changed: () => void): () => void;
}

export interface Store<T> extends Readable<T> {
  // Replaces the value; the watchers hear of it when it is another one.
  set(next: T): void;
  update(change: (current: T) => T): void;
  // Tells the watchers without a change of value: for state kept outside the store.
  notify(): void;
}

export function store<T>(initial: T): Store<T> {
  let value = initial;
  const watchers = new Set<() => void>();
  const notify = () => {
    // A watcher that stops watching, or starts another, while it is told changes no one
    // else's turn.
    for (const changed of Array.from(watchers)) changed();
  };
  const set = (next: T) => {
    if (Object.is(next, value)) return;
    value = next;
    notify();
  };
  return {
    get: () => value,
    set,
    update: (change) => set(change(value)),
    notify,
    subscribe(changed) {
      watchers.add(changed);
      return () => void watchers.delete(changed);
    },
  };
}

// The store's value, or the part of it `select` picks, redrawn when it changes. A
// selection that makes a new object each time must be memoised by the caller.
export function useStore<T>(source: Readable<T>): T;
export function useStore<T, S>(source: Readable<T>, select: (value: T) => S): S;
export function useStore<T, S>(source: Readable<T>, select?: (value: T) => S): T | S {
  const read = useCallback(() => (select ? select(source.get()) : source.get()), [source, select]);
  return useSyncExternalStore(source.subscribe, read, read);
}
