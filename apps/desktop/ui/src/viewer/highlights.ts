// Find's marks over each mounted page: fills, blended into the page, and frames over
// them. Both are drawn in page units and carried onto the laid-out page by the one
// transform every page layer shares.
import type { Layer } from './layers';

// A page's size in page units, its laid-out size in pixels and the view's rotation.
export interface LayerGeometry {
  width: number;
  height: number;
  laidWidth: number;
  laidHeight: number;
  rotation: number;
}

export function layerTransform({ width, height, laidWidth, laidHeight, rotation }: LayerGeometry): string {
  const turned = rotation === 90 || rotation === 270;
  const scale = laidWidth / (turned ? height : width);
  const [x, y] = rotation === 90 ? [laidWidth, 0] : rotation === 180 ? [laidWidth, laidHeight] : rotation === 270 ? [0, laidHeight] : [0, 0];
  return `translate(${x}px, ${y}px) rotate(${rotation}deg) scale(${scale})`;
}

// Beyond this many matches on one page only the current one is added: a page of a
// hundred thousand one-letter matches would otherwise stall the window.
export const kDrawnMatchesPerPage = 2000;

export interface MatchSource {
  matchesOn(page: number): { matches: readonly (readonly number[])[]; current: number | null };
}

interface Marks {
  fills: HTMLDivElement;
  frames: HTMLDivElement;
}

const box = (quad: readonly number[], at: number) => {
  const xs = [quad[at]!, quad[at + 2]!, quad[at + 4]!, quad[at + 6]!];
  const ys = [quad[at + 1]!, quad[at + 3]!, quad[at + 5]!, quad[at + 7]!];
  const [left, top] = [Math.min(...xs), Math.min(...ys)];
  return { left, top, width: Math.max(...xs) - left, height: Math.max(...ys) - top };
};

export class HighlightLayer implements Layer {
  readonly name = 'highlight';
  private readonly marks = new Map<number, Marks>();

  constructor(
    private readonly source: MatchSource,
    private readonly geometry: (page: number) => LayerGeometry | null,
  ) {}

  onMount(page: number, slot: HTMLElement): void {
    const doc = slot.ownerDocument;
    const layer = (className: string, blend: boolean) => {
      const element = doc.createElement('div');
      element.className = className;
      Object.assign(element.style, { position: 'absolute', left: '0', top: '0', pointerEvents: 'none', transformOrigin: '0 0' });
      if (blend) element.style.mixBlendMode = 'var(--osmira-find-blend, multiply)';
      slot.append(element);
      return element;
    };
    const marks = { fills: layer('osmira-highlight-layer', true), frames: layer('osmira-highlight-frames', false) };
    this.marks.set(page, marks);
    this.place(page);
    this.draw(page);
  }

  onUnmount(page: number): void {
    const marks = this.marks.get(page);
    marks?.fills.remove();
    marks?.frames.remove();
    this.marks.delete(page);
  }

  onZoom(page: number): void {
    this.place(page);
  }

  // A change of scale or rotation: every mounted page follows.
  relayout(): void {
    for (const page of this.marks.keys()) this.place(page);
  }

  // Draws the given pages' matches again, or every mounted page's.
  refresh(pages?: readonly number[]): void {
    for (const page of pages ?? [...this.marks.keys()]) if (this.marks.has(page)) this.draw(page);
  }

  private place(page: number): void {
    const marks = this.marks.get(page);
    const geometry = this.geometry(page);
    if (!marks || !geometry) return;
    for (const element of [marks.fills, marks.frames]) {
      Object.assign(element.style, { width: `${geometry.width}px`, height: `${geometry.height}px`, transform: layerTransform(geometry) });
    }
  }

  private draw(page: number): void {
    const marks = this.marks.get(page);
    if (!marks) return;
    const { matches, current } = this.source.matchesOn(page);
    const doc = marks.fills.ownerDocument;
    const fills = doc.createDocumentFragment();
    const frames = doc.createDocumentFragment();
    const add = (quads: readonly number[], isCurrent: boolean) => {
      for (let at = 0; at + 8 <= quads.length; at += 8) {
        const { left, top, width, height } = box(quads, at);
        const place = { position: 'absolute', boxSizing: 'border-box', left: `${left}px`, top: `${top}px`, width: `${width}px`, height: `${height}px` };
        const fill = doc.createElement('div');
        fill.className = isCurrent ? 'osmira-find-match osmira-find-current' : 'osmira-find-match';
        Object.assign(fill.style, place, {
          background: isCurrent ? 'var(--osmira-find-current, rgba(237, 191, 106, 0.6))' : 'var(--osmira-find-match, rgba(246, 227, 188, 0.6))',
        });
        const frame = doc.createElement('div');
        frame.className = 'osmira-find-frame';
        Object.assign(frame.style, place);
        if (isCurrent) frame.style.outline = '2px solid var(--osmira-find-current-outline, #8a5300)';
        else frame.style.borderBottom = '1px solid var(--osmira-find-match-edge, #8a5300)';
        fills.append(fill);
        frames.append(frame);
      }
    };
    const drawn = Math.min(matches.length, kDrawnMatchesPerPage);
    for (let index = 0; index < drawn; index++) add(matches[index]!, index === current);
    if (current !== null && current >= drawn && matches[current]) add(matches[current], true);
    marks.fills.replaceChildren(fills);
    marks.frames.replaceChildren(frames);
  }
}
