// The layers over the pages that follow the pointer: the links and the text selection,
// with the commands and the copy that go with them.
import type { AppContext } from '../context';
import type { Frame } from '../frame/frame';
import { isTextField } from '../frame/shortcuts';
import { textFor } from '../frame/texts';
import { store } from '../state/store';
import type { Destination } from '../viewer/layout';
import { openableAddress, PageLinks, pageLinks, type LinkAction } from '../viewer/links';
import { selectableText, TextSelection, unrotated } from '../viewer/selection';
import type { DocumentViewer } from '../viewer/viewer';
import { LinkQuestion } from './LinkQuestion';
import { whenDrawn } from './reading';

// Where a page point under the pointer is, in page units of the upright page.
function pagePoint(viewer: DocumentViewer, x: number, y: number): { page: number; x: number; y: number } | null {
  const point = viewer.pointAt(x, y);
  const geometry = point ? viewer.layerGeometry(point.page) : null;
  if (!point || !geometry) return null;
  const [ux, uy] = unrotated(point.x, point.y, geometry.rotation);
  return { page: point.page, x: ux * geometry.width, y: uy * geometry.height };
}

// The pages' links: followed inside the document with a history entry, asked about
// before an address opens in the system's browser, refused for other files and programs.
export function installLinks(frame: Frame, viewer: DocumentViewer, engine: AppContext['engine'], scope: Window): void {
  const asked = store<string | null>(null);
  const go = (target: Destination) => viewer.jumpToDestination(target);
  const follow = (action: LinkAction) => {
    if (action.kind === 'goto') return go(action.target);
    if (action.kind === 'uri') {
      const address = openableAddress(action.uri);
      return address === null ? void frame.toast(textFor('link.refused.other')) : asked.set(address);
    }
    if (action.kind === 'refused') return void frame.toast(textFor(`link.refused.${action.what}`));
    void engine.namedDestination(action.name).then(
      (target) => (target && typeof target === 'object' ? go(target as Destination) : frame.toast(textFor('link.unknown'))),
      () => frame.toast(textFor('link.unknown')),
    );
  };
  const links = new PageLinks({
    element: viewer.element,
    linksOf: async (page) => pageLinks(await engine.pageLinks(page)),
    pagePointAt: (x, y) => pagePoint(viewer, x, y),
    follow,
  });
  viewer.addLayer(links);
  viewer.on('invalidate', () => links.reset());
  // A document shown asks for its pages' links once its pages in view are drawn: the
  // links of a manual's page read its whole table of named destinations, which would
  // otherwise stand in the engine's way before the first tiles.
  const drawn = whenDrawn(viewer, scope);
  let shown: number | null = null;
  let showing = 0;
  frame.reader.subscribe(() => {
    if (viewer.documentId !== shown) {
      shown = viewer.documentId;
      const mine = ++showing;
      links.hold();
      links.reset();
      drawn(() => {
        if (mine === showing) links.release();
      });
    }
  });
  // The web view hands an address it may not show to the system's browser, and only
  // web and mail addresses at that.
  frame.addDialogs(<LinkQuestion asked={asked} open={(uri) => void (scope.location.href = uri)} />);
}

// Selecting the pages' text and copying it: the layer over the pages, Copy and Select
// all as commands (their keys, the page's menu), and the Edit menu's Copy, which the web
// view runs as its own copy.
export function installSelection(frame: Frame, viewer: DocumentViewer, engine: AppContext['engine'], scope: Window): TextSelection {
  const selection = new TextSelection({
    element: viewer.element,
    textOf: async (page) => {
      const { text, searchable } = await engine.pageText(page);
      return selectableText(text, searchable);
    },
    geometry: (page) => viewer.layerGeometry(page),
    pagePointAt: (x, y) => pagePoint(viewer, x, y),
  });
  viewer.addLayer(selection);
  viewer.on('invalidate', () => selection.reset());
  // The page being read has its text ready once it is drawn: the engine answers a page's
  // text in tens of milliseconds, which a selection would otherwise wait for.
  viewer.on('visibledrawn', () => {
    if (frame.reader.getState().phase === 'open') selection.prefetch(viewer.getState().currentPage);
  });
  let shown: number | null = null;
  frame.reader.subscribe(() => {
    if (viewer.documentId !== shown) {
      shown = viewer.documentId;
      selection.reset();
    }
  });
  const reading = () => frame.reader.getState().phase === 'open' || textFor('viewer.noDocument');
  frame.registry.register({
    id: 'text.copy',
    title: textFor('command.text.copy'),
    group: 'Edit',
    shortcuts: [{ other: 'Mod+C', scope: 'global' }],
    enabled: () => (selection.text() !== '' ? true : textFor('text.nothingSelected')),
    run: () =>
      frame.platform.copyText(selection.text()).then((copied) => {
        if (!copied.ok) frame.toast(copied.reason);
      }),
  });
  frame.registry.register({
    id: 'text.select-all',
    title: textFor('command.text.select-all'),
    group: 'Edit',
    shortcuts: [{ other: 'Mod+A', scope: 'global' }],
    enabled: reading,
    run: () => selection.selectPage(viewer.getState().currentPage),
  });
  selection.subscribe(() => frame.registry.refresh());
  frame.reader.subscribe(() => frame.registry.refresh());
  // The Edit menu's Copy: the web view asks the page first whether it copies, then lets it.
  const ours = () => selection.text() !== '' && !isTextField(scope.document.activeElement);
  scope.document.addEventListener('beforecopy', (event) => {
    if (ours()) event.preventDefault();
  });
  scope.document.addEventListener('copy', (event) => {
    if (!ours() || !event.clipboardData) return;
    event.clipboardData.setData('text/plain', selection.text());
    event.preventDefault();
  });
  return selection;
}
