// The window's reader: the viewer and the thumbnail strip in their slots, the open
// screen and the password prompt, the open handler and the desktop's open events, and
// the reading commands the frame's catalogue keeps hidden until given here.
import { useEffect, useRef, useSyncExternalStore } from 'react';
import type { AppContext } from '../bootstrap';
import { catalogueCommand, kCatalogue } from '../frame/catalogue';
import type { Actions } from '../frame/commands';
import { frameFor, type Frame } from '../frame/frame';
import type { DocumentReader } from '../frame/reader';
import { textFor } from '../frame/texts';
import { pageHost, type Host } from '../viewer/host';
import { attachInput } from '../viewer/input';
import { ThumbnailStrip } from '../viewer/thumbnails';
import { DocumentViewer } from '../viewer/viewer';
import { listenForOpens, makeOpenHandler, pickFromDialog } from './opening';
import { OpenScreen } from './OpenScreen';
import { PasswordPrompt } from './PasswordPrompt';
import './opening.css';

export interface Reading {
  readonly viewer: DocumentViewer;
  readonly strip: ThumbnailStrip;
  readonly ready: Promise<void>;
}

function Element({ node, className }: { node: HTMLElement; className: string }) {
  const place = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const parent = place.current;
    if (!parent) return;
    parent.append(node);
    return () => node.remove();
  }, [node]);
  return <div className={className} ref={place} />;
}

function useReader(reader: DocumentReader) {
  return useSyncExternalStore(reader.subscribe, reader.getState);
}

function Workspace({ frame, reading, pick, scope }: { frame: Frame; reading: Reading; pick: () => Promise<import('../frame/platform').FileHandle[]>; scope: Window }) {
  const state = useReader(frame.reader);
  const open = state.phase === 'open';
  useEffect(() => {
    if (open) reading.viewer.resized();
  }, [open, reading]);
  return (
    <div className="osmira-reader" data-phase={state.phase}>
      <div className="osmira-reader-pages" hidden={!open}>
        <Element node={reading.viewer.element} className="osmira-reader-viewer" />
      </div>
      {state.phase === 'empty' && (
        <OpenScreen reader={frame.reader} pick={pick} fromTransfer={(data) => frame.platform.filesFromDataTransfer(data)} scope={scope} />
      )}
      <PasswordPrompt reader={frame.reader} />
    </div>
  );
}

function Rail({ frame, reading }: { frame: Frame; reading: Reading }) {
  const state = useReader(frame.reader);
  return (
    <div className="osmira-rail-pages" hidden={state.phase !== 'open'}>
      <Element node={reading.strip.element} className="osmira-rail-strip" />
    </div>
  );
}

// The reading commands, given while a document is shown.
function readingActions(viewer: DocumentViewer): Actions {
  const step = (by: number) => () => viewer.goToPage(viewer.getState().currentPage + by);
  return {
    'view.zoom-in': () => viewer.setZoom(viewer.getState().percent * 1.25),
    'view.zoom-out': () => viewer.setZoom(viewer.getState().percent / 1.25),
    'view.actual-size': () => viewer.setZoom('actual-size'),
    'view.fit-width': () => viewer.setZoom('fit-width'),
    'view.fit-page': () => viewer.setZoom('fit-page'),
    'view.rotate-display': () => viewer.rotate(90),
    'nav.next-page': step(1),
    'nav.previous-page': step(-1),
    'nav.first-page': () => viewer.goToPage(0),
    'nav.last-page': () => viewer.goToPage(viewer.getState().pageCount - 1),
    'nav.go-to-page': (page) => viewer.jumpToPage(page),
  };
}

const readings = new WeakMap<AppContext, Reading>();

export function readingFor(context: AppContext): Reading | undefined {
  return readings.get(context);
}

export function installReader(context: AppContext, { scope = window, host = pageHost(scope) }: { scope?: Window; host?: Host } = {}): Reading {
  const frame = frameFor(context);
  if (!frame) throw new Error('the reader needs the frame installed first');
  const { shell, engine } = context;
  const viewer = new DocumentViewer({ client: engine, host });
  attachInput(viewer, host, (scope as Window & { ResizeObserver?: typeof ResizeObserver }).ResizeObserver);
  const strip = new ThumbnailStrip({ client: engine, viewer, host, name: textFor('viewer.pages') });
  frame.provideOpener(makeOpenHandler(shell, engine, viewer, null, strip));
  const pick = () => pickFromDialog(shell);

  const goTo = kCatalogue.find((entry) => entry.id === 'nav.go-to-page');
  if (goTo) {
    frame.registry.register({
      ...catalogueCommand(goTo),
      args: {
        prompt: textFor('viewer.goToPage'),
        prefixes: ['p'],
        parse: (text) => {
          const count = viewer.getState().pageCount;
          const n = /^\s*\d+\s*$/.test(text) ? Number(text) : Number.NaN;
          return Number.isInteger(n) && n >= 1 && n <= count
            ? { ok: true, value: n - 1, summary: `Page ${n}` }
            : { ok: false, error: `Type a page number from 1 to ${count}` };
        },
      },
    });
  }
  frame.registry.provideActions({
    'file.open': async () => {
      const [handle] = await pick();
      if (handle) await frame.reader.open(handle);
    },
  });
  let withdraw: (() => void) | null = null;
  frame.reader.subscribe((state) => {
    if (state.phase === 'open' && !withdraw) withdraw = frame.registry.provideActions(readingActions(viewer));
    if (state.phase !== 'open' && withdraw) {
      withdraw();
      withdraw = null;
    }
    if (state.phase === 'error') {
      frame.toast(textFor('open.failed', { name: state.file.name, reason: state.error.message }));
      frame.reader.close();
    }
  });

  const ready = listenForOpens(shell, { open: (handle) => frame.reader.open(handle) })
    .then(() => undefined)
    .catch((error: unknown) => host.reportError(error));
  const reading: Reading = { viewer, strip, ready };
  readings.set(context, reading);
  context.slots.fill('workspace', <Workspace frame={frame} reading={reading} pick={pick} scope={scope} />);
  context.slots.fill('rail', <Rail frame={frame} reading={reading} />);
  return reading;
}
