// The question asked when several PDFs arrive at once: merge them into one new
// document, open each in its own tab, or none. Requests asked while one is up wait
// their turn, first in, first out.
import { useEffect, useRef, useSyncExternalStore } from 'react';
import { Modal } from '../frame/dialogs';
import { textFor } from '../frame/texts';
import { Button, Notice } from '../widgets';
import type { Shell } from '../shell';
import { invoke } from '../wire/client';
import { store } from '../state/store';

export interface SeveralRequest {
  readonly request: number;
  readonly names: readonly string[];
}

export interface SeveralState {
  readonly current: SeveralRequest | null;
  readonly busy: boolean;
  readonly failed: boolean;
}

export type SeveralAnswer = 'each' | 'merge' | 'cancel';

export interface SeveralFilesQuestion {
  ask(request: unknown): void;
  choose(answer: SeveralAnswer): Promise<void>;
  getState(): SeveralState;
  subscribe(changed: () => void): () => void;
}

const kIdle: SeveralState = { current: null, busy: false, failed: false };

// The merged file's suggested name, after the first file.
function mergedName(names: readonly string[]): string {
  const first = names[0];
  return textFor('documents.several.name', { name: first === undefined ? 'document' : first.replace(/\.pdf$/i, '') });
}

// A request as the desktop sends it; the names that are text, in order.
function readRequest(payload: unknown): SeveralRequest | null {
  const { request, names } = (typeof payload === 'object' && payload !== null ? payload : {}) as { request?: unknown; names?: unknown };
  if (typeof request !== 'number' || !Number.isInteger(request)) return null;
  return { request, names: Array.isArray(names) ? names.filter((name): name is string => typeof name === 'string') : [] };
}

export function severalFilesQuestion(shell: Pick<Shell, 'invoke'>, toast: (message: string) => void): SeveralFilesQuestion {
  const state = store<SeveralState>(kIdle);
  const queue: SeveralRequest[] = [];
  const set = state.set;
  return {
    ask(payload) {
      const request = readRequest(payload);
      if (!request) return;
      if (state.get().current) queue.push(request);
      else set({ current: request, busy: false, failed: false });
    },
    async choose(answer) {
      const current = state.get().current;
      if (!current || state.get().busy) return;
      set({ ...state.get(), busy: true });
      try {
        const suggested = answer === 'merge' ? mergedName(current.names) : null;
        const ended = await invoke(shell, 'answer_several', { request: current.request, answer, suggested });
        if (ended !== true) return set({ ...state.get(), busy: false });
        const next = queue.shift();
        set(next ? { current: next, busy: false, failed: false } : kIdle);
      } catch {
        set({ ...state.get(), busy: false, failed: true });
        // A failed merge says so in the question itself.
        if (answer !== 'merge') toast(textFor('documents.several.failed.open'));
      }
    },
    getState: state.get,
    subscribe: state.subscribe,
  };
}

export function SeveralFilesDialog({ question }: { question: SeveralFilesQuestion }) {
  const { current, busy, failed } = useSyncExternalStore(question.subscribe, question.getState);
  const names = useRef<HTMLOListElement>(null);
  const request = current?.request;
  useEffect(() => {
    if (request === undefined) return;
    // The dialog moves the focus into itself first; the merge button takes it after that.
    const timer = setTimeout(() => {
      names.current?.closest('.paper-dialog')?.querySelector<HTMLElement>('[data-variant="primary"]')?.focus();
    }, 0);
    return () => clearTimeout(timer);
  }, [request]);
  return (
    <Modal
      isOpen={current !== null}
      title={textFor('documents.several.title', { count: current?.names.length ?? 0 })}
      description={textFor('documents.several.body.tabs')}
      closeLabel={textFor('organise.close')}
      onOpenChange={(open) => {
        if (!open) void question.choose('cancel');
      }}
      actions={
        <>
          <Button isDisabled={busy} onPress={() => void question.choose('each')}>
            {textFor('documents.several.each')}
          </Button>
          <Button variant="primary" isDisabled={busy} onPress={() => void question.choose('merge')}>
            {textFor('documents.several.merge')}
          </Button>
        </>
      }
    >
      {failed && (
        <Notice tone="danger">
          <strong>{textFor('documents.failed.merge')}</strong> {textFor('documents.several.failed')}
        </Notice>
      )}
      <ol className="osmira-several-names" ref={names}>
        {current?.names.map((name, index) => (
          <li key={index}>{name}</li>
        ))}
      </ol>
    </Modal>
  );
}
