// The document's outline as the rail shows it: items with the page they lead to and
// their place on it, and the item the reader is at. Outlines can be nested thousands
// deep, so nothing here recurses.
import type { Destination } from '../viewer/layout';

export interface OutlineAt {
  page: number;
  // From the unrotated page's top, as a fraction of its height.
  y: number;
}

export interface OutlineItem {
  id: string;
  title: string;
  open: boolean;
  children: OutlineItem[];
  target?: Destination;
  // The 1-based number of the target page, as shown beside the title.
  page?: string;
  at?: OutlineAt;
}

export interface Outline {
  items: OutlineItem[];
  targets: Map<string, Destination>;
  // Items whose action moves a page on or back from the one shown, by that many pages.
  steps: Map<string, 1 | -1>;
  pageCount: number;
}

const kSteps: Readonly<Record<string, 1 | -1>> = { NextPage: 1, PrevPage: -1 };

// Where a step from the page shown leads; none past the first or the last page.
export function stepDestination(step: 1 | -1, shown: number, pageCount: number): Destination | null {
  const page = shown + step;
  return page >= 0 && page < pageCount ? { page } : null;
}

const finite = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value);

function targetY(target: Destination, pages: readonly { height: number }[]): number {
  const view = (target.view ?? { kind: 'none' }) as Record<string, unknown> & { kind: string };
  const y = view.kind === 'at' || view.kind === 'fit-width' ? view.y : view.kind === 'fit-rect' ? view.y0 : undefined;
  const height = pages[target.page]?.height;
  if (!finite(y) || !finite(height) || height <= 0) return 0;
  return Math.min(1, Math.max(0, y / height));
}

// Refuses an answer that is not a list of items.
export function outlineItems(raw: unknown, pages: readonly { height: number }[]): Outline {
  if (!Array.isArray(raw)) throw new TypeError('the outline is not a list of items');
  const items: OutlineItem[] = [];
  const targets = new Map<string, Destination>();
  const steps = new Map<string, 1 | -1>();
  const work: [unknown[], OutlineItem[]][] = [[raw, items]];
  for (let next = work.pop(); next; next = work.pop()) {
    const [from, into] = next;
    for (const entry of from) {
      if (typeof entry !== 'object' || entry === null) throw new TypeError('an outline item is not an object');
      const item = entry as Record<string, unknown>;
      const converted: OutlineItem = {
        ...item,
        id: String(item.id),
        title: typeof item.title === 'string' ? item.title : '',
        open: item.open === true,
        children: [],
      };
      delete converted.target;
      const target = item.target as Destination | null | undefined;
      if (target && typeof target === 'object' && Number.isInteger(target.page) && target.page >= 0) {
        converted.target = target;
        converted.page = String(target.page + 1);
        converted.at = { page: target.page, y: targetY(target, pages) };
        targets.set(converted.id, target);
      }
      const step = typeof item.namedAction === 'string' && Object.hasOwn(kSteps, item.namedAction) ? kSteps[item.namedAction] : undefined;
      if (step !== undefined && !converted.target) steps.set(converted.id, step);
      into.push(converted);
      if (Array.isArray(item.children) && item.children.length > 0) work.push([item.children, converted.children]);
    }
  }
  return { items, targets, steps, pageCount: pages.length };
}

// Every item once, parents before their children, in outline order.
export function* walkOutline(items: readonly OutlineItem[]): Generator<OutlineItem> {
  const stack: OutlineItem[] = [...items].reverse();
  for (let item = stack.pop(); item; item = stack.pop()) {
    yield item;
    for (let at = item.children.length - 1; at >= 0; at--) stack.push(item.children[at]!);
  }
}

interface Placed {
  id: string;
  page: number;
  y: number;
}

const sortedPlaces = new WeakMap<readonly OutlineItem[], Placed[]>();

// The items with a place, sorted once per outline by place, then outline order.
function placesOf(items: readonly OutlineItem[]): Placed[] {
  let places = sortedPlaces.get(items);
  if (places) return places;
  places = [];
  for (const item of walkOutline(items)) if (item.at) places.push({ id: item.id, page: item.at.page, y: item.at.y });
  // The sort is stable: of equal places the later item stays last.
  places.sort((a, b) => a.page - b.page || a.y - b.y);
  sortedPlaces.set(items, places);
  return places;
}

// The item with the latest place that is not after the position; of equal places the
// later item in the outline.
export function currentOutlineItem(items: readonly OutlineItem[], position: OutlineAt): string | null {
  const places = placesOf(items);
  let [low, high, found] = [0, places.length - 1, -1];
  while (low <= high) {
    const middle = (low + high) >> 1;
    const place = places[middle]!;
    if (place.page < position.page || (place.page === position.page && place.y <= position.y)) {
      found = middle;
      low = middle + 1;
    } else high = middle - 1;
  }
  return found < 0 ? null : places[found]!.id;
}

// A point given in fractions of the page as displayed, back to the unrotated page's
// vertical fraction.
export function unrotatedY(x: number, y: number, rotation: number): number {
  if (rotation === 90) return 1 - x;
  if (rotation === 180) return 1 - y;
  if (rotation === 270) return x;
  return y;
}

// Each item's parent, for opening the way to the current one.
export function outlineParents(items: readonly OutlineItem[]): Map<string, string> {
  const parents = new Map<string, string>();
  for (const item of walkOutline(items)) for (const child of item.children) parents.set(child.id, item.id);
  return parents;
}

// The outline as a tree can show it: items below `depth` levels are listed, in outline
// order, under their ancestor at the last level shown, so that a hostile outline nested
// thousands deep draws as a long list rather than overflowing the stack.
export function shownOutline(items: readonly OutlineItem[], depth: number): OutlineItem[] {
  const flat = (item: OutlineItem): OutlineItem => ({
    ...item,
    children: [...walkOutline(item.children)].map((descendant) => ({ ...descendant, children: [] })),
  });
  const shown: OutlineItem[] = [];
  const work: [readonly OutlineItem[], OutlineItem[], number][] = [[items, shown, 1]];
  for (let next = work.pop(); next; next = work.pop()) {
    const [from, into, level] = next;
    for (const item of from) {
      if (level >= depth) {
        into.push(flat(item));
        continue;
      }
      const copy = { ...item, children: [] as OutlineItem[] };
      into.push(copy);
      if (item.children.length > 0) work.push([item.children, copy.children, level + 1]);
    }
  }
  return shown;
}
