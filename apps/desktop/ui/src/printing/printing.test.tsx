// @vitest-environment happy-dom
import { act, cleanup, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it } from 'vitest';
import { App } from '../App';
import { installFrame } from '../frame/frame';
import { webPlatform } from '../frame/platform';
import { desktop, settle } from '../test/desktop';
import { installPrinting } from './printing';

afterEach(cleanup);

// A window whose prints wait for the test's answer.
function setUp({ shown = true } = {}) {
  let answer: { resolve(value: unknown): void; reject(reason: unknown): void } | null = null;
  const made = desktop({
    print_document: () => new Promise((resolve, reject) => (answer = { resolve, reject })),
    cancel_print: () => null,
  });
  const frame = installFrame(made.context, { platform: webPlatform(window) });
  const flow = installPrinting(frame, { shell: made.shell, shown: () => (shown ? { doc: 7, currentPage: 2 } : null), warn: () => {} });
  render(<App slots={made.context.slots} />);
  const toasts = () => frame.toasts.list().map((toast) => toast.options.message);
  const end = async (how: 'resolve' | 'reject', value: unknown) => {
    await act(async () => answer?.[how](value));
    await settle();
  };
  const progress = (done: unknown, total: unknown) => made.emit('print://progress', { done, total });
  return { ...made, frame, flow, toasts, end, progress };
}

describe('printing', () => {
  it.each([
    ['a printed page', [[0, 1], [1, 1]], 'resolve', 'printed', ['Sent 1 page to the printer']],
    ['three printed pages', [[0, 3], [1, 3], [2, 3], [3, 3]], 'resolve', 'printed', ['Sent 3 pages to the printer']],
    ['a print whose progress never came', [], 'resolve', 'printed', ['Sent 0 pages to the printer']],
    ['a cancel after two pages', [[0, 3], [2, 3]], 'resolve', 'cancelled', ['Printing cancelled']],
    ['a cancel in the dialog', [], 'resolve', 'cancelled', []],
    ['a cancelled error', [[0, 2]], 'reject', { kind: 'cancelled', message: 'cancelled' }, []],
    ['a print already running', [], 'reject', { kind: 'already-printing', message: 'this window is printing already' }, []],
    ['a refusal', [], 'reject', { kind: 'no-print-permission', message: 'This document does not allow printing' }, ['This document does not allow printing']],
  ] as const)('%s', async (_name, progress, how, value, messages) => {
    const window = setUp();
    await act(async () => void (await window.frame.registry.run('file.print', undefined, 'menu')));
    expect(window.sent('print_document')).toEqual([{ doc: 7, currentPage: 2 }]);
    for (const [done, total] of progress) await window.progress(done, total);
    await window.end(how, value);
    expect(window.toasts()).toEqual(messages);
    expect(window.flow.getState()).toEqual({ printing: false, progress: null });
    expect(document.querySelector('.desktop-print-status')).toBeNull();
  });

  it('prints one at a time, and only a shown document', async () => {
    const window = setUp();
    window.flow.print();
    window.flow.print();
    expect(window.sent('print_document')).toHaveLength(1);
    expect(window.frame.registry.availability('file.print')).toEqual({ state: 'disabled', reason: 'This window is printing already' });
    await window.end('resolve', 'printed');
    expect(window.frame.registry.availability('file.print').state).toBe('available');
    cleanup();

    const empty = setUp({ shown: false });
    empty.flow.print();
    expect(empty.sent('print_document')).toEqual([]);
    expect(empty.frame.registry.availability('file.print').state).toBe('disabled');
  });

  it('shows the progress in the status bar, whose Cancel asks the desktop to stop', async () => {
    const window = setUp();
    await window.progress(1, 1);
    expect(document.querySelector('.desktop-print-status')).toBeNull();
    window.flow.print();
    await window.progress(2, 5);
    const item = document.querySelector('.desktop-print-status')!;
    expect(item.closest('.paper-status-bar')).not.toBeNull();
    expect(screen.getByRole('progressbar', { name: 'Printing · 2 of 5 sent' }).getAttribute('aria-valuenow')).toBe('40');

    await window.progress(0, 0);
    expect(screen.getByRole('progressbar', { name: 'Printing · 0 of 0 sent' }).getAttribute('aria-valuenow')).toBe('0');
    await window.progress(9, 4);
    expect(screen.getByRole('progressbar', { name: 'Printing · 9 of 4 sent' }).getAttribute('aria-valuenow')).toBe('100');
    for (const [done, total] of [[-1, 3], [1.5, 3], ['2', 3], [2, null]]) await window.progress(done, total);
    expect(screen.getByRole('progressbar', { name: 'Printing · 9 of 4 sent' })).toBeTruthy();

    await window.progress(2, 3);
    await userEvent.click(screen.getByRole('button', { name: 'Cancel printing' }));
    expect(window.sent('cancel_print')).toEqual([undefined]);
    await window.end('resolve', 'cancelled');
    expect(window.toasts()).toEqual(['Printing cancelled']);
    expect(document.querySelector('.desktop-print-status')).toBeNull();
  });
});
