// The front end's start, once per window: the shell adapter, the tile transport, the
// window's engine client, the window's error handler, the storage, the installation of
// the front end's parts, the application root and, under automation, the test handle
// with its fault module.
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { App } from './App';
import { reportUiErrors } from './crash/reportUiErrors';
import { catchWindowErrors, errorSink } from './errors';
import type { Shell } from './shell';
import { slots } from './slots';
import { keyValueStore } from './storage';
import { transportFor } from './transport';
import { engineWithSources } from './organise/documents/sources';
import type { AppContext } from './context';
import type { Frame } from './frame/frame';
import type { Reading } from './reader/install';
import { PageView } from './viewer/pageView';

export type { AppContext };

// What an installation made of the parts the test handle reaches.
export interface WindowParts {
  readonly frame?: Frame;
  readonly reading?: Reading;
}

// What end-to-end tests reach through `window.__osmiraTest`.
export interface TestHandle {
  readonly context: AppContext;
  // The column of pages, for checks of where destinations land before a viewer shows it.
  readonly PageView: typeof PageView;
  // The window's viewer and thumbnail strip, once the reader is installed.
  reading(): Reading | undefined;
  // The window's frame, to run commands as menus and the palette do.
  frame(): Frame | undefined;
  mounted(): boolean;
  // Faults caused on purpose, loaded only when asked for.
  faults(): Promise<typeof import('./test/faults')>;
}

export interface BootstrapOptions {
  scope: Window;
  shell: Shell;
  root: HTMLElement;
  // Installs the window's parts, each given the parts it needs.
  install?: (context: AppContext) => WindowParts;
  // Only builds for automation say so; they alone get the test handle.
  automation?: boolean;
}

const started = new WeakMap<Window, AppContext>();

export function bootstrap({ scope, shell, root, install = () => ({}), automation = false }: BootstrapOptions): AppContext {
  const running = started.get(scope);
  if (running) return running;
  const errors = errorSink();
  errors.addReporter(reportUiErrors(shell));
  catchWindowErrors(scope, errors);
  const transport = transportFor(scope.location.hash);
  const context: AppContext = Object.freeze({
    shell,
    transport,
    engine: engineWithSources(shell, { transport }),
    storage: keyValueStore(() => scope.localStorage),
    errors,
    slots: slots(),
  });
  started.set(scope, context);
  const parts = install(context);

  let mounted = false;
  if (automation) {
    const handle: TestHandle = Object.freeze({
      context,
      PageView,
      reading: () => parts.reading,
      frame: () => parts.frame,
      mounted: () => mounted,
      faults: () => import('./test/faults'),
    });
    Object.defineProperty(scope, '__osmiraTest', { value: handle, configurable: false, writable: false });
  }
  const onMounted = () => {
    mounted = true;
    root.dataset.mounted = 'true';
  };
  createRoot(root).render(
    <StrictMode>
      <App slots={context.slots} onMounted={onMounted} />
    </StrictMode>,
  );
  return context;
}
