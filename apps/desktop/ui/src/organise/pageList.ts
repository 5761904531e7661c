// The arithmetic of a page order: naming a set of pages briefly, where a moved block of
// pages lands, and how a selection steps through the grid.

// Labels of pages in order, consecutive runs joined with an en dash ("1–3, 5"). A run is
// consecutive by position, so labels that are not numbers run as well ("i–iv").
export function compactPages(positions: readonly number[], labelOf: (position: number) => string): string {
  const sorted = [...new Set(positions)].sort((a, b) => a - b);
  const runs: string[] = [];
  for (let at = 0; at < sorted.length; ) {
    let end = at;
    while (end + 1 < sorted.length && sorted[end + 1] === sorted[end]! + 1) end++;
    const first = labelOf(sorted[at]!);
    runs.push(end === at ? first : `${first}–${labelOf(sorted[end]!)}`);
    at = end + 1;
  }
  return runs.join(', ');
}

export interface PlannedMove {
  // The whole order after the move.
  readonly order: readonly string[];
  // Where the block goes, told against the pages that stay.
  readonly to: 'start' | { readonly after: string };
}

// The moved pages are taken out in page order and put back as one block before the page
// at `target` among those that remain (their count puts it last). None when nothing
// would change.
export function planMove(order: readonly string[], moved: ReadonlySet<string>, target: number): PlannedMove | null {
  const block = order.filter((id) => moved.has(id));
  if (block.length === 0) return null;
  const rest = order.filter((id) => !moved.has(id));
  const at = Math.min(Math.max(0, Math.trunc(target)), rest.length);
  const next = [...rest.slice(0, at), ...block, ...rest.slice(at)];
  if (next.every((id, i) => id === order[i])) return null;
  return { order: next, to: at === 0 ? 'start' : { after: rest[at - 1]! } };
}

// The target among the remaining pages of a drop before or after the page at `position`.
// A drop on a moved page itself lands where that page's block already is.
export function dropTarget(order: readonly string[], moved: ReadonlySet<string>, position: number, side: 'before' | 'after'): number {
  let remaining = 0;
  for (let i = 0; i < position && i < order.length; i++) if (!moved.has(order[i]!)) remaining++;
  const onMoved = moved.has(order[position] ?? '');
  return side === 'after' && !onMoved ? remaining + 1 : remaining;
}

// Where a selection stepped by `by` places lands: before the page at min(selected) + by
// going back, before the one at max(selected) + 1 + by going on, clamped to the order.
// Answers the target among the remaining pages.
export function steppedTarget(order: readonly string[], moved: ReadonlySet<string>, by: number): number | null {
  const positions = order.flatMap((id, i) => (moved.has(id) ? [i] : []));
  if (positions.length === 0 || by === 0) return null;
  const place = by < 0 ? Math.max(0, positions[0]! + by) : Math.min(order.length, positions.at(-1)! + 1 + by);
  return order.slice(0, place).filter((id) => !moved.has(id)).length;
}

// The number of tiles of the first row: those sharing the first tile's top edge.
export function rowLength(tops: readonly number[]): number {
  if (tops.length === 0) return 1;
  let n = 1;
  while (n < tops.length && tops[n] === tops[0]) n++;
  return n;
}
