// How a file asks to be opened, as the Initial view dialog edits it: read from the
// engine's answer, checked, and turned into the one setInitialView that sends only what
// the user changed.
import type { EditOperation } from '../edits/session';
import type { Zoom as ViewerZoom } from '../viewer/layout';
import { propText } from './texts';

export type OpenZoom = 'default' | 'fitPage' | 'fitWidth' | number;
export const kLayouts = ['unset', 'singlePage', 'oneColumn', 'twoPageLeft', 'twoColumnLeft', 'twoPageRight', 'twoColumnRight'] as const;
export const kModes = ['unset', 'outlines', 'none', 'thumbnails', 'attachments', 'optionalContent', 'fullScreen'] as const;
export type Layout = (typeof kLayouts)[number];
export type Mode = (typeof kModes)[number];

export interface WindowFlags {
  displayDocTitle: boolean;
  fitWindow: boolean;
  hideControls: boolean;
}

export interface ViewForm {
  // The page's number as typed; empty for the first page.
  page: string;
  zoom: OpenZoom;
  layout: Layout;
  mode: Mode;
  window: WindowFlags;
}

export interface ReadInitialView {
  form: ViewForm;
  // The action the file runs when it opens, when it runs one: its type, or "" unnamed.
  action: string | null;
}

type Loose = Record<string, unknown>;
const objectOf = (value: unknown): Loose => (typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Loose) : {});

function zoomOfView(view: Loose): OpenZoom {
  if (view.kind === 'fit') return 'fitPage';
  if (view.kind === 'fit-width') return 'fitWidth';
  const zoom = view.zoom;
  return view.kind === 'at' && typeof zoom === 'number' && zoom > 0 ? Math.max(1, Math.round(zoom * 100)) : 'default';
}

export function readInitialView(answer: unknown, pageCount: number): ReadInitialView {
  const whole = objectOf(answer);
  const open = objectOf(whole.open);
  const preferences = objectOf(whole.preferences);
  let page = '';
  let zoom: OpenZoom = 'default';
  let action: string | null = null;
  if (open.kind === 'page') {
    const target = objectOf(open.target);
    const index = target.page;
    if (typeof index === 'number' && Number.isInteger(index) && index >= 0 && index < pageCount && index > 0) page = String(index + 1);
    zoom = zoomOfView(objectOf(target.view));
  } else if (open.kind === 'action') {
    action = typeof open.action === 'string' ? open.action : '';
  }
  const layout = kLayouts.find((known) => known !== 'unset' && known === whole.pageLayout) ?? 'unset';
  const mode = kModes.find((known) => known !== 'unset' && known === whole.pageMode) ?? 'unset';
  const on = (key: string) => preferences[key] === true;
  return {
    form: {
      page,
      zoom,
      layout,
      mode,
      window: {
        displayDocTitle: on('displayDocTitle'),
        fitWindow: on('fitWindow'),
        hideControls: on('hideToolbar') && on('hideMenubar') && on('hideWindowUi'),
      },
    },
    action,
  };
}

// A page number typed: empty, or a whole number from 1 to the count.
export function pageError(text: string, pages: number): string | null {
  const trimmed = text.trim();
  if (trimmed === '') return null;
  const value = /^[0-9]+$/.test(trimmed) ? Number(trimmed) : Number.NaN;
  return Number.isSafeInteger(value) && value >= 1 && value <= pages ? null : propText('view.page.refused', { pages });
}

export const kZoomPercents = [50, 75, 100, 125, 150, 200] as const;

// The zoom choices, with the file's own percentage when it is another.
export function zoomChoices(own: OpenZoom): OpenZoom[] {
  const choices: OpenZoom[] = ['fitWidth', 'default', 'fitPage', ...kZoomPercents];
  if (typeof own === 'number' && !choices.includes(own)) {
    choices.push(own);
    const percents = choices.filter((c): c is number => typeof c === 'number').sort((a, b) => a - b);
    return ['fitWidth', 'default', 'fitPage', ...percents];
  }
  return choices;
}

export function zoomLabel(zoom: OpenZoom): string {
  return typeof zoom === 'number' ? propText('zoom.percent', { percent: zoom }) : propText(`zoom.${zoom}`);
}

// The viewer's view as an opening view: fit width and fit page by name, else its
// rounded percentage.
export function zoomOfViewer(zoom: ViewerZoom, percent: number): OpenZoom {
  if (zoom === 'fit-width') return 'fitWidth';
  if (zoom === 'fit-page') return 'fitPage';
  return Math.min(6400, Math.max(1, Math.round(percent)));
}

export function viewChanged(form: ViewForm, initial: ViewForm): boolean {
  return JSON.stringify(form) !== JSON.stringify(initial);
}

// The one operation: open null for the first page at the default zoom, else the page
// and zoom, and only when one of them changed and no action opens the file; layout,
// mode and each window flag when changed.
export function initialViewOperation(form: ViewForm, initial: ViewForm, read: ReadInitialView, pageIds: readonly string[]): EditOperation | null {
  const args: Record<string, unknown> = {};
  if (read.action === null && (form.page.trim() !== initial.page.trim() || form.zoom !== initial.zoom)) {
    const typed = form.page.trim();
    if (typed === '' && form.zoom === 'default') args.open = null;
    else {
      const id = pageIds[typed === '' ? 0 : Number(typed) - 1];
      if (id === undefined) return null;
      args.open = { page: id, zoom: form.zoom };
    }
  }
  if (form.layout !== initial.layout) args.pageLayout = form.layout === 'unset' ? null : form.layout;
  if (form.mode !== initial.mode) args.pageMode = form.mode === 'unset' ? null : form.mode;
  const preferences: Record<string, boolean> = {};
  if (form.window.displayDocTitle !== initial.window.displayDocTitle) preferences.displayDocTitle = form.window.displayDocTitle;
  if (form.window.fitWindow !== initial.window.fitWindow) preferences.fitWindow = form.window.fitWindow;
  if (form.window.hideControls !== initial.window.hideControls) {
    for (const key of ['hideToolbar', 'hideMenubar', 'hideWindowUi']) preferences[key] = form.window.hideControls;
  }
  if (Object.keys(preferences).length > 0) args.preferences = preferences;
  return Object.keys(args).length > 0 ? { op: 'setInitialView', args } : null;
}
