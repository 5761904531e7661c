import { describe, expect, it, vi } from 'vitest';
import { commandRegistry } from './commands';
import { modeRegistry, switchable } from './modes';

function window_() {
  const registry = commandRegistry();
  const modes = modeRegistry((mode) => registry.setMode(mode));
  registry.register({ id: 'pages.delete', title: 'Delete pages', delegated: true });
  registry.register({ id: 'file.open', title: 'Open', delegated: true });
  return { registry, modes };
}

describe('modes', () => {
  it('runs a delegated command through the current mode, hidden while that mode has no action', async () => {
    const { registry, modes } = window_();
    const leave = vi.fn();
    modes.register({ id: 'reading', title: 'Reading mode', label: 'Read' });
    modes.register({ id: 'organise', title: 'Organise mode', label: 'Organise', leave });
    const deleted = vi.fn();
    registry.provideActions({ 'pages.delete': deleted }, 'organise');
    registry.provideActions({ 'file.open': () => 'opened' });
    expect(modes.getState().current).toBe('reading');
    expect(registry.availability('pages.delete')).toEqual({ state: 'hidden' });
    modes.switchTo('organise');
    expect(registry.availability('pages.delete')).toEqual({ state: 'available' });
    await registry.run('pages.delete', undefined, 'keys');
    expect(deleted).toHaveBeenCalledTimes(1);
    // Frame-wide actions answer in every mode.
    expect(await registry.run('file.open', undefined, 'menu')).toBe('opened');
    modes.switchTo('reading');
    expect(leave).toHaveBeenCalledTimes(1);
    expect(registry.availability('pages.delete')).toEqual({ state: 'hidden' });
    await expect(registry.run('pages.delete', undefined, 'keys')).rejects.toThrow('no command');
  });

  it('offers the switcher only with two modes without a parent, and leaves a mode that goes', () => {
    const { modes } = window_();
    const reading = modes.register({ id: 'reading', title: 'Reading mode', label: 'Read' });
    modes.register({ id: 'labels', title: 'Labels', label: 'Labels', parent: 'organise' });
    expect(switchable(modes.getState())).toEqual([]);
    const leave = vi.fn();
    const organise = modes.register({ id: 'organise', title: 'Organise mode', label: 'Organise', leave });
    expect(switchable(modes.getState()).map((mode) => mode.id)).toEqual(['reading', 'organise']);
    modes.switchTo('organise');
    modes.switchTo('no-such-mode');
    expect(modes.getState().current).toBe('organise');
    organise();
    expect(leave).toHaveBeenCalledTimes(1);
    expect(modes.getState().current).toBe('reading');
    reading();
    expect(modes.getState().current).toBe('labels');
  });
});
