// The reading commands: what they do while a document is shown in the reading mode, the
// find steps' second keys, and when paging and the history's steps are off.
import { catalogueCommand, kCatalogue } from '../frame/catalogue';
import type { Actions } from '../frame/commands';
import type { Frame } from '../frame/frame';
import type { Layout } from '../frame/layout';
import { textFor } from '../frame/texts';
import { kPageArrangements, type PageArrangement } from '../viewer/layout';
import type { DocumentViewer } from '../viewer/viewer';
import type { FindBarState } from './reading';

const isPageArrangement = (value: unknown): value is PageArrangement => kPageArrangements.includes(value as PageArrangement);

// What every mode of a shown document offers.
export const shownActions = (layout: Layout): Actions => ({
  'view.toggle-sidebar': () => layout.toggleRail(),
  'view.focus-mode': () => layout.setFocusMode(!layout.getState().focusMode),
});

// The reading commands, given while a document is shown in the reading mode.
export function readingActions(viewer: DocumentViewer, findBar: FindBarState, openPrompt: (command: string) => void): Actions {
  // Two pages a row step a row at a time.
  const step = (by: number) => () => {
    const { currentPage, pageLayout } = viewer.getState();
    viewer.goToPage(currentPage + by * (pageLayout === 'two-up' ? 2 : 1));
  };
  return {
    'find.open': () => findBar.open(),
    'find.next': () => viewer.find.next(),
    'find.previous': () => viewer.find.previous(),
    'view.zoom-in': () => viewer.setZoom(viewer.getState().percent * 1.25),
    'view.zoom-out': () => viewer.setZoom(viewer.getState().percent / 1.25),
    'view.actual-size': () => viewer.setZoom('actual-size'),
    'view.fit-width': () => viewer.setZoom('fit-width'),
    'view.fit-page': () => viewer.setZoom('fit-page'),
    'view.rotate-display': () => viewer.rotate(90),
    'view.page-layout': (value) => {
      if (isPageArrangement(value)) viewer.setPageLayout(value);
    },
    'nav.next-page': step(1),
    'nav.previous-page': step(-1),
    'nav.first-page': () => viewer.goToPage(0),
    'nav.last-page': () => viewer.goToPage(viewer.getState().pageCount - 1),
    // From a menu or a key, without a page: the prompt asks for one.
    'nav.go-to-page': (page) => (typeof page === 'number' ? viewer.jumpToPage(page) : openPrompt('nav.go-to-page')),
    'nav.back': () => viewer.history.back(),
    'nav.forward': () => viewer.history.forward(),
  };
}

// The steps through matches take the menu's key and the other common one, and work
// from the find field too.
export function registerFindSteps(frame: Frame): void {
  const extra: Readonly<Record<string, string>> = { 'find.next': 'Mod+G', 'find.previous': 'Mod+Shift+G' };
  for (const entry of kCatalogue) {
    const second = extra[entry.id];
    if (!second) continue;
    const keys = [entry.other, second].filter((key): key is string => key !== undefined);
    frame.registry.register({ ...catalogueCommand(entry), shortcuts: keys.map((other) => ({ other, scope: 'global', fields: true })) });
  }
}

// Paging and the history's steps are off where they would go nowhere; the menus read
// that, so a move of the page or the history tells the registry.
export function registerPagingStates(frame: Frame, viewer: DocumentViewer): void {
  const page = () => viewer.getState();
  const history = () => viewer.history.getState();
  const off = (reason: string) => (possible: boolean) => (possible ? true : reason);
  const onLast = off(textFor('viewer.onLastPage'));
  const onFirst = off(textFor('viewer.onFirstPage'));
  const enabled: Readonly<Record<string, () => true | string>> = {
    'nav.next-page': () => onLast(page().currentPage < page().pageCount - 1),
    'nav.last-page': () => onLast(page().currentPage < page().pageCount - 1),
    'nav.previous-page': () => onFirst(page().currentPage > 0),
    'nav.first-page': () => onFirst(page().currentPage > 0),
    'nav.back': () => off(textFor('viewer.noBack'))(history().back.length > 0),
    'nav.forward': () => off(textFor('viewer.noForward'))(history().forward.length > 0),
  };
  for (const entry of kCatalogue) {
    const rule = enabled[entry.id];
    if (rule) frame.registry.register({ ...catalogueCommand(entry), enabled: rule });
  }
  let seen = '';
  viewer.subscribe(({ currentPage, pageCount }) => {
    const now = `${currentPage}/${pageCount}`;
    if (now === seen) return;
    seen = now;
    frame.registry.refresh();
  });
  viewer.history.subscribe(() => frame.registry.refresh());
}
