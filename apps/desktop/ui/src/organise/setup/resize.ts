// Resizing the target pages: the paper sizes, what the dialog opens with, and the
// operations, one for upright pages and one, sides swapped, for those turned a quarter.
import type { EditOperation } from '../../edits/session';
import type { OrganisePage } from '../pages';

export type Paper = 'a4' | 'letter' | 'legal' | 'a5' | 'tabloid' | 'a3';

// Points, the shorter side first.
export const kPapers: Readonly<Record<Paper, readonly [number, number]>> = {
  letter: [612, 792],
  legal: [612, 1008],
  tabloid: [792, 1224],
  a3: [841.89, 1190.55],
  a4: [595.28, 841.89],
  a5: [419.53, 595.28],
};

// The sizes the dialog offers, in its order.
export const kOffered: readonly (Paper | 'custom')[] = ['a4', 'letter', 'legal', 'a5', 'custom'];

const kTolerance = 2;

// The paper a page is, when its shorter and longer sides are each within 2 points of one.
export function paperOf(width: number, height: number): Paper | null {
  const [short, long] = width <= height ? [width, height] : [height, width];
  const found = (Object.keys(kPapers) as Paper[]).find((paper) => {
    const [a, b] = kPapers[paper];
    return Math.abs(short - a) <= kTolerance && Math.abs(long - b) <= kTolerance;
  });
  return found ?? null;
}

export type Anchor = 'topLeft' | 'top' | 'topRight' | 'left' | 'center' | 'right' | 'bottomLeft' | 'bottom' | 'bottomRight';
export const kAnchors: readonly Anchor[] = ['topLeft', 'top', 'topRight', 'left', 'center', 'right', 'bottomLeft', 'bottom', 'bottomRight'];

export interface ResizeChoice {
  readonly paper: Paper | 'custom';
  readonly landscape: boolean;
  readonly scale: boolean;
  readonly anchor: Anchor;
}

// Letter for a first page of A4, else A4, turned as the first page is.
export function openingChoice(first: OrganisePage | undefined): ResizeChoice {
  const a4 = first !== undefined && paperOf(first.width, first.height) === 'a4';
  return { paper: a4 ? 'letter' : 'a4', landscape: first !== undefined && first.width > first.height, scale: true, anchor: 'center' };
}

// The new size as the pages show it, width by height.
export function newSize(choice: ResizeChoice, custom: { width: number; height: number } | null): { width: number; height: number } | null {
  if (choice.paper === 'custom') return custom && custom.width > 0 && custom.height > 0 ? custom : null;
  const [short, long] = kPapers[choice.paper];
  return choice.landscape ? { width: long, height: short } : { width: short, height: long };
}

export function resizeOps(pages: readonly OrganisePage[], size: { width: number; height: number }, choice: ResizeChoice): EditOperation[] {
  const mode = choice.scale ? 'scale' : { extend: { anchor: choice.anchor } };
  const upright = pages.filter((page) => page.rotation % 180 === 0).map((page) => page.id);
  const turned = pages.filter((page) => page.rotation % 180 !== 0).map((page) => page.id);
  const ops: EditOperation[] = [];
  if (upright.length > 0) ops.push({ op: 'resizePages', args: { pages: upright, size: { width: size.width, height: size.height }, mode } });
  if (turned.length > 0) ops.push({ op: 'resizePages', args: { pages: turned, size: { width: size.height, height: size.width }, mode } });
  return ops;
}
