import { describe, expect, it } from 'vitest';
import { desktopConfirmations, leaveLabel, questionBody, questionTitle, unsavedQuestions, type UnsavedAnswer } from './questions';

// A window whose documents hold the given unsaved steps, showing `shown`.
function windowOf(steps: Record<number, number>, shown: number | null, saves: boolean[] = []) {
  const questions = unsavedQuestions();
  const sent: [string, unknown][] = [];
  const confirmations = desktopConfirmations({
    questions,
    engine: {
      unsavedSteps: () => Object.values(steps).reduce((sum, n) => sum + n, 0),
      unsavedDocs: () => Object.keys(steps).map(Number),
    },
    shown: () => shown,
    save: async () => {
      const saved = saves.shift() ?? false;
      if (saved && shown !== null) delete steps[shown];
      return saved;
    },
    send: async (command, args) => {
      sent.push([command, args]);
      if (command === 'close_window') throw new Error('gone already');
      return null;
    },
  });
  const answer = async (choice: UnsavedAnswer) => {
    await Promise.resolve();
    const question = questions.question.get();
    if (!question) throw new Error('nothing asked');
    question.answer(choice);
    await new Promise((resolve) => setTimeout(resolve, 0));
    return question;
  };
  return { questions, confirmations, sent, answer };
}

describe('the close and quit questions', () => {
  it('asks without Save when two documents hold edits, and leaving reports none before closing', async () => {
    const w = windowOf({ 1: 2, 2: 1 }, 1);
    const closing = w.confirmations.confirmClose();
    const question = await w.answer('leave');
    await closing;
    expect([question.leaving, question.unsaved, question.canSave]).toEqual(['window', 3, false]);
    expect(w.sent).toEqual([
      ['set_unsaved', { unsaved: false }],
      ['close_window', undefined],
    ]);
  });

  it.each([
    ['a save that worked quits with discard', [true], [['quit', { discard: true }]]],
    ['a save that failed stays', [false], [['cancel_quit', undefined]]],
  ])('offers Save when only the shown document is unsaved: %s', async (_, saves, expected) => {
    const w = windowOf({ 4: 1 }, 4, saves);
    const quitting = w.confirmations.confirmQuit();
    const question = await w.answer('save');
    await quitting;
    expect(question.canSave).toBe(true);
    expect(w.sent).toEqual(expected);
  });

  it('answers stay for a quit question that a close question replaces, and a close that stays sends nothing', async () => {
    const w = windowOf({ 1: 1, 2: 1 }, 2);
    const quitting = w.confirmations.confirmQuit();
    await Promise.resolve();
    const closing = w.confirmations.confirmClose();
    await quitting;
    expect(w.sent).toEqual([['cancel_quit', undefined]]);
    expect(w.questions.question.get()?.leaving).toBe('window');
    await w.answer('stay');
    await closing;
    expect(w.sent).toEqual([['cancel_quit', undefined]]);
  });

  it('asks nothing and sends nothing when the window holds no unsaved steps', async () => {
    const w = windowOf({}, null);
    await w.confirmations.confirmQuit();
    await w.confirmations.confirmClose();
    expect([w.questions.question.get(), w.sent]).toEqual([null, []]);
  });

  it('takes a Save the question did not offer as stay', async () => {
    const questions = unsavedQuestions();
    const asked = questions.ask('window', 2, false);
    questions.question.get()?.answer('save');
    expect(await asked).toBe('stay');
  });
});

describe('the question texts', () => {
  it.each([
    [1, "Your edit isn't saved and will be lost unless you save it."],
    [2, "Your 2 edits aren't saved and will be lost unless you save them."],
  ])('reads the body for %i steps', (steps, body) => expect(questionBody(steps)).toBe(body));

  it.each([
    ['tab', 'Close gnuplot.pdf without saving?', 'Close without saving'],
    ['window', 'Close this window without saving?', 'Close without saving'],
    ['quit', 'Quit without saving?', 'Quit without saving'],
  ] as const)('titles the %s question', (leaving, title, leave) => {
    expect(questionTitle({ leaving, name: 'gnuplot.pdf' })).toBe(title);
    expect(leaveLabel(leaving)).toBe(leave);
  });
});
