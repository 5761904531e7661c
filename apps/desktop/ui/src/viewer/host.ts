// What the viewer and the thumbnail strip take from the web page: elements, canvases
// and their painting, animation frames, timers, the device pixel ratio and the device.
// The page gives the real ones; unit tests give fakes.
import type { Bitmap, Device } from './budgets';
import { environmentDevice } from './budgets';

export interface Paint {
  drawImage(image: CanvasImageSource | Bitmap, dx: number, dy: number, dw: number, dh: number): void;
  clearRect(x: number, y: number, w: number, h: number): void;
}

export interface Host {
  readonly document: Document;
  createCanvas(): HTMLCanvasElement;
  paint(canvas: HTMLCanvasElement): Paint | null;
  frame(callback: (time: number) => void): number;
  cancelFrame(id: number): void;
  setTimer(callback: () => void, ms: number): number;
  clearTimer(id: number): void;
  now(): number;
  dpr(): number;
  readonly device: Device;
  // Where failures nobody awaits go: the window's own error handling.
  reportError(error: unknown): void;
}

export function pageHost(scope: Window): Host {
  return {
    document: scope.document,
    createCanvas: () => scope.document.createElement('canvas'),
    paint: (canvas) => canvas.getContext('2d') as Paint | null,
    frame: (callback) => scope.requestAnimationFrame(callback),
    cancelFrame: (id) => scope.cancelAnimationFrame(id),
    setTimer: (callback, ms) => scope.setTimeout(callback, ms),
    clearTimer: (id) => scope.clearTimeout(id),
    now: () => scope.performance.now(),
    dpr: () => scope.devicePixelRatio || 1,
    device: environmentDevice(scope),
    reportError: (error) => scope.reportError(error),
  };
}

export const abortError = (message: string) => new DOMException(message, 'AbortError');
