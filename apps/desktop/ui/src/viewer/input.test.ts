// @vitest-environment happy-dom
import { describe, expect, it } from 'vitest';
import { fakeHost } from '../test/fakeHost';
import { attachInput, velocity, type Zoomable } from './input';
import type { Zoom } from './layout';

function viewerStandIn(pageCount = 10) {
  const element = document.createElement('div');
  const zooms: { zoom: Zoom; anchor?: { x: number; y: number } }[] = [];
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
  };
  const host = fakeHost(document);
  const input = attachInput(viewer, host);
  return { viewer, element, zooms, state, host, input };
}

function pointer(type: string, id: number, x: number, y: number, time: number, pointerType = 'touch'): PointerEvent {
  const event = Object.assign(new Event(type, { bubbles: true, cancelable: true }), { pointerId: id, clientX: x, clientY: y, pointerType });
  Object.defineProperty(event, 'timeStamp', { value: time });
  return event as unknown as PointerEvent;
}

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
