// What cropping and turning the target pages would do, before anything is sent.
import type { EditOperation } from '../../edits/session';
import type { OrganisePage } from '../pages';
import { parseLength, shownLength, toPoints, type Unit } from './units';

// Pages count as one size within 2 points on each side.
const kSameSize = 2;

export const sameSize = (a: OrganisePage, b: OrganisePage) => Math.abs(a.width - b.width) <= kSameSize && Math.abs(a.height - b.height) <= kSameSize;

export interface Margins {
  readonly top: number;
  readonly right: number;
  readonly bottom: number;
  readonly left: number;
}

export type Edge = keyof Margins;
export const kEdges: readonly Edge[] = ['top', 'bottom', 'left', 'right'];

export type CropCheck =
  | { readonly kind: 'typo'; readonly edges: readonly Edge[] }
  | { readonly kind: 'none-visible' }
  | { readonly kind: 'ok'; readonly margins: Margins; readonly line: 'area' | 'differ'; readonly area?: string; readonly page?: string };

// The typed margins against the target pages: a field that is not a number, a crop that
// leaves some page nothing to show, or the margins in points and what they leave.
export function checkCrop(typed: Readonly<Record<Edge, string>>, unit: Unit, pages: readonly OrganisePage[]): CropCheck {
  const values = Object.fromEntries(kEdges.map((edge) => [edge, parseLength(typed[edge])])) as Record<Edge, number | null>;
  const typos = kEdges.filter((edge) => values[edge] === null);
  if (typos.length > 0) return { kind: 'typo', edges: typos };
  const margins = Object.fromEntries(kEdges.map((edge) => [edge, toPoints(values[edge]!, unit)])) as unknown as Margins;
  const left = (page: OrganisePage) => ({ width: page.width - margins.left - margins.right, height: page.height - margins.top - margins.bottom });
  if (pages.length === 0 || pages.some((page) => left(page).width <= 0 || left(page).height <= 0)) return { kind: 'none-visible' };
  const first = pages[0]!;
  if (pages.some((page) => !sameSize(page, first))) return { kind: 'ok', margins, line: 'differ' };
  const size = (width: number, height: number) => `${shownLength(width, unit)} × ${shownLength(height, unit)} ${unit}`;
  const visible = left(first);
  return { kind: 'ok', margins, line: 'area', area: size(visible.width, visible.height), page: size(first.width, first.height) };
}

export const cropOps = (pages: readonly OrganisePage[], margins: Margins): EditOperation[] => [
  { op: 'cropPages', args: { pages: pages.map((page) => page.id), margins: { top: margins.top, right: margins.right, bottom: margins.bottom, left: margins.left } } },
];

// The pages that are not yet of the orientation: higher than wide for landscape, wider
// than high for portrait.
export function toTurn(pages: readonly OrganisePage[], orientation: 'landscape' | 'portrait'): OrganisePage[] {
  return pages.filter((page) => (orientation === 'landscape' ? page.height > page.width : page.width > page.height));
}
