// Organise mode in the window: the mode beside reading, its grid and toolbar, its page
// commands (answered only while it is current) and the two rotate commands' actions.
// The pages are read again after every edit while the mode is shown.
import { catalogueCommand, kCatalogue } from '../frame/catalogue';
import type { CommandDescriptor, Home } from '../frame/commands';
import type { Frame } from '../frame/frame';
import { textFor } from '../frame/texts';
import { forbiddenText } from '../edits/commands';
import type { EditOperation } from '../edits/session';
import type { SaveFlows } from '../saving/flows';
import { pageHost, type Host } from '../viewer/host';
import type { DocumentViewer } from '../viewer/viewer';
import type { DesktopEngineClient } from '../wire/engine';
import { toEngineError } from '../wire/errors';
import { OrganiseController } from './controller';
import { PageGrid } from './grid';
import { OrganiseDialogs } from './dialogs';
import { kInsertAfter, kInsertBefore, menuEntries, OrganiseToolbar, OrganiseView, SelectedPages, TileMenu, type MenuPlace } from './OrganiseView';
import { store } from '../state/store';
import { windowClass } from '../reader/LeftRail';
import { orient } from './setup/orientation';
import { unitFor } from './setup/units';
import { organisePages, type OrganisePages } from './pages';
import { DocumentsController } from './documents/controller';
import { FromFileDialog } from './documents/FromFileDialog';
import { MergeDialog } from './documents/MergeDialog';
import { SplitDialog } from './documents/SplitDialog';
import { sourcesOf } from './documents/sources';
import { FolderClient } from '../wire/folders';
import type { Shell } from '../shell';
import './organise.css';

export interface Organise {
  readonly controller: OrganiseController;
  readonly pages: OrganisePages;
  readonly grid: PageGrid;
}

export interface OrganiseParts {
  shell: Shell;
  frame: Frame;
  viewer: DocumentViewer;
  engine: DesktopEngineClient;
  flows: SaveFlows;
  scope: Window;
  host?: Host;
}

const kHome: readonly Home[] = ['organise-toolbar', 'context-menu'];

export function installOrganise({ shell, frame, viewer, engine, flows, scope, host = pageHost(scope) }: OrganiseParts): Organise {
  const failed = (error: unknown) => void frame.toast(toEngineError(error).message);
  const pages = organisePages({ pages: () => engine.current?.pages ?? null, labelRanges: () => engine.labelRanges() });
  const controller = new OrganiseController({
    pages,
    edits: {
      forbids: (ops) => viewer.edits.forbids(ops),
      apply: (ops, label) =>
        viewer.edits.apply(ops, label).then(
          (result) => result !== null,
          (error: unknown) => (failed(error), false),
        ),
      undo: () => viewer.edits.undo().catch(failed),
    },
    wouldViolate: (ops) => engine.wouldViolate(ops),
    toast: (options) => frame.toasts.add(options),
    forbiddenText,
    copies: flows.copies,
  });
  const mac = scope.navigator?.platform?.startsWith('Mac') ?? false;
  const menuPlace = store<MenuPlace>(null);
  const grid = new PageGrid(pages, {
    client: engine,
    controller,
    host,
    name: textFor('organise.grid'),
    tileName: (page) => textFor('organise.tile', { page: page.label }),
    open: (position) => {
      frame.modes.switchTo('reading');
      viewer.jumpToPage(position);
    },
    menu: (position, x, y) => {
      const id = pages.get()[position]?.id;
      if (id !== undefined) menuPlace.set({ x, y, page: id });
    },
    mac,
  });
  const shown = () => frame.modes.getState().current === 'organise';
  const sources = sourcesOf(engine);
  const documents = sources
    ? new DocumentsController({
        sources,
        folders: new FolderClient(shell),
        target: () => engine.current?.doc ?? null,
        name: () => engine.current?.name ?? '',
        pageIds: () => pages.get().map((page) => page.id),
        planSave: () => engine.planSave(),
        edit: (request) => controller.edit(request),
        say: (message, action) => controller.say(message, action),
        renderSource: (source, request, options) => engine.renderSource(source, request, options),
      })
    : null;
  const run = (id: string) => void frame.registry.run(id, undefined, 'button').catch((error: unknown) => void frame.toast(toEngineError(error).message));

  frame.modes.register({
    id: 'organise',
    title: textFor('mode.organise.title'),
    label: textFor('mode.organise.label'),
    icon: 'pages',
    toolbar: () => <OrganiseToolbar controller={controller} pages={pages} registry={frame.registry} run={run} />,
    view: () => <OrganiseView controller={controller} grid={grid} copyTitle={flows.copies.copyTitle} />,
    leave: () => {
      controller.reset();
      documents?.close();
      grid.clear();
    },
  });

  // Availability of every page command, in this order: a blocked document, then a
  // forbidden category, then available.
  const availability = (ops: readonly EditOperation[]) => () => {
    const state = viewer.edits.getState();
    if (frame.reader.getState().phase !== 'open' || state.blocked === 'no-document') return textFor('edit.noDocument');
    if (state.blocked === 'diverged') return textFor('edit.diverged');
    const forbidden = ops.length > 0 ? viewer.edits.forbids(ops) : null;
    return forbidden ? forbiddenText(forbidden) : true;
  };
  const command = (id: string, own: Partial<CommandDescriptor>): CommandDescriptor => {
    const known = kCatalogue.find((entry) => entry.id === id);
    return { ...(known ? catalogueCommand(known) : { id, title: textFor(`command.${id}`), group: 'Pages' }), delegated: true, home: kHome, ...own };
  };
  frame.registry.register(command('pages.delete', { icon: 'delete', enabled: availability([{ op: 'deletePages' }]) }));
  frame.registry.register(command('pages.select-all', { enabled: availability([]) }));
  frame.registry.register(command('pages.insert-blank', { icon: 'insert-page', enabled: availability([{ op: 'insertBlankPages' }]) }));
  frame.registry.register(command('pages.duplicate', { icon: 'copy', enabled: availability([{ op: 'duplicatePages' }]) }));
  frame.registry.register(command('pages.reverse', { enabled: availability([{ op: 'reversePages' }]) }));
  frame.registry.register(command('pages.move-to', { icon: 'move-to-page', enabled: availability([{ op: 'movePages' }]) }));
  frame.registry.register(command('pages.crop', { icon: 'crop', enabled: availability([{ op: 'cropPages' }]) }));
  frame.registry.register(command('pages.edit-labels', { icon: 'tag', enabled: availability([{ op: 'setPageLabels' }]) }));
  frame.registry.register(command('pages.edit-boxes', { enabled: availability([{ op: 'setPageBoxes' }]) }));
  frame.registry.register(command('pages.resize', { icon: 'resize', enabled: availability([{ op: 'resizePages' }]) }));
  frame.registry.register(command('pages.make-landscape', { enabled: availability([{ op: 'setOrientation' }]) }));
  frame.registry.register(command('pages.make-portrait', { enabled: availability([{ op: 'setOrientation' }]) }));
  if (documents) {
    frame.registry.register(command('pages.insert-from-file', { title: 'Insert pages from a file…', icon: 'insert-page', enabled: availability([{ op: 'insertPagesFrom' }]) }));
    frame.registry.register(command('pages.replace', { title: 'Replace pages…', enabled: availability([{ op: 'replacePages' }]) }));
    frame.registry.register(command('pages.extract', { title: 'Extract pages…', enabled: availability([]) }));
    frame.registry.register(command('document.merge', { title: 'Merge documents…', enabled: availability([]) }));
    frame.registry.register(command('document.merge-add-files', { title: 'Add files to merge…', icon: 'file', enabled: availability([]) }));
    frame.registry.register(command('document.split', { title: 'Split document…', enabled: availability([]) }));
  }
  frame.registry.provideActions(
    {
      'pages.delete': () => controller.delete(),
      'pages.select-all': () => controller.selectAll(),
      'pages.insert-blank': () => controller.open('blank'),
      'pages.duplicate': () => controller.duplicate(),
      'pages.reverse': () => controller.reverse(),
      'pages.move-to': () => controller.open('move'),
      'pages.crop': () => controller.open('crop'),
      'pages.resize': () => controller.open('resize'),
      'pages.edit-labels': () => controller.open('labels'),
      'pages.edit-boxes': () => controller.open('boxes'),
      'pages.make-landscape': () => orient(controller, pages.get(), 'landscape'),
      'pages.make-portrait': () => orient(controller, pages.get(), 'portrait'),
      'pages.rotate-right': () => controller.rotate(90),
      'pages.rotate-left': () => controller.rotate(-90),
      ...(documents
        ? {
            'pages.insert-from-file': () => documents.openFromFile('from-file'),
            'pages.replace': () => documents.openFromFile('replace'),
            'pages.extract': () => documents.openSplit('extract'),
            'document.merge': () => documents.openMerge(),
            'document.merge-add-files': () => documents.addMergeFiles(),
            'document.split': () => documents.openSplit('split'),
          }
        : {}),
    },
    'organise',
  );
  viewer.edits.subscribe(() => frame.registry.refresh());

  const reads = { ranges: () => engine.labelRanges(), boxesOf: (index: number) => engine.pageBoxes(index) };
  frame.addDialogs(
    <>
      <OrganiseDialogs controller={controller} pages={pages} unit={unitFor(scope.navigator?.language ?? '')} reads={reads} />
      {documents && (
        <>
          <FromFileDialog documents={documents} controller={controller} pages={pages} />
          <MergeDialog documents={documents} name={() => engine.current?.name ?? ''} target={() => engine.current?.doc ?? null} claims={(doc) => sources?.claims(doc) ?? Promise.resolve([])} />
          <SplitDialog documents={documents} controller={controller} pages={pages} name={() => engine.current?.name ?? ''} />
        </>
      )}
      <TileMenu
        place={menuPlace}
        entries={() => menuEntries(frame.registry, controller.get().selected.size, mac)}
        onAction={(id, page) => {
          if (id === kInsertBefore || id === kInsertAfter) void controller.insertBeside(page, id === kInsertBefore ? 'before' : 'after');
          else run(id);
        }}
      />
    </>,
  );

  // The selection's inspector, beside the grid while pages are selected (not on a phone).
  frame.inspector.register({
    id: 'organise-selection',
    title: textFor('organise.inspector'),
    closeLabel: textFor('organise.inspector.close'),
    content: () => <SelectedPages controller={controller} pages={pages} registry={frame.registry} run={run} />,
  });
  let inspecting = false;
  const inspect = () => {
    const wanted = shown() && controller.get().selected.size > 0 && windowClass(scope) !== 'phone';
    if (wanted === inspecting) return;
    inspecting = wanted;
    if (wanted) frame.inspector.show('organise-selection');
    else if (frame.inspector.current()?.id === 'organise-selection') frame.inspector.close();
  };
  controller.subscribe(inspect);
  frame.modes.subscribe(inspect);
  scope.addEventListener?.('resize', inspect);

  // The pages follow every edit and every document shown, while the mode is current.
  const refresh = () => {
    if (shown()) pages.refresh();
  };
  engine.on('edit', refresh);
  let documentId: number | null = null;
  frame.reader.subscribe((state) => {
    const now = state.phase === 'open' ? viewer.documentId : null;
    if (now === documentId) return;
    documentId = now;
    controller.reset();
    documents?.close();
    if (now === null) frame.modes.switchTo('reading');
    else refresh();
  });
  let was = shown();
  frame.modes.subscribe(() => {
    const now = shown();
    if (now && !was) {
      pages.refresh();
      grid.focus(viewer.getState().currentPage);
    }
    was = now;
  });
  viewer.on('invalidate', ({ pages: touched }) => {
    const listed = engine.current?.pages ?? [];
    controller.drew(touched.flatMap(({ index }) => (listed[index] ? [listed[index].id] : [])));
  });
  return { controller, pages, grid };
}
