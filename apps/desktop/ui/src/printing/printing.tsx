// Printing the shown document through the desktop's print dialog: `file.print`, the
// progress in the status bar with its Cancel button while pages go out, and the message
// at the end. One print at a time in a window.
import { useSyncExternalStore } from 'react';
import { catalogueCommand, kCatalogue } from '../frame/catalogue';
import type { Frame } from '../frame/frame';
import { StatusButton } from '../frame/statusbar';
import { plural, textFor } from '../frame/texts';
import { ProgressBar } from '../widgets';
import type { Shell } from '../shell';
import { toEngineError } from '../wire/errors';
import './printing.css';
import { invoke, listen } from '../wire/client';
import { store } from '../state/store';

export interface Progress {
  readonly done: number;
  readonly total: number;
}

export interface PrintState {
  readonly printing: boolean;
  readonly progress: Progress | null;
}

export interface Printing {
  getState(): PrintState;
  subscribe(changed: () => void): () => void;
  print(): void;
  cancel(): void;
}

export interface PrintingOptions {
  shell: Shell;
  // The shown document and the viewer's page, or null when nothing is shown.
  shown(): { doc: number; currentPage: number } | null;
  toast(message: string): void;
  warn(message: string, error: unknown): void;
}

const kSilentErrors = new Set(['cancelled', 'already-printing']);

const count = (value: unknown): value is number => typeof value === 'number' && Number.isInteger(value) && value >= 0;

export function printing({ shell, shown, toast, warn }: PrintingOptions): Printing {
  const state = store<PrintState>({ printing: false, progress: null });
  let sent = 0;
  const set = state.set;
  listen(shell, 'print://progress', (payload) => {
    if (!state.get().printing || !count(payload?.done) || !count(payload?.total)) return;
    sent = payload.done;
    set({ printing: true, progress: { done: payload.done, total: payload.total } });
  }).catch((error: unknown) => warn('listening for print progress', error));
  const finish = () => set({ printing: false, progress: null });
  return {
    getState: state.get,
    subscribe: state.subscribe,
    print() {
      const target = shown();
      if (!target || state.get().printing) return;
      sent = 0;
      set({ printing: true, progress: null });
      invoke(shell, 'print_document', { doc: target.doc, currentPage: target.currentPage }).then(
        (answer) => {
          if (answer === 'printed') toast(plural('print.sent', sent));
          else if (answer === 'cancelled' && sent > 0) toast(textFor('print.cancelled'));
          finish();
        },
        (thrown: unknown) => {
          const error = toEngineError(thrown);
          if (!kSilentErrors.has(error.code)) toast(error.message);
          finish();
        },
      );
    },
    cancel: () => void invoke(shell, 'cancel_print').catch(() => {}),
  };
}

export function PrintStatus({ printing }: { printing: Printing }) {
  const { progress } = useSyncExternalStore(printing.subscribe, printing.getState);
  if (!progress) return null;
  const { done, total } = progress;
  return (
    <div className="desktop-print-status">
      <ProgressBar label={textFor('print.progress', { done, total })} value={total > 0 ? Math.min(done / total, 1) : 0} />
      <StatusButton icon="printer" onPress={() => printing.cancel()}>
        {textFor('print.cancel')}
      </StatusButton>
    </div>
  );
}

export function installPrinting(frame: Frame, options: Omit<PrintingOptions, 'toast'>): Printing {
  const flow = printing({ ...options, toast: (message) => void frame.toast(message) });
  const entry = kCatalogue.find((known) => known.id === 'file.print');
  if (entry) {
    frame.registry.register({
      ...catalogueCommand(entry),
      enabled: () => (!options.shown() ? textFor('print.noDocument') : flow.getState().printing ? textFor('print.running') : true),
    });
  }
  frame.registry.provideActions({ 'file.print': () => flow.print() });
  let removeItem: (() => void) | null = null;
  flow.subscribe(() => {
    const known = flow.getState().progress !== null;
    if (known && !removeItem) removeItem = frame.statusBar.add({ id: 'print', node: <PrintStatus printing={flow} /> });
    if (!known && removeItem) {
      removeItem();
      removeItem = null;
    }
    frame.registry.refresh();
  });
  return flow;
}
