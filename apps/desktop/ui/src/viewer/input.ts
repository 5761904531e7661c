// The viewer's own input: wheel and key zoom, platform pinch events, and for touch and
// pen all the panning (the page's native touch scrolling is off), with momentum, pinch
// zoom and double-tap zoom.
import type { PagePoint, Zoom } from './layout';

// What the gestures drive.
export interface Zoomable {
  readonly element: HTMLElement;
  // Moves the view to these offsets, asking for the pages it reaches at once.
  scrollView(top: number, left: number): void;
  getState(): { percent: number; zoom: Zoom; pageCount: number };
  setZoom(zoom: Zoom, options?: { anchor?: { x: number; y: number } }): void;
  pointAt(x: number, y: number): PagePoint | null;
  positionOf(point: PagePoint): { x: number; y: number };
  scheduleUpdate(): void;
  resized(): void;
  stopMomentum: () => void;
  // A reading step that could not move the view: true when it turned the page instead.
  turnPage?(by: 1 | -1): boolean;
}

export interface Clock {
  now(): number;
  frame(callback: (time: number) => void): number;
  cancelFrame(id: number): void;
  setTimer(callback: () => void, ms: number): number;
  clearTimer(id: number): void;
}

interface Point {
  x: number;
  y: number;
}

type Gesture =
  | { kind: 'none' }
  | { kind: 'pending'; start: Point; time: number }
  | { kind: 'passthrough' }
  | { kind: 'pan'; last: Point; samples: { at: Point; time: number }[] }
  | { kind: 'pinch'; percent: number; distance: number; point: PagePoint | null };

const kDoubleTapMs = 300;
const kDoubleTapDistance = 24;
const kTapMs = 250;
const kPanStart = 10;
const kHoldMs = 500;
const kVelocityWindow = 100;
const kMomentumTau = 325;
const kMomentumStop = 0.02;
const kFirstFrameMs = 16;

const distance = (a: Point, b: Point) => Math.hypot(a.x - b.x, a.y - b.y);
const midpoint = (a: Point, b: Point) => ({ x: (a.x + b.x) / 2, y: (a.y + b.y) / 2 });

export class TouchGestures {
  private readonly pointers = new Map<number, Point>();
  private pointerType: string | null = null;
  private gesture: Gesture = { kind: 'none' };
  private lastTap: { at: Point; time: number } | null = null;
  private timer: number | null = null;
  private momentum: number | null = null;

  constructor(
    private readonly viewer: Zoomable,
    private readonly clock: Clock,
  ) {}

  get pinching(): boolean {
    return this.gesture.kind === 'pinch';
  }

  private local(event: PointerEvent): Point {
    const rect = this.viewer.element.getBoundingClientRect();
    return { x: event.clientX - rect.left, y: event.clientY - rect.top };
  }

  private scrollBy(dx: number, dy: number): void {
    const el = this.viewer.element;
    if (!Number.isFinite(dx) || !Number.isFinite(dy)) return;
    el.scrollLeft = Math.max(0, el.scrollLeft + dx);
    el.scrollTop = Math.max(0, el.scrollTop + dy);
    this.viewer.scheduleUpdate();
  }

  private cancelTimer(): void {
    if (this.timer !== null) this.clock.clearTimer(this.timer);
    this.timer = null;
  }

  stopMomentum(): void {
    if (this.momentum !== null) this.clock.cancelFrame(this.momentum);
    this.momentum = null;
  }

  private startPinch(): void {
    const [a, b] = [...this.pointers.values()] as [Point, Point];
    const middle = midpoint(a, b);
    this.gesture = {
      kind: 'pinch',
      percent: this.viewer.getState().percent,
      distance: distance(a, b),
      point: this.viewer.pointAt(...this.client(middle)),
    };
  }

  // Element coordinates back to the window's, which `pointAt` takes.
  private client(at: Point): [number, number] {
    const rect = this.viewer.element.getBoundingClientRect();
    return [at.x + rect.left, at.y + rect.top];
  }

  down(event: PointerEvent, adopted = false): void {
    if (event.pointerType !== 'touch' && event.pointerType !== 'pen') return;
    if (event.defaultPrevented && !adopted) return;
    if (this.pointerType !== null && this.pointers.size > 0 && event.pointerType !== this.pointerType) return;
    this.pointerType = event.pointerType;
    this.stopMomentum();
    this.pointers.set(event.pointerId, this.local(event));
    try {
      this.viewer.element.setPointerCapture?.(event.pointerId);
    } catch {
      // A pointer that is already gone cannot be captured; its up event follows.
    }
    if (this.pointers.size >= 2) {
      this.cancelTimer();
      this.startPinch();
      return;
    }
    const time = event.timeStamp;
    this.gesture = { kind: 'pending', start: this.local(event), time };
    this.cancelTimer();
    this.timer = this.clock.setTimer(() => {
      this.timer = null;
      if (this.gesture.kind === 'pending') this.gesture = { kind: 'passthrough' };
    }, kHoldMs);
  }

  move(event: PointerEvent): void {
    if (!this.pointers.has(event.pointerId)) return;
    const at = this.local(event);
    this.pointers.set(event.pointerId, at);
    const gesture = this.gesture;
    if (gesture.kind === 'pinch') {
      const [a, b] = [...this.pointers.values()] as [Point, Point];
      if (!b || gesture.distance <= 0 || this.viewer.getState().pageCount === 0) return;
      const middle = midpoint(a, b);
      const percent = gesture.percent * (distance(a, b) / gesture.distance);
      if (!Number.isFinite(percent)) return;
      this.viewer.setZoom(percent, { anchor: middle });
      if (gesture.point) {
        const now = this.viewer.positionOf(gesture.point);
        this.scrollBy(now.x - middle.x, now.y - middle.y);
      }
    } else if (gesture.kind === 'pending') {
      if (distance(at, gesture.start) < kPanStart) return;
      this.cancelTimer();
      this.gesture = { kind: 'pan', last: gesture.start, samples: [] };
      this.pan(at, event.timeStamp);
    } else if (gesture.kind === 'pan') {
      this.pan(at, event.timeStamp);
    }
  }

  private pan(at: Point, time: number): void {
    const gesture = this.gesture;
    if (gesture.kind !== 'pan') return;
    this.scrollBy(gesture.last.x - at.x, gesture.last.y - at.y);
    gesture.last = at;
    gesture.samples.push({ at, time });
    while (gesture.samples.length > 0 && gesture.samples[0]!.time < time - kVelocityWindow) gesture.samples.shift();
  }

  up(event: PointerEvent, cancelled: boolean): void {
    if (!this.pointers.delete(event.pointerId)) return;
    this.cancelTimer();
    const gesture = this.gesture;
    if (gesture.kind === 'pinch') {
      if (this.pointers.size >= 2) this.startPinch();
      else if (this.pointers.size === 1) this.gesture = { kind: 'pan', last: [...this.pointers.values()][0]!, samples: [] };
      else this.gesture = { kind: 'none' };
      return;
    }
    if (this.pointers.size > 0) return;
    this.gesture = { kind: 'none' };
    if (cancelled) return;
    if (gesture.kind === 'pan') this.fling(velocity(gesture.samples));
    else if (gesture.kind === 'pending' && event.timeStamp - gesture.time <= kTapMs) this.tap(this.local(event), event.timeStamp);
  }

  private tap(at: Point, time: number): void {
    const previous = this.lastTap;
    if (previous && time - previous.time <= kDoubleTapMs && distance(previous.at, at) <= kDoubleTapDistance) {
      this.lastTap = null;
      const { zoom, percent } = this.viewer.getState();
      this.viewer.setZoom(zoom === 'fit-width' ? percent * 2 : 'fit-width', { anchor: at });
      return;
    }
    this.lastTap = { at, time };
  }

  private fling({ x, y }: Point): void {
    this.stopMomentum();
    let v = { x: -x, y: -y };
    let previous: number | null = null;
    const step = (time: number) => {
      const dt = previous === null ? kFirstFrameMs : time - previous;
      previous = time;
      if (Math.hypot(v.x, v.y) < kMomentumStop) {
        this.momentum = null;
        return;
      }
      const d = Math.exp(-dt / kMomentumTau);
      this.scrollBy(v.x * kMomentumTau * (1 - d), v.y * kMomentumTau * (1 - d));
      v = { x: v.x * d, y: v.y * d };
      this.momentum = this.clock.frame(step);
    };
    this.momentum = this.clock.frame(step);
  }
}

export function velocity(samples: readonly { at: Point; time: number }[]): Point {
  const last = samples.at(-1);
  if (!last) return { x: 0, y: 0 };
  const first = samples.find((sample) => sample.time >= last.time - kVelocityWindow) ?? last;
  const dt = last.time - first.time;
  if (!(dt > 0)) return { x: 0, y: 0 };
  return { x: (last.at.x - first.at.x) / dt, y: (last.at.y - first.at.y) / dt };
}

// The view's offsets and sizes, as much as a reading key needs.
export interface ScrollBox {
  top: number;
  left: number;
  width: number;
  height: number;
  scrollWidth: number;
  scrollHeight: number;
}

const kLineStep = 40;
// A screen's step keeps a strip of the previous screen in view, for the eye to follow.
const kScreenOverlap = 40;

// Where a reading key moves the view, or null for a key that does not read. The view
// moves by its own offsets, never by the browser's scrolling of a focused element: that
// stops once the focused page leaves the page, and animates steps that a held key
// outruns.
export function readingScroll(event: Pick<KeyboardEvent, 'key' | 'shiftKey' | 'ctrlKey' | 'metaKey' | 'altKey'>, box: ScrollBox): { top: number; left: number } | null {
  if (event.altKey || event.metaKey) return null;
  const screen = Math.max(kLineStep, box.height - Math.min(kScreenOverlap, box.height / 10));
  const bottom = Math.max(0, box.scrollHeight - box.height);
  const right = Math.max(0, box.scrollWidth - box.width);
  const vertical = (by: number) => ({ top: Math.min(bottom, Math.max(0, box.top + by)), left: box.left });
  const horizontal = (by: number) => ({ top: box.top, left: Math.min(right, Math.max(0, box.left + by)) });
  if (event.key === 'Home' || event.key === 'End') return { top: event.key === 'Home' ? 0 : bottom, left: box.left };
  if (event.ctrlKey) return null;
  switch (event.key) {
    case 'PageDown':
      return vertical(screen);
    case 'PageUp':
      return vertical(-screen);
    case ' ':
      return vertical(event.shiftKey ? -screen : screen);
    case 'ArrowDown':
      return event.shiftKey ? null : vertical(kLineStep);
    case 'ArrowUp':
      return event.shiftKey ? null : vertical(-kLineStep);
    case 'ArrowRight':
      return event.shiftKey ? null : horizontal(kLineStep);
    case 'ArrowLeft':
      return event.shiftKey ? null : horizontal(-kLineStep);
    default:
      return null;
  }
}

const boxOf = (el: HTMLElement): ScrollBox => ({
  top: el.scrollTop,
  left: el.scrollLeft,
  width: el.clientWidth,
  height: el.clientHeight,
  scrollWidth: el.scrollWidth,
  scrollHeight: el.scrollHeight,
});

// Keys that land on nothing (the focus on the page's body: a dialog closed, a control
// gone) read the document all the same, and the focus comes back to the pages.
const unfocused = (event: Event, doc: Document) => event.target === doc.body || event.target === doc.documentElement || event.target === doc;

interface GestureEventLike extends UIEvent {
  scale: number;
  clientX: number;
  clientY: number;
}

// Installs the element's listeners; gives the function that removes them and the
// `adoptTouch` hand-over for pointer downs another handler already took.
export function attachInput(
  viewer: Zoomable,
  clock: Clock,
  resizeObserver?: typeof ResizeObserver,
): { detach: () => void; adoptTouch: (event: PointerEvent) => void; gestures: TouchGestures } {
  const el = viewer.element;
  const gestures = new TouchGestures(viewer, clock);
  viewer.stopMomentum = () => gestures.stopMomentum();
  const anchorOf = (event: MouseEvent) => {
    const rect = el.getBoundingClientRect();
    return { x: event.clientX - rect.left, y: event.clientY - rect.top };
  };
  const empty = () => viewer.getState().pageCount === 0;
  const shown = () => !empty() && el.isConnected && el.clientHeight > 0;
  // Reading keys: only from the pages themselves, never from a field or a control
  // inside them, and not once another handler took the key.
  const read = (event: KeyboardEvent): boolean => {
    if (event.defaultPrevented || event.isComposing || !shown()) return false;
    const box = boxOf(el);
    const to = readingScroll(event, box);
    if (!to) return false;
    event.preventDefault();
    const down = event.key === 'PageDown' || event.key === 'ArrowDown' || (event.key === ' ' && !event.shiftKey);
    const up = event.key === 'PageUp' || event.key === 'ArrowUp' || (event.key === ' ' && event.shiftKey);
    if (to.top === box.top && (down || up) && viewer.turnPage?.(down ? 1 : -1)) return true;
    viewer.scrollView(to.top, to.left);
    return true;
  };
  const scope = el.ownerDocument.defaultView;
  const onWindowKey = (event: KeyboardEvent) => {
    if (!unfocused(event, el.ownerDocument) || !shown()) return;
    gestures.stopMomentum();
    if (read(event)) el.focus({ preventScroll: true });
  };
  // A dialog or bar that closes gives the focus back to what had it, when that is still
  // there; when nothing takes it, the pages do.
  const doc = el.ownerDocument;
  const onFocusOut = () => {
    scope?.setTimeout(() => {
      const active = doc.activeElement;
      if ((active === null || active === doc.body) && shown()) el.focus({ preventScroll: true });
    }, 0);
  };
  let platformPinch: number | null = null;
  const handlers: [string, (event: never) => void, AddEventListenerOptions?][] = [
    ['scroll', () => viewer.scheduleUpdate(), { passive: true }],
    [
      'wheel',
      (event: WheelEvent) => {
        gestures.stopMomentum();
        if (!event.ctrlKey && !event.metaKey) return;
        event.preventDefault();
        if (empty() || !Number.isFinite(event.deltaY)) return;
        viewer.setZoom(viewer.getState().percent * Math.exp(-0.01 * event.deltaY), { anchor: anchorOf(event) });
      },
      { passive: false },
    ],
    [
      'keydown',
      (event: KeyboardEvent) => {
        gestures.stopMomentum();
        if (event.altKey || empty()) return;
        const { percent } = viewer.getState();
        const zoom: Zoom | null =
          event.key === '+' || event.key === '=' ? percent * 1.25 : event.key === '-' ? percent / 1.25 : event.key === '0' ? 'actual-size' : null;
        if (zoom === null) {
          read(event);
          return;
        }
        event.preventDefault();
        viewer.setZoom(zoom);
      },
    ],
    ['pointerdown', (event: PointerEvent) => gestures.down(event)],
    ['pointermove', (event: PointerEvent) => gestures.move(event)],
    ['pointerup', (event: PointerEvent) => gestures.up(event, false)],
    ['pointercancel', (event: PointerEvent) => gestures.up(event, true)],
    ['lostpointercapture', (event: PointerEvent) => gestures.up(event, true)],
    [
      'gesturestart',
      (event: GestureEventLike) => {
        event.preventDefault();
        platformPinch = viewer.getState().percent;
      },
    ],
    [
      'gesturechange',
      (event: GestureEventLike) => {
        event.preventDefault();
        if (platformPinch === null || gestures.pinching || empty() || !Number.isFinite(event.scale)) return;
        viewer.setZoom(platformPinch * event.scale, { anchor: anchorOf(event as unknown as MouseEvent) });
      },
    ],
    ['gestureend', () => void (platformPinch = null)],
  ];
  for (const [name, handler, options] of handlers) el.addEventListener(name, handler as EventListener, options);
  scope?.addEventListener('keydown', onWindowKey);
  doc.addEventListener('focusout', onFocusOut);
  const observer = resizeObserver ? new resizeObserver(() => viewer.resized()) : null;
  observer?.observe(el);
  return {
    gestures,
    adoptTouch: (event) => gestures.down(event, true),
    detach() {
      observer?.disconnect();
      gestures.stopMomentum();
      for (const [name, handler, options] of handlers) el.removeEventListener(name, handler as EventListener, options);
      scope?.removeEventListener('keydown', onWindowKey);
      doc.removeEventListener('focusout', onFocusOut);
    },
  };
}
