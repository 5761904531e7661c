// The window's crash question: the report the program holds back until the user says
// whether to send it. Asked at start and on every "crash://ask"; the newest answer
// replaces a pending question, and an answer closes it before the program replies.
// While the recovery dialog is open (or not yet known to be closed) it takes the
// question's place: a question of the desktop program goes into it, any other waits.
import type { Shell } from '../shell';
import { invoke, listen } from '../wire/client';
import { store, useStore } from '../state/store';

export type CrashProcess = 'main' | 'engine' | 'webview';

export interface CrashQuestion {
  readonly id: string;
  readonly process: CrashProcess;
  // The whole report as indented JSON.
  readonly report: string;
}

export type CrashView = 'question' | 'preview' | 'returned';

export const kCrashFailed = 'crash reports failed';

const kProcesses: readonly string[] = ['main', 'engine', 'webview'];

// The answer of `crash_question`, or null when it is none or not one the front end knows.
export function readQuestion(value: unknown): CrashQuestion | null {
  if (typeof value !== 'object' || value === null) return null;
  const { id, process, report } = value as Record<string, unknown>;
  if (typeof id !== 'string' || typeof report !== 'string' || typeof process !== 'string') return null;
  if (!kProcesses.includes(process)) return null;
  return { id, process: process as CrashProcess, report };
}

// Where the recovery dialog stands: asked about, open, or closed.
export type RecoveryPhase = 'pending' | 'open' | 'closed';

interface State {
  readonly question: CrashQuestion | null;
  // The notice's "View report" opened the dialog on the report.
  readonly previewing: boolean;
  readonly recovery: RecoveryPhase;
}

// What the window shows of the question.
export interface Presented {
  readonly dialog: { readonly question: CrashQuestion; readonly view: CrashView } | null;
  readonly notice: CrashQuestion | null;
  // The desktop program's question, carried by the open recovery dialog.
  readonly carried: CrashQuestion | null;
}

const kNothing: Presented = { dialog: null, notice: null, carried: null };

export function present({ question, previewing, recovery }: State): Presented {
  if (!question || recovery === 'pending') return kNothing;
  if (recovery === 'open') return question.process === 'main' ? { ...kNothing, carried: question } : kNothing;
  if (question.process === 'main') return { ...kNothing, dialog: { question, view: 'question' } };
  if (previewing) return { ...kNothing, dialog: { question, view: 'preview' } };
  return { ...kNothing, notice: question };
}

const samePresented = (a: Presented, b: Presented) =>
  a.dialog?.question === b.dialog?.question && a.dialog?.view === b.dialog?.view && a.notice === b.notice && a.carried === b.carried;

export interface CrashQuestions {
  get(): Presented;
  subscribe(changed: () => void): () => void;
  // Listens for "crash://ask" and asks once.
  start(): Promise<void>;
  ask(): Promise<void>;
  answer(question: CrashQuestion, send: boolean, always: boolean): void;
  openPreview(): void;
  setRecovery(phase: RecoveryPhase): void;
}

export type FailureLog = (text: string, reason: unknown) => void;

export const consoleLog: FailureLog = (text, reason) => console.error(text, reason);

export function crashQuestions(shell: Pick<Shell, 'invoke' | 'listen'>, log: FailureLog = consoleLog, recovery: RecoveryPhase = 'closed'): CrashQuestions {
  let state: State = { question: null, previewing: false, recovery };
  const shown = store(present(state));
  // An ask answered after the user answered must not bring the same report back.
  const answered = new Set<string>();
  const set = (change: Partial<State>) => {
    state = { ...state, ...change };
    const next = present(state);
    if (!samePresented(next, shown.get())) shown.set(next);
  };
  const ask = async () => {
    let answer: unknown;
    try {
      answer = await invoke(shell, 'crash_question');
    } catch (reason) {
      log(kCrashFailed, reason);
      return;
    }
    const question = readQuestion(answer);
    if (!question || answered.has(question.id)) return;
    // The same report asked again keeps its question as it stands.
    if (state.question?.id === question.id) return;
    set({ question, previewing: false });
  };
  return {
    get: shown.get,
    subscribe: shown.subscribe,
    async start() {
      try {
        await listen(shell, 'crash://ask', () => void ask());
      } catch (reason) {
        log(kCrashFailed, reason);
      }
      await ask();
    },
    ask,
    answer(question, send, always) {
      answered.add(question.id);
      if (state.question?.id === question.id) set({ question: null, previewing: false });
      invoke(shell, 'crash_answer', { id: question.id, send, always }).catch((reason: unknown) => log(kCrashFailed, reason));
    },
    openPreview() {
      if (state.question && state.question.process !== 'main') set({ previewing: true });
    },
    setRecovery: (phase) => set({ recovery: phase }),
  };
}

export function useCrashQuestion(questions: CrashQuestions): Presented {
  return useStore(questions);
}
