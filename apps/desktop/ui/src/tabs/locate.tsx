// Finding the file of a restored tab that was not where the session left it: the
// notice in its place, the desktop's file dialog, and the question when the chosen file
// differs from the one the tab showed.
import { useSyncExternalStore } from 'react';
import { Modal } from '../frame/dialogs';
import { textFor } from '../frame/texts';
import { Button, Notice } from '../widgets';
import { tokenOf } from '../opening/opening';
import type { Shell } from '../shell';
import type { OpenedDocument } from '../wire/engine';
import { messageOf, type DesktopTabs, type Tab } from './tabs';
import { invoke } from '../wire/client';
import { store } from '../state/store';

export interface Locator {
  locate(tab: Tab): Promise<void>;
  // The name the different-file question is about, while it is asked.
  asking(): string | null;
  answer(open: boolean): void;
  subscribe(changed: () => void): () => void;
}

export function sessionLocator(shell: Pick<Shell, 'invoke'>, tabs: DesktopTabs, toast: (message: string) => void): Locator {
  let running = false;
  const question = store<{ name: string; answer: (open: boolean) => void } | null>(null);
  const ask = (name: string) => new Promise<boolean>((resolve) => question.set({ name, answer: resolve }));
  return {
    async locate(tab) {
      const token = tokenOf(tab.file);
      if (running || token === undefined) return;
      running = true;
      try {
        const answer = await invoke(shell, 'session_locate', { token });
        if (answer?.kind === 'opened') await tabs.located(tab.id, answer.document);
        else if (answer?.kind === 'different') {
          const open = await ask(answer.name);
          const record = await invoke(shell, 'session_locate_answer', { token, open });
          if (record) await tabs.located(tab.id, record);
        }
      } catch (error) {
        toast(messageOf(error));
      } finally {
        running = false;
      }
    },
    asking: () => question.get()?.name ?? null,
    answer(open) {
      const asked = question.get();
      question.set(null);
      asked?.answer(open);
    },
    subscribe: question.subscribe,
  };
}

// Not closed by a click outside; Escape and the focused Cancel keep the tab missing.
export function DifferentFileDialog({ name, onAnswer }: { name: string | null; onAnswer(open: boolean): void }) {
  return (
    <Modal
      isOpen={name !== null}
      title={textFor('restore.different.title')}
      description={textFor('restore.different.body', { name: name ?? '' })}
      role="alertdialog"
      isRequired
      onEscape={() => onAnswer(false)}
      onOpenChange={(open) => !open && onAnswer(false)}
      actions={
        <>
          <Button onPress={() => onAnswer(false)} autoFocus>
            {textFor('restore.different.cancel')}
          </Button>
          <Button variant="primary" onPress={() => onAnswer(true)}>
            {textFor('restore.different.open')}
          </Button>
        </>
      }
    />
  );
}

export function LocatorDialog({ locator }: { locator: Locator }) {
  const name = useSyncExternalStore(locator.subscribe, locator.asking);
  return <DifferentFileDialog name={name} onAnswer={(open) => locator.answer(open)} />;
}

// The body says why: a restored tab's file, or a shown document's file that went away.
export function MissingFileNotice({ onLocate, onClose, body = 'reader.file.missing.restored' }: { onLocate(): void; onClose(): void; body?: string }) {
  return (
    <div className="osmira-missing-file">
      <Notice
        tone="warning"
        actions={
          <>
            <Button onPress={onLocate}>{textFor('reader.file.missing.locate')}</Button>
            <Button variant="ghost" onPress={onClose}>
              {textFor('reader.file.missing.close')}
            </Button>
          </>
        }
      >
        <strong>{textFor('reader.file.missing.title')}</strong> {textFor(body)}
      </Notice>
    </div>
  );
}
