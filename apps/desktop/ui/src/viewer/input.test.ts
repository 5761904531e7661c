// @vitest-environment happy-dom
import { describe, expect, it } from 'vitest';
import { fakeHost } from '../test/fakeHost';
import { attachInput, readingScroll, velocity, type Zoomable } from './input';
import type { Zoom } from './layout';

function viewerStandIn(pageCount = 10) {
  const element = document.createElement('div');
  const zooms: { zoom: Zoom; anchor?: { x: number; y: number } }[] = [];
  const scrolls: [number, number][] = [];
  const state = { percent: 100, zoom: 'fit-width' as Zoom, pageCount };
  const viewer: Zoomable = {
    element,
    getState: () => state,
    setZoom: (zoom, options) => {
      zooms.push({ zoom, ...(options?.anchor ? { anchor: options.anchor } : {}) });
      if (typeof zoom === 'number') [state.percent, state.zoom] = [zoom, zoom];
      else state.zoom = zoom;
    },
    pointAt: (x, y) => ({ page: 0, x: x / 1000, y: y / 1000 }),
    positionOf: (point) => ({ x: point.x * 1000, y: point.y * 1000 }),
    scheduleUpdate: () => {},
    resized: () => {},
    stopMomentum: () => {},
    scrollView: (top, left) => void scrolls.push([top, left]),
  };
  const host = fakeHost(document);
  const input = attachInput(viewer, host);
  return { viewer, element, zooms, scrolls, state, host, input };
}

function pointer(type: string, id: number, x: number, y: number, time: number, pointerType = 'touch'): PointerEvent {
  const event = Object.assign(new Event(type, { bubbles: true, cancelable: true }), { pointerId: id, clientX: x, clientY: y, pointerType });
  Object.defineProperty(event, 'timeStamp', { value: time });
  return event as unknown as PointerEvent;
}

describe('reading keys', () => {
  // A 600-pixel view 100 pixels down a 10,000-pixel column, 200 pixels wider than it.
  const box = { top: 100, left: 50, width: 800, height: 600, scrollWidth: 1000, scrollHeight: 10_000 };
  const key = (name: string, mods: Partial<Record<'shiftKey' | 'ctrlKey' | 'metaKey' | 'altKey', boolean>> = {}) => ({
    key: name,
    shiftKey: false,
    ctrlKey: false,
    metaKey: false,
    altKey: false,
    ...mods,
  });
  it.each([
    ['PageDown', {}, { top: 660, left: 50 }],
    ['PageUp', {}, { top: 0, left: 50 }],
    [' ', {}, { top: 660, left: 50 }],
    [' ', { shiftKey: true }, { top: 0, left: 50 }],
    ['Home', {}, { top: 0, left: 50 }],
    ['End', {}, { top: 9400, left: 50 }],
    ['End', { ctrlKey: true }, { top: 9400, left: 50 }],
    ['ArrowDown', {}, { top: 140, left: 50 }],
    ['ArrowUp', {}, { top: 60, left: 50 }],
    ['ArrowRight', {}, { top: 100, left: 90 }],
    ['ArrowLeft', {}, { top: 100, left: 10 }],
    ['ArrowDown', { ctrlKey: true }, null],
    ['PageDown', { altKey: true }, null],
    ['a', {}, null],
  ] as const)('%s %o moves the view to %o', (name, mods, to) => {
    expect(readingScroll(key(name, mods), box)).toEqual(to);
  });

  it('stops at the ends of the column and of its width', () => {
    const end = { ...box, top: 9300, left: 180 };
    expect(readingScroll(key('PageDown'), end)).toEqual({ top: 9400, left: 180 });
    expect(readingScroll(key('ArrowRight'), end)).toEqual({ top: 9300, left: 200 });
    // A view taller than its pages has nowhere to go.
    expect(readingScroll(key('End'), { ...box, top: 0, scrollHeight: 300 })).toEqual({ top: 0, left: 50 });
  });

  it('reads the keys the pages get and the keys that land on no element, not those of a field', () => {
    const { element, scrolls } = viewerStandIn();
    document.body.append(element);
    Object.defineProperty(element, 'clientHeight', { value: 600 });
    const press = (target: EventTarget, name: string) => {
      const event = new KeyboardEvent('keydown', { key: name, bubbles: true, cancelable: true });
      target.dispatchEvent(event);
      return event.defaultPrevented;
    };
    expect(press(element, 'PageDown')).toBe(true);
    expect(press(document.body, 'End')).toBe(true);
    expect(document.activeElement).toBe(element);
    const field = document.createElement('input');
    document.body.append(field);
    expect(press(field, 'End')).toBe(false);
    expect(scrolls).toHaveLength(2);
    field.remove();
    element.remove();
  });

  it('turns the page where a reading key cannot move the view, if the viewer turns pages', () => {
    const { viewer, element, scrolls } = viewerStandIn();
    const turns: number[] = [];
    viewer.turnPage = (by) => (turns.push(by), by > 0);
    document.body.append(element);
    Object.defineProperty(element, 'clientHeight', { value: 600 });
    Object.defineProperty(element, 'scrollHeight', { value: 600 });
    const press = (name: string, shiftKey = false) => element.dispatchEvent(new KeyboardEvent('keydown', { key: name, shiftKey, cancelable: true }));
    for (const name of ['PageDown', 'ArrowDown', ' ']) press(name);
    press(' ', true);
    press('ArrowRight');
    // The page turned forward three times; back, there was no page, and the view stayed.
    expect(turns).toEqual([1, 1, 1, -1]);
    expect(scrolls).toEqual([
      [0, 0],
      [0, 0],
    ]);
    element.remove();
  });
});

describe('viewer input', () => {
  it('zooms with Ctrl + wheel about the pointer, and stays finite on a huge delta', () => {
    const { element, zooms } = viewerStandIn();
    const wheel = (deltaY: number) => Object.assign(new Event('wheel', { cancelable: true }), { deltaY, ctrlKey: true, metaKey: false, clientX: 40, clientY: 50 });
    const event = wheel(100);
    element.dispatchEvent(event);
    expect(event.defaultPrevented).toBe(true);
    expect(zooms[0]!.zoom).toBeCloseTo(100 * Math.exp(-1));
    expect(zooms[0]!.anchor).toEqual({ x: 40, y: 50 });
    element.dispatchEvent(wheel(1e308));
    expect(Number.isFinite(zooms[1]!.zoom as number)).toBe(true);
  });

  it('zooms by 1.25 on "+" and "-" and to actual size on "0", and does nothing at 0 pages', () => {
    const { element, zooms } = viewerStandIn();
    for (const key of ['+', '-', '0']) element.dispatchEvent(new KeyboardEvent('keydown', { key, cancelable: true }));
    expect(zooms.map((z) => z.zoom)).toEqual([125, 100, 'actual-size']);
    const empty = viewerStandIn(0);
    empty.element.dispatchEvent(new KeyboardEvent('keydown', { key: '+' }));
    expect(empty.zooms).toEqual([]);
  });

  it('pans by touch, never by mouse, and not after a 500 ms hold', async () => {
    const { element, host } = viewerStandIn();
    element.scrollTop = 500;
    element.dispatchEvent(pointer('pointerdown', 1, 100, 300, 0, 'mouse'));
    element.dispatchEvent(pointer('pointermove', 1, 100, 100, 10, 'mouse'));
    expect(element.scrollTop).toBe(500);
    element.dispatchEvent(pointer('pointerdown', 2, 100, 300, 0));
    element.dispatchEvent(pointer('pointermove', 2, 100, 250, 20));
    expect(element.scrollTop).toBe(550);
    element.dispatchEvent(pointer('pointercancel', 2, 100, 250, 30));
    element.dispatchEvent(pointer('pointerdown', 3, 100, 300, 1000));
    await host.advance(500);
    element.dispatchEvent(pointer('pointermove', 3, 100, 200, 1600));
    expect(element.scrollTop).toBe(550);
  });

  it('doubles the percent on a double tap at fit-width, and goes back to fit-width at 150 %', () => {
    const { element, zooms, state } = viewerStandIn();
    const tap = (at: number, x: number) => {
      element.dispatchEvent(pointer('pointerdown', at, x, 100, at));
      element.dispatchEvent(pointer('pointerup', at, x, 100, at + 50));
    };
    tap(0, 100);
    tap(200, 110);
    expect(zooms.at(-1)).toEqual({ zoom: 200, anchor: { x: 110, y: 100 } });
    [state.percent, state.zoom] = [150, 150];
    tap(1000, 100);
    tap(1200, 105);
    expect(zooms.at(-1)!.zoom).toBe('fit-width');
  });

  it('continues a pinch that loses a finger as a pan from the other one', () => {
    const { element, zooms } = viewerStandIn();
    element.scrollTop = 1000;
    element.dispatchEvent(pointer('pointerdown', 1, 100, 100, 0));
    element.dispatchEvent(pointer('pointerdown', 2, 200, 100, 0));
    element.dispatchEvent(pointer('pointermove', 2, 300, 100, 10));
    expect(zooms.at(-1)!.zoom).toBeCloseTo(200);
    element.dispatchEvent(pointer('pointerup', 2, 300, 100, 20));
    const top = element.scrollTop;
    element.dispatchEvent(pointer('pointermove', 1, 100, 80, 30));
    expect(element.scrollTop).toBe(top + 20);
    // A pinch from one point zooms nothing.
    const count = zooms.length;
    element.dispatchEvent(pointer('pointerup', 1, 100, 80, 40));
    element.dispatchEvent(pointer('pointerdown', 4, 50, 50, 50));
    element.dispatchEvent(pointer('pointerdown', 5, 50, 50, 50));
    element.dispatchEvent(pointer('pointermove', 5, 80, 50, 60));
    expect(zooms.length).toBe(count);
  });

  it('measures the velocity over the last 100 ms', () => {
    const samples = [0, 50, 100, 150].map((time) => ({ at: { x: 0, y: time * 2 }, time }));
    expect(velocity(samples)).toEqual({ x: 0, y: 2 });
    expect(velocity([{ at: { x: 0, y: 0 }, time: 5 }])).toEqual({ x: 0, y: 0 });
  });
});
