// @vitest-environment happy-dom
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { layout } from '../frame/layout';
import { keyValueStore } from '../storage';
import { FindController } from '../viewer/findController';
import { HighlightLayer, kDrawnMatchesPerPage, layerTransform } from '../viewer/highlights';
import { FindBar } from './FindBar';
import { commandRegistry } from '../frame/commands';
import { LeftRail } from './LeftRail';
import { MoreSheet } from './MoreSheet';
import { outlineItems } from './outline';
import { OutlinePanel, outlineSource } from './OutlinePanel';
import { kOutlineRowHeight, OutlineTree } from './OutlineTree';
import { pageLabels } from './pageLabels';
import { PageNumberField } from './PageNumberField';
import { listenForPageMenu, PageMenu, type PageMenuPlace } from './PageMenu';
import { store } from '../state/store';
import { kRailKey, keepRail } from './railStorage';

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

function pages(count: number, currentPage = 0) {
  let state = { currentPage, pageCount: count };
  const watchers = new Set<() => void>();
  return {
    getState: () => state,
    subscribe(changed: () => void) {
      watchers.add(changed);
      return () => void watchers.delete(changed);
    },
    go(page: number) {
      state = { ...state, currentPage: page };
      for (const changed of watchers) changed();
    },
  };
}

describe('find bar', () => {
  it('searches once, 150 ms after the last key, and counts, steps and notes as it goes', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const user = userEvent.setup({ advanceTimers: vi.advanceTimersByTime });
    const asked: string[] = [];
    const find = new FindController({
      async find(query, _options, batch) {
        asked.push(query);
        return batch.map((page) => ({ page, matches: page < 2 ? [[0, 0, 1, 0, 1, 1, 0, 1]] : [], snippets: [], noText: page === 5 }));
      },
      pageCount: () => 6,
      currentPage: () => 0,
      reveal: () => {},
      redraw: () => {},
    });
    const close = vi.fn();
    render(<FindBar find={find} focusRequest={1} onClose={close} onNext={() => find.next()} onPrevious={() => find.previous()} />);
    const field = screen.getByRole('searchbox', { name: 'Find in document' });
    expect(document.activeElement).toBe(field);
    await user.type(field, 'ab');
    expect(asked).toEqual([]);
    await act(() => vi.advanceTimersByTimeAsync(200));
    expect(new Set(asked)).toEqual(new Set(['ab']));
    expect(document.querySelector('.paper-find-count')!.textContent).toBe('1 of 2');
    expect(document.querySelector('.paper-find-note')!.textContent).toBe('Searched all 6 pages · 1 page has no text to search');
    await user.click(screen.getByRole('button', { name: 'Next match' }));
    expect(document.querySelector('.paper-find-count')!.textContent).toBe('2 of 2');
    await act(() => vi.advanceTimersByTimeAsync(1100));
    expect(document.querySelector('[aria-live="polite"]')!.textContent).toBe('2 of 2');
    await user.click(screen.getByRole('button', { name: 'Whole words' }));
    expect(find.getState().options.wholeWords).toBe(true);
    fireEvent.keyDown(field, { key: 'Escape' });
    expect(close).toHaveBeenCalledOnce();
  });

  it('steps with Enter and Shift+Enter, and searches at once what was typed since', async () => {
    const asked: string[] = [];
    const find = new FindController({
      async find(query, _options, batch) {
        asked.push(query);
        return batch.map((page) => ({ page, matches: [[0, 0, 1, 0, 1, 1, 0, 1]], snippets: [], noText: false }));
      },
      pageCount: () => 3,
      currentPage: () => 0,
      reveal: () => {},
      redraw: () => {},
    });
    const page = document.createElement('div');
    page.tabIndex = 0;
    document.body.append(page);
    const { unmount } = render(<FindBar find={find} focusRequest={1} onClose={() => {}} onNext={() => find.next()} onPrevious={() => find.previous()} returnFocus={() => page} />);
    const field = screen.getByRole('searchbox', { name: 'Find in document' });
    fireEvent.change(field, { target: { value: 'x' } });
    fireEvent.keyDown(field, { key: 'Enter' });
    expect(asked).toEqual(['x']);
    await vi.waitFor(() => expect(find.getState().done).toBe(true));
    expect(find.getState().current).toBe(0);
    fireEvent.keyDown(field, { key: 'Enter' });
    expect(find.getState().current).toBe(1);
    fireEvent.keyDown(field, { key: 'Enter', shiftKey: true });
    fireEvent.keyDown(field, { key: 'Enter', shiftKey: true });
    expect(find.getState().current).toBe(2);
    expect(asked).toEqual(['x']);
    // What had the focus before the bar opened was nothing: closing gives it to the pages.
    unmount();
    expect(document.activeElement).toBe(page);
    page.remove();
  });
});

describe('page number field', () => {
  const labels = pageLabels(
    [
      { page: 'p0', style: 'lowerRoman' },
      { page: 'p4', style: 'decimal' },
    ],
    Array.from({ length: 20 }, (_, i) => `p${i}`),
  );

  it('shows the label, takes labels in any case, and tells a missing page again each time', async () => {
    const user = userEvent.setup();
    const viewer = pages(20);
    const go = vi.fn((page: number) => viewer.go(page));
    render(<PageNumberField viewer={viewer} labels={labels} go={go} />);
    const field = screen.getByRole('textbox', { name: 'Page' }) as HTMLInputElement;
    expect(field.value).toBe('i');
    expect(screen.getByText('(1 / 20)')).toBeTruthy();
    await user.click(field);
    await user.keyboard('IV{Enter}');
    expect(go).toHaveBeenLastCalledWith(3);
    expect(field.value).toBe('iv');
    await user.clear(field);
    await user.keyboard('2{Enter}');
    expect(go).toHaveBeenLastCalledWith(5);
    expect(screen.getByText('(6 / 20)')).toBeTruthy();
    const status = screen.getByRole('status');
    for (const entry of ['99', '99', '0']) {
      const before = status.firstElementChild;
      await user.clear(field);
      await user.keyboard(`${entry}{Enter}`);
      expect(status.textContent).toBe(`There is no page ${entry}. Enter a page from 1 to 20.`);
      expect(status.firstElementChild).not.toBe(before);
    }
    expect(field.getAttribute('aria-invalid')).toBe('true');
    expect(go).toHaveBeenCalledTimes(2);
    act(() => viewer.go(7));
    expect(status.textContent).toBe('');
    expect(field.style.getPropertyValue('--page-input-chars')).toBe('1');
  });
});

describe('outline tree', () => {
  const raw = (depth: number) => {
    let items: unknown[] = [];
    for (let level = depth; level > 0; level--) items = [{ id: `l${level}`, title: `Level ${level}`, open: false, target: { page: level }, children: items }];
    return items;
  };

  it('opens the way to the current item, marks it, and navigates by id', async () => {
    const user = userEvent.setup();
    const { items } = outlineItems(raw(3), [{ height: 100 }]);
    const navigate = vi.fn();
    const { rerender } = render(<OutlineTree items={items} current={null} onNavigate={navigate} />);
    expect(screen.getAllByRole('row')).toHaveLength(1);
    rerender(<OutlineTree items={items} current="l3" onNavigate={navigate} />);
    const rows = screen.getAllByRole('row');
    expect(rows).toHaveLength(3);
    const current = document.querySelector('[aria-current="location"]')!;
    expect(current.textContent).toBe('Level 34');
    // A row is named by its title, then its page.
    expect(screen.getByRole('row', { name: 'Level 3 4' })).toBe(current.closest('[role="row"]'));
    expect(current.closest('.paper-outline-row')!.getAttribute('data-level')).toBe('2');
    expect((current.closest('.paper-outline-row') as HTMLElement).style.marginInlineStart).toBe('calc(1 * var(--paper-space-22))');
    await user.click(screen.getByText('Level 2'));
    expect(navigate).toHaveBeenCalledWith('l2');
  });

  it('opens and closes by the chevron without going to the item, and by the keyboard', async () => {
    const user = userEvent.setup();
    const pages = [{ height: 100 }, { height: 100 }];
    const { items } = outlineItems(
      [
        { id: 'a', title: 'A', open: false, target: { page: 0 }, children: [{ id: 'b', title: 'B', open: false, target: { page: 1 }, children: [] }] },
        { id: 'c', title: 'C', open: false, children: [] },
      ],
      pages,
    );
    const navigate = vi.fn();
    render(<OutlineTree items={items} current={null} onNavigate={navigate} />);
    await user.click(screen.getByRole('button', { name: 'Expand A' }));
    expect(screen.getAllByRole('row')).toHaveLength(3);
    await user.click(screen.getByRole('button', { name: 'Collapse A' }));
    expect(screen.getAllByRole('row')).toHaveLength(2);
    expect(navigate).not.toHaveBeenCalled();
    expect(screen.getByRole('button', { name: 'Expand A' }).tabIndex).toBe(-1);

    // The keys go on from the row whose chevron was pressed.
    expect(document.activeElement).toBe(screen.getAllByRole('row')[0]);
    for (const [key, rows] of [['{ArrowRight}', 3], ['{ArrowLeft}', 2]] as const) {
      await user.keyboard(key);
      expect(screen.getAllByRole('row')).toHaveLength(rows);
    }
    await user.keyboard('{Enter}');
    expect(navigate).toHaveBeenCalledExactlyOnceWith('a');
  });

  it('draws an outline nested 10,000 deep, the way to its deepest item open', () => {
    const { items } = outlineItems(raw(10_000), [{ height: 100 }]);
    render(<OutlineTree items={items} current="l10000" onNavigate={() => {}} />);
    expect(document.querySelectorAll('.paper-outline-item').length).toBeLessThan(100);
  }, 60_000);

  it('virtualises more than 500 items', { timeout: 30_000 }, () => {
    const many = Array.from({ length: 600 }, (_, i) => ({ id: `i${i}`, title: `Item ${i}`, open: false, children: [] }));
    const { items } = outlineItems(many, []);
    render(<OutlineTree items={items} current={null} onNavigate={() => {}} />);
    expect(document.querySelectorAll('.paper-outline-item').length).toBeLessThan(100);
  });

  it('draws the rows of a long outline in view first, and the rows just below them a frame later', { timeout: 30_000 }, async () => {
    // A view ten rows high; the virtualizer measures it only where both sizes are given.
    // The page's own sizes are put back after: deleting the stand-ins would leave every
    // element without them, also in the test files that run in this worker after this one.
    const sizes = ['clientWidth', 'clientHeight'].map((name) => [name, Object.getOwnPropertyDescriptor(HTMLElement.prototype, name)] as const);
    Object.defineProperty(HTMLElement.prototype, 'clientWidth', { configurable: true, get: () => 200 });
    Object.defineProperty(HTMLElement.prototype, 'clientHeight', { configurable: true, get: () => 10 * kOutlineRowHeight });
    try {
      const many = Array.from({ length: 600 }, (_, i) => ({ id: `i${i}`, title: `Item ${i}`, open: false, children: [] }));
      const { items } = outlineItems(many, []);
      render(<OutlineTree items={items} current="i9" onNavigate={() => {}} />);
      const titles = () => [...document.querySelectorAll('.paper-outline-title')].map((title) => title.textContent);
      const first = titles();
      expect(first.slice(0, 10)).toEqual(many.slice(0, 10).map((item) => item.title));
      expect(first.length).toBeLessThanOrEqual(11);
      expect(document.querySelector('[aria-current="location"]')!.textContent).toBe('Item 9');
      await waitFor(() => expect(titles().length).toBeGreaterThan(first.length));
    } finally {
      for (const [name, size] of sizes) {
        if (size) Object.defineProperty(HTMLElement.prototype, name, size);
        else delete (HTMLElement.prototype as unknown as Record<string, unknown>)[name];
      }
    }
  });
});

describe('outline panel', () => {
  const viewer = { element: document.createElement('div'), getState: () => ({ rotation: 0 }), subscribe: () => () => {}, pointAt: () => ({ page: 0, x: 0.5, y: 0.5 }) };
  const shown = () => ({ id: 1, pages: [{ height: 100 }] });

  it.each([
    ['a refused answer', () => Promise.reject(new Error('protocol')), "Osmira PDF couldn't read this outline"],
    ['an answer that is no list', async () => ({ items: [] }), "Osmira PDF couldn't read this outline"],
    ['an empty outline', async () => [], 'This file has no outline'],
  ])('says so for %s, pointing to Pages', async (_name, fetch, text) => {
    render(<OutlinePanel source={outlineSource(fetch, shown)} viewer={viewer} onPick={() => {}} />);
    expect(await screen.findByText(text)).toBeTruthy();
    expect(screen.getByText('Use Pages to move through it.')).toBeTruthy();
  });

  it('asks once, marks the item at the reading point and goes to a picked one', async () => {
    const user = userEvent.setup();
    const fetch = vi.fn(async () => [
      { id: '1', title: 'Start', open: false, target: { page: 0, view: { kind: 'at', y: 10 } }, children: [] },
      { id: '2', title: 'Later', open: false, target: { page: 0, view: { kind: 'at', y: 90 } }, children: [] },
    ]);
    const pick = vi.fn();
    render(<OutlinePanel source={outlineSource(fetch, shown)} viewer={viewer} onPick={pick} />);
    const current = await screen.findByText('Start');
    expect(current.closest('[aria-current="location"]')).toBeTruthy();
    await user.click(screen.getByText('Later'));
    expect(pick).toHaveBeenCalledWith({ page: 0, view: { kind: 'at', y: 90 } });
    expect(fetch).toHaveBeenCalledOnce();
  });

  it('performs an item whose action moves a page on or back from the page read', async () => {
    const user = userEvent.setup();
    const fetch = async () => [
      { id: '1', title: 'Next page', open: false, otherAction: 'Named', namedAction: 'NextPage', children: [] },
      { id: '2', title: 'Previous page', open: false, otherAction: 'Named', namedAction: 'PrevPage', children: [] },
    ];
    const pick = vi.fn();
    const reading = { ...viewer, pointAt: () => ({ page: 1, x: 0.5, y: 0.5 }) };
    const three = () => ({ id: 1, pages: [{ height: 100 }, { height: 100 }, { height: 100 }] });
    render(<OutlinePanel source={outlineSource(fetch, three)} viewer={reading} onPick={pick} />);
    await user.click(await screen.findByText('Next page'));
    await user.click(screen.getByText('Previous page'));
    expect(pick.mock.calls).toEqual([[{ page: 2 }], [{ page: 0 }]]);
  });
});

describe('left rail', () => {
  it('writes its state once, 250 ms after the last of quick changes, and reads it back clamped', () => {
    vi.useFakeTimers();
    const values = new Map<string, string>();
    const storage = keyValueStore(() => ({ getItem: (k: string) => values.get(k) ?? null, setItem: (k: string, v: string) => void values.set(k, v) }) as unknown as Storage);
    const set = vi.spyOn(storage, 'set');
    const timers = { setTimer: (run: () => void, ms: number) => setTimeout(run, ms) as unknown as number, clearTimer: (id: number) => clearTimeout(id) };
    const window = layout();
    keepRail(window, storage, timers);
    window.setRailWidth(300);
    window.setRailWidth(320);
    window.setRailOpen(true);
    vi.advanceTimersByTime(249);
    expect(set).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(set).toHaveBeenCalledOnce();
    values.set(kRailKey, '{"open":true,"width":1000,"tab":"outline"}');
    const again = layout();
    keepRail(again, storage, timers);
    expect(again.getState().rail).toEqual({ open: true, width: 560, tab: 'outline' });
  });

  it('resizes by the arrow keys and ends, and closes from the scrim when narrow', () => {
    const window = layout({ rail: { open: true, width: 220, tab: null } });
    const panels = [{ id: 'pages', label: 'Pages', content: <p>strip</p> }];
    const wide = { matchMedia: () => ({ matches: false, addEventListener() {}, removeEventListener() {} }) } as unknown as Window;
    const { unmount } = render(<LeftRail layout={window} panels={panels} scope={wide} />);
    const handle = screen.getByRole('separator', { name: 'Resize the sidebar' });
    fireEvent.keyDown(handle, { key: 'ArrowRight' });
    fireEvent.keyDown(handle, { key: 'ArrowRight' });
    expect(window.getState().rail.width).toBe(252);
    fireEvent.keyDown(handle, { key: 'End' });
    expect(handle.getAttribute('aria-valuenow')).toBe('560');
    fireEvent.keyDown(handle, { key: 'Home' });
    expect(window.getState().rail.width).toBe(196);
    unmount();
    const narrow = { matchMedia: (query: string) => ({ matches: query.includes('1023'), addEventListener() {}, removeEventListener() {} }) } as unknown as Window;
    render(<LeftRail layout={window} panels={panels} scope={narrow} />);
    fireEvent.click(screen.getByRole('button', { name: 'Close the sidebar' }));
    expect(window.getState().rail.open).toBe(false);
    // No animations (reduced motion): the drawer leaves at once.
    expect(document.querySelector('.osmira-rail-drawer')).toBeNull();
  });

  it('keeps a closing drawer, inert, until its animations have run, and a reopening keeps it', async () => {
    const window = layout({ rail: { open: true, width: 220, tab: null } });
    const panels = [{ id: 'pages', label: 'Pages', content: <p>strip</p> }];
    const narrow = { matchMedia: (query: string) => ({ matches: query.includes('1023'), addEventListener() {}, removeEventListener() {} }) } as unknown as Window;
    render(<LeftRail layout={window} panels={panels} scope={narrow} />);
    const drawer = () => document.querySelector<HTMLElement>('.osmira-rail-drawer');
    const slides: (() => void)[] = [];
    drawer()!.getAnimations = () => [{ finished: new Promise<void>((resolve) => slides.push(resolve)) } as unknown as Animation];
    const strip = screen.getByText('strip');
    act(() => window.setRailOpen(false));
    expect(drawer()?.hasAttribute('data-closing')).toBe(true);
    expect(drawer()?.inert).toBe(true);
    expect(screen.getByText('strip')).toBe(strip);
    // Opened again while sliding out: the same drawer, shown, and the old slide's end ignored.
    act(() => window.setRailOpen(true));
    expect(drawer()?.hasAttribute('data-closing')).toBe(false);
    await act(async () => slides.shift()!());
    expect(drawer()).not.toBeNull();
    act(() => window.setRailOpen(false));
    await act(async () => slides.shift()!());
    expect(drawer()).toBeNull();
    expect(screen.queryByRole('button', { name: 'Close the sidebar' })).toBeNull();
  });
});

describe('more sheet', () => {
  it('offers the reader commands given here, refuses disabled ones, and closes before it runs one', async () => {
    const user = userEvent.setup();
    const registry = commandRegistry();
    registry.register({ id: 'view.zoom-in', title: 'Zoom in', delegated: true });
    registry.register({ id: 'view.fit-page', title: 'Fit page', delegated: true, enabled: () => 'no page' });
    registry.register({ id: 'nav.last-page', title: 'Last page' });
    registry.provideActions({ 'view.zoom-in': () => {}, 'view.fit-page': () => {} });
    const order: string[] = [];
    render(<MoreSheet registry={registry} onClose={() => order.push('closed')} run={(id) => order.push(id)} />);
    expect(screen.getByRole('dialog', { name: 'More' })).toBeTruthy();
    expect(screen.getAllByRole('menuitem').map((item) => item.textContent)).toEqual(['Zoom in', 'Fit page']);
    await user.click(screen.getByRole('menuitem', { name: 'Fit page' }));
    expect(order).toEqual([]);
    await user.click(screen.getByRole('menuitem', { name: 'Zoom in' }));
    expect(order).toEqual(['closed', 'view.zoom-in']);
  });
});

describe('highlights', () => {
  it('draws at most 2,000 matches on a page plus the current one, on the shared transform', () => {
    const matches = Array.from({ length: 200_000 }, (_, i) => [i, 0, i + 1, 0, i + 1, 1, i, 1]);
    const layer = new HighlightLayer({ matchesOn: () => ({ matches, current: 150_000 }) }, () => ({ width: 100, height: 200, laidWidth: 300, laidHeight: 150, rotation: 90 }));
    const slot = document.createElement('div');
    layer.onMount(0, slot);
    expect(slot.querySelectorAll('.osmira-find-match').length).toBe(kDrawnMatchesPerPage + 1);
    const current = slot.querySelector<HTMLElement>('.osmira-find-current')!;
    expect(current.style.left).toBe('150000px');
    expect(slot.querySelector<HTMLElement>('.osmira-highlight-layer')!.style.transform).toBe(layerTransform({ width: 100, height: 200, laidWidth: 300, laidHeight: 150, rotation: 90 }));
    expect(layerTransform({ width: 100, height: 200, laidWidth: 300, laidHeight: 150, rotation: 90 })).toBe('translate(300px, 0px) rotate(90deg) scale(1.5)');
  }, 30_000);
});

describe('page menu', () => {
  it('opens at a right-click on the pages with the commands offered now, and runs the one picked', async () => {
    const registry = commandRegistry();
    const ran: string[] = [];
    registry.register({ id: 'view.zoom-in', title: 'Zoom in', shortcuts: [{ other: 'Mod++', scope: 'global' }], run: () => void ran.push('view.zoom-in') });
    registry.register({ id: 'nav.back', title: 'Back', enabled: () => 'Nowhere to go back to', run: () => void ran.push('nav.back') });
    const place = store<PageMenuPlace>(null);
    const pagesElement = document.createElement('div');
    document.body.append(pagesElement);
    const stop = listenForPageMenu(pagesElement, place);
    render(<PageMenu registry={registry} place={place} run={(id) => void registry.run(id, undefined, 'button')} />);
    const event = new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: 30, clientY: 40 });
    act(() => void pagesElement.dispatchEvent(event));
    expect(event.defaultPrevented).toBe(true);
    const items = await screen.findAllByRole('menuitem');
    expect(items.map((item) => item.textContent)).toEqual(['Back', 'Zoom inCtrl++']);
    expect(items[0]!.getAttribute('aria-disabled')).toBe('true');
    await userEvent.click(items[1]!);
    expect(ran).toEqual(['view.zoom-in']);
    await waitFor(() => expect(screen.queryByRole('menu')).toBeNull());
    stop();
    pagesElement.remove();
  });
});
