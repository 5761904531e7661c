// What an installer gets to plug its part in with: the window's shell, tile transport,
// engine client, storage, error sink and the root's slots. Its own module, so that the
// parts need not import the start that installs them.
import type { ErrorSink } from './errors';
import type { Shell } from './shell';
import type { Slots } from './slots';
import type { KeyValueStore } from './storage';
import type { Transport } from './transport';
import type { DesktopEngineClient } from './wire/engine';

// What an installer gets to plug its part in with.
export interface AppContext {
  readonly shell: Shell;
  readonly transport: Transport;
  readonly engine: DesktopEngineClient;
  readonly storage: KeyValueStore;
  readonly errors: ErrorSink;
  readonly slots: Slots;
}

export type Installer = (context: AppContext) => void;
