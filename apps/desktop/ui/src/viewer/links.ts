// The links of the pages in view: the pointer shows a link under it, and a click follows
// it. A link inside the document goes to its destination as the outline's items do,
// with a history entry that Back returns from; an address is asked about first; a link
// to another file or a program is refused with a notice.
import type { Destination } from './layout';

export type LinkAction =
  | { kind: 'goto'; target: Destination }
  | { kind: 'named'; name: string }
  | { kind: 'uri'; uri: string }
  | { kind: 'refused'; what: 'launch' | 'remote' | 'other' };

export interface PageLink {
  // In page units of the upright page, from its top left: left, top, right, bottom.
  readonly rect: readonly [number, number, number, number];
  readonly action: LinkAction;
}

const finite = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value);

// The engine's answer, read leniently: an entry it cannot read is left out.
export function pageLinks(answer: unknown): PageLink[] {
  if (!Array.isArray(answer)) return [];
  const links: PageLink[] = [];
  for (const raw of answer) {
    if (typeof raw !== 'object' || raw === null) continue;
    const entry = raw as Record<string, unknown>;
    const box = entry.rect;
    if (!Array.isArray(box) || box.length !== 4 || !box.every(finite)) continue;
    const [x1, y1, x2, y2] = box as [number, number, number, number];
    const rect = [Math.min(x1, x2), Math.min(y1, y2), Math.max(x1, x2), Math.max(y1, y2)] as const;
    const text = typeof entry.text === 'string' ? entry.text : '';
    const target = entry.target as Destination | undefined;
    let action: LinkAction | null = null;
    if (entry.kind === 'goto' && typeof target === 'object' && target !== null && Number.isInteger(target.page)) action = { kind: 'goto', target };
    else if (entry.kind === 'named' && text !== '') action = { kind: 'named', name: text };
    else if (entry.kind === 'uri' && text !== '') action = { kind: 'uri', uri: text };
    else if (entry.kind === 'launch' || entry.kind === 'remote' || entry.kind === 'other') action = { kind: 'refused', what: entry.kind };
    if (action) links.push({ rect, action });
  }
  return links;
}

// Addresses a reader may be offered to open: web pages and mail. Any other scheme
// ("javascript:", "file:", a program's own) would act inside this program or on the
// machine, not show a page.
const kOpenable = new Set(['http:', 'https:', 'mailto:']);

export function openableAddress(uri: string): string | null {
  try {
    const url = new URL(uri.trim());
    return kOpenable.has(url.protocol) ? url.href : null;
  } catch {
    return null;
  }
}

// The link under a point in page units; the last drawn wins where links overlap.
export function linkAt(links: readonly PageLink[], x: number, y: number): PageLink | null {
  for (let i = links.length - 1; i >= 0; i--) {
    const [left, top, right, bottom] = links[i]!.rect;
    if (x >= left && x <= right && y >= top && y <= bottom) return links[i]!;
  }
  return null;
}

export interface LinkHost {
  readonly element: HTMLElement;
  linksOf(page: number): Promise<PageLink[]>;
  pagePointAt(clientX: number, clientY: number): { page: number; x: number; y: number } | null;
  follow(action: LinkAction): void;
}

// A press that moved this far is a drag (a selection), not a click on a link.
const kClickSlop = 4;

export class PageLinks {
  readonly name = 'annot';
  private readonly links = new Map<number, PageLink[]>();
  private readonly asked = new Set<number>();
  private readonly mounted = new Set<number>();
  private pressed: { x: number; y: number } | null = null;
  private epoch = 0;
  private held = false;

  constructor(private readonly host: LinkHost) {
    const el = host.element;
    el.addEventListener('mousemove', (event) => this.hover(event));
    el.addEventListener('mousedown', (event) => {
      if (event.button === 0) this.pressed = { x: event.clientX, y: event.clientY };
    });
    el.addEventListener('click', (event) => this.clicked(event));
  }

  onMount(page: number): void {
    this.mounted.add(page);
    this.ask(page);
  }

  // Held, the pages mounted ask for their links only once released: the engine does one
  // thing at a time, and the first pages in view are drawn before it reads their links.
  hold(): void {
    this.held = true;
  }

  release(): void {
    if (!this.held) return;
    this.held = false;
    for (const page of this.mounted) this.ask(page);
  }

  private ask(page: number): void {
    if (this.held || this.links.has(page) || this.asked.has(page)) return;
    this.asked.add(page);
    const epoch = this.epoch;
    this.host.linksOf(page).then(
      (links) => {
        if (epoch === this.epoch && this.asked.has(page)) this.links.set(page, links);
      },
      () => this.asked.delete(page),
    );
  }

  onUnmount(page: number): void {
    this.mounted.delete(page);
    this.links.delete(page);
    this.asked.delete(page);
  }

  // A new document, or pages edited: the pages in the page read their links again.
  reset(): void {
    this.epoch++;
    this.links.clear();
    this.asked.clear();
    this.host.element.style.cursor = '';
    for (const page of this.mounted) this.ask(page);
  }

  // The link under a point of the window.
  at(clientX: number, clientY: number): PageLink | null {
    const point = this.host.pagePointAt(clientX, clientY);
    const links = point ? this.links.get(point.page) : undefined;
    return point && links ? linkAt(links, point.x, point.y) : null;
  }

  private hover(event: MouseEvent): void {
    const cursor = event.buttons === 0 && this.at(event.clientX, event.clientY) ? 'pointer' : '';
    if (this.host.element.style.cursor !== cursor) this.host.element.style.cursor = cursor;
  }

  private clicked(event: MouseEvent): void {
    const from = this.pressed;
    this.pressed = null;
    if (event.button !== 0 || event.defaultPrevented || event.detail > 1) return;
    if (from && Math.hypot(event.clientX - from.x, event.clientY - from.y) > kClickSlop) return;
    const link = this.at(event.clientX, event.clientY);
    if (!link) return;
    event.preventDefault();
    this.host.follow(link.action);
  }
}
