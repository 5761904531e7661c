// @vitest-environment happy-dom
import { act, cleanup, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { desktop } from '../test/desktop';
import { SeveralFilesDialog, severalFilesQuestion } from './several';

afterEach(cleanup);

describe('the several-files question', () => {
  it('asks one request at a time, first in first out, and stays up on false or a failure', async () => {
    const answers: unknown[] = [true, false, Promise.reject({ kind: 'io', message: 'gone' }), true, true];
    const made = desktop({ answer_several: () => answers.shift() });
    const toast = vi.fn();
    const question = severalFilesQuestion(made.shell, toast);
    for (const payload of [{ request: 1, names: ['a.pdf', 'b.pdf', 'c.pdf'] }, { names: ['x'] }, null, { request: 2, names: ['d.pdf', 7] }]) {
      question.ask(payload);
    }
    expect(question.getState().current).toEqual({ request: 1, names: ['a.pdf', 'b.pdf', 'c.pdf'] });
    const first = question.choose('each');
    await question.choose('each');
    await first;
    expect(made.sent('answer_several')).toEqual([{ request: 1, answer: 'each', suggested: null }]);
    expect(question.getState().current).toEqual({ request: 2, names: ['d.pdf'] });

    await question.choose('each');
    expect(question.getState()).toMatchObject({ current: { request: 2 }, busy: false, failed: false });
    await question.choose('each');
    expect(question.getState()).toMatchObject({ current: { request: 2 }, busy: false, failed: true });
    expect(toast).toHaveBeenCalledWith('The files couldn’t be opened. Try again.');
    await question.choose('cancel');
    expect(question.getState().current).toBeNull();
    await question.choose('each');
    expect(made.sent('answer_several')).toHaveLength(4);
  });

  it('shows the count and the names in order, opens each, and answers cancel when closed', async () => {
    const made = desktop({ answer_several: () => true });
    const question = severalFilesQuestion(made.shell, () => {});
    render(<SeveralFilesDialog question={question} />);
    act(() => question.ask({ request: 4, names: ['one.pdf', '<b>two</b>.pdf', 'three.pdf'] }));
    const dialog = screen.getByRole('dialog', { name: 'You opened 3 PDFs' });
    expect(Array.from(dialog.querySelectorAll('li'), (item) => item.textContent)).toEqual(['one.pdf', '<b>two</b>.pdf', 'three.pdf']);
    await userEvent.click(screen.getByRole('button', { name: 'Open each' }));
    expect(made.sent('answer_several')).toEqual([{ request: 4, answer: 'each', suggested: null }]);
    expect(screen.queryByRole('dialog')).toBeNull();

    act(() => question.ask({ request: 5, names: ['a.pdf', 'b.pdf'] }));
    await userEvent.keyboard('{Escape}');
    expect(made.sent('answer_several')).toEqual([
      { request: 4, answer: 'each', suggested: null },
      { request: 5, answer: 'cancel', suggested: null },
    ]);
  });
  it('merges under a name after the first file, and a failed merge says so in the question', async () => {
    const answers: unknown[] = [true, true, true, 'fail', true];
    const made = desktop({
      answer_several: () => {
        const next = answers.shift();
        return next === 'fail' ? Promise.reject({ kind: 'internal', message: 'locked' }) : next;
      },
    });
    const toast = vi.fn();
    const question = severalFilesQuestion(made.shell, toast);
    const cases: [readonly string[], string][] = [
      [['Report.PDF', 'b.pdf'], 'Report and others.pdf'],
      [['a.pdf.pdf'], 'a.pdf and others.pdf'],
      [[], 'document and others.pdf'],
    ];
    for (const [names] of cases) {
      question.ask({ request: 1, names });
      await question.choose('merge');
    }
    expect(made.sent('answer_several').map((sent) => (sent as { suggested: unknown }).suggested)).toEqual(cases.map(([, name]) => name));

    render(<SeveralFilesDialog question={question} />);
    act(() => question.ask({ request: 9, names: ['x.pdf', 'y.pdf'] }));
    const merge = screen.getByRole('button', { name: 'Merge into one document' });
    await waitFor(() => expect(document.activeElement).toBe(merge));
    await userEvent.click(merge);
    expect(toast).not.toHaveBeenCalled();
    expect(screen.getByRole('alert').textContent).toBe(
      'The files couldn’t be merged, so nothing was changed. One of them may be protected by a password or damaged. Open them one at a time instead.',
    );
    await userEvent.click(screen.getByRole('button', { name: 'Open each' }));
    expect(screen.queryByRole('dialog')).toBeNull();
  });
});
