import { describe, expect, it } from 'vitest';
import { store } from './store';

describe('a store', () => {
  it('tells its watchers of each new value, and of nothing else but notify', () => {
    const value = store({ n: 1 });
    const heard: number[] = [];
    const stop = value.subscribe(() => heard.push(value.get().n));
    const same = value.get();
    value.set(same);
    value.update((current) => ({ n: current.n + 1 }));
    value.notify();
    stop();
    value.set({ n: 9 });
    expect(heard).toEqual([2, 2]);
  });

  it('lets a watcher stop itself or another while they are told', () => {
    const value = store(0);
    const heard: string[] = [];
    const stopB = value.subscribe(() => heard.push('b'));
    const stopA = value.subscribe(() => {
      heard.push('a');
      stopA();
    });
    value.subscribe(() => {
      heard.push('c');
      stopB();
    });
    value.set(1);
    value.set(2);
    expect(heard).toEqual(['b', 'a', 'c', 'c']);
  });
});
