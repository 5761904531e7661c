// @vitest-environment happy-dom
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { TabStrip } from './TabStrip';
import type { WindowList } from './desktopSession';
import type { DesktopTabs, Tab } from './tabs';

afterEach(cleanup);

const tab = (id: number, name: string, missing = false): Tab => ({
  id,
  file: { name, size: 1, writable: false, read: async () => new Uint8Array() },
  missing,
  ...(missing ? {} : { view: { point: { page: id * 10, x: 0, y: 0 }, zoom: 'fit-width', rotation: 0 } }),
});

// The strip only reads the model's state and calls its operations.
function model() {
  const state = { tabs: [tab(1, 'a.pdf'), tab(2, 'b.pdf'), tab(3, 'gone.pdf', true)], active: 1 };
  const tabs = {
    getState: () => state,
    subscribe: () => () => {},
    pageOf: (of: Tab) => of.view?.point.page ?? null,
    choose: vi.fn(async () => {}),
    close: vi.fn(),
    moveShown: vi.fn(async () => {}),
    notice: { dismiss: vi.fn() },
  };
  return tabs;
}

const others = [{ label: 'doc-2', title: 'c.pdf' }];
const windows: WindowList = { getState: () => others, subscribe: () => () => {}, stop: () => {} };

describe('the tab strip', () => {
  it('opens the tabs menu from a right click, choosing that tab, and moves the shown tab from it', async () => {
    const user = userEvent.setup();
    const tabs = model();
    render(<TabStrip tabs={tabs as unknown as DesktopTabs} windows={windows} />);
    expect(screen.getByRole('tab', { name: 'gone.pdf, not found' })).toBeTruthy();
    fireEvent.contextMenu(screen.getByRole('tab', { name: 'b.pdf' }));
    expect(tabs.choose).toHaveBeenCalledWith(2);
    const menu = await screen.findByRole('menu', { name: 'All tabs, 3 open' });
    const items = [...menu.querySelectorAll('[role=menuitem]')].map((item) => item.textContent);
    expect(items).toEqual(['a.pdfPage 11', 'b.pdfPage 21', 'gone.pdfNot found', 'Move tab to new window', 'Move tab to c.pdf']);
    await user.click(screen.getByRole('menuitem', { name: /Move tab to c\.pdf/ }));
    expect(tabs.moveShown).toHaveBeenCalledWith({ to: 'window', label: 'doc-2' });
  });

  it('opens the menu with Shift+F10 and from its button, and picks a tab from it', async () => {
    const user = userEvent.setup();
    const tabs = model();
    render(<TabStrip tabs={tabs as unknown as DesktopTabs} windows={windows} />);
    fireEvent.keyDown(screen.getByRole('tab', { name: 'a.pdf' }), { key: 'F10', shiftKey: true });
    expect(await screen.findByRole('menu')).toBeTruthy();
    await user.keyboard('{Escape}');
    await user.click(screen.getByRole('button', { name: 'All tabs, 3 open' }));
    await user.click(await screen.findByRole('menuitem', { name: /gone\.pdf/ }));
    expect(tabs.choose).toHaveBeenLastCalledWith(3);
    expect(tabs.notice.dismiss).toHaveBeenCalled();
  });

  it('moves the focus with the arrows, wrapping, chooses with Enter and closes with Delete', async () => {
    const user = userEvent.setup();
    const tabs = model();
    const close = vi.fn();
    render(<TabStrip tabs={tabs as unknown as DesktopTabs} windows={windows} close={close} />);
    const [a, b, gone] = screen.getAllByRole('tab');
    expect([a, b, gone].map((tab) => tab!.tabIndex)).toEqual([0, -1, -1]);
    a!.focus();
    await user.keyboard('{ArrowLeft}');
    expect(document.activeElement).toBe(gone);
    expect(gone!.tabIndex).toBe(0);
    await user.keyboard('{ArrowRight}{ArrowRight}');
    expect(document.activeElement).toBe(b);
    expect(tabs.choose).not.toHaveBeenCalled();
    await user.keyboard('{Enter}');
    expect(tabs.choose).toHaveBeenCalledWith(2);
    await user.keyboard('{End}{Delete}');
    expect(close).toHaveBeenCalledWith(3);
    expect(tabs.close).not.toHaveBeenCalled();
    expect(document.activeElement).toBe(a);
  });
});
