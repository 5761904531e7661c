// Asking before unsaved edits are lost: at most one question is up, and a newer one
// answers the older with "stay", so that a window never goes on from a question the user
// no longer sees. The desktop is kept told which documents hold unsaved steps, since
// only the window knows, and it asks the window back before closing it or quitting.
import { textFor } from '../frame/texts';
import { store, type Store } from '../state/store';

export type Leaving = 'tab' | 'window' | 'quit';
export type UnsavedAnswer = 'leave' | 'stay' | 'save';

export interface UnsavedQuestion {
  readonly leaving: Leaving;
  readonly unsaved: number;
  readonly canSave: boolean;
  // The shown document's name, which the tab question speaks of.
  readonly name: string;
  answer(choice: UnsavedAnswer): void;
}

export interface UnsavedQuestions {
  readonly question: Store<UnsavedQuestion | null>;
  ask(leaving: Leaving, unsaved: number, canSave: boolean, name?: string): Promise<UnsavedAnswer>;
}

export function unsavedQuestions(): UnsavedQuestions {
  const question = store<UnsavedQuestion | null>(null);
  return {
    question,
    ask(leaving, unsaved, canSave, name = '') {
      question.get()?.answer('stay');
      return new Promise<UnsavedAnswer>((resolve) => {
        const asked: UnsavedQuestion = {
          leaving,
          unsaved,
          canSave,
          name,
          answer(choice) {
            if (question.get() === asked) question.set(null);
            resolve(canSave || choice !== 'save' ? choice : 'stay');
          },
        };
        question.set(asked);
      });
    },
  };
}

// Whether to go on: a save chosen in the question goes on only once it saved.
export async function decide(answer: UnsavedAnswer, save: () => Promise<boolean>): Promise<boolean> {
  if (answer === 'leave') return true;
  if (answer === 'stay') return false;
  return save().catch(() => false);
}

export interface UnsavedCounts {
  unsavedSteps(): number;
  unsavedDocs(): number[];
}

// The window's sum of unsaved steps, and whether one Save of the shown document clears them.
export function windowQuestion(engine: UnsavedCounts, shown: number | null): { unsaved: number; canSave: boolean } {
  const docs = engine.unsavedDocs();
  return { unsaved: engine.unsavedSteps(), canSave: shown !== null && docs.length > 0 && docs.every((doc) => doc === shown) };
}

// What the window runs of the desktop's commands as it answers the desktop.
export interface ConfirmParts {
  readonly questions: UnsavedQuestions;
  readonly engine: UnsavedCounts;
  shown(): number | null;
  save(): Promise<boolean>;
  // Failures of the desktop's commands are ignored: the desktop asks again next time.
  send(command: 'quit' | 'cancel_quit' | 'set_unsaved' | 'close_window', args?: Record<string, unknown>): Promise<unknown>;
}

export function desktopConfirmations({ questions, engine, shown, save, send }: ConfirmParts) {
  const ask = async (leaving: 'window' | 'quit') => {
    const { unsaved, canSave } = windowQuestion(engine, shown());
    return decide(await questions.ask(leaving, unsaved, canSave), save);
  };
  // The desktop asks only after a report of unsaved steps; with none here that report is
  // not this window's (its own report of none is on its way), and the desktop's answer
  // is left to whoever made it.
  const nothingUnsaved = () => engine.unsavedSteps() === 0;
  const quiet = (sent: Promise<unknown>) => sent.then(() => undefined, () => undefined);
  return {
    async confirmClose() {
      if (nothingUnsaved() || !(await ask('window'))) return;
      await quiet(send('set_unsaved', { unsaved: false }));
      await quiet(send('close_window'));
    },
    async confirmQuit() {
      if (nothingUnsaved()) return;
      await quiet((await ask('quit')) ? send('quit', { discard: true }) : send('cancel_quit'));
    },
  };
}

export interface UnsavedReport {
  readonly unsaved: boolean;
  readonly docs: number[];
}

export const reportOf = (engine: UnsavedCounts): UnsavedReport => {
  const docs = engine.unsavedDocs();
  return { unsaved: docs.length > 0, docs };
};

const kTitles: Readonly<Record<Leaving, string>> = { tab: 'unsaved.tab.title', window: 'unsaved.window.title', quit: 'unsaved.quit.title' };

export const questionTitle = (question: Pick<UnsavedQuestion, 'leaving' | 'name'>) => textFor(kTitles[question.leaving], { name: question.name });
export const leaveLabel = (leaving: Leaving) => textFor(leaving === 'quit' ? 'unsaved.quit.leave' : 'unsaved.close.leave');
export const questionBody = (unsaved: number) => (unsaved === 1 ? textFor('unsaved.body.one') : textFor('unsaved.body.other', { count: unsaved }));
