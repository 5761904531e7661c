// @vitest-environment happy-dom
import { act, cleanup, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { OrganiseController } from '../controller';
import type { OrganisePage, OrganisePages } from '../pages';
import { DocumentsController } from './controller';
import { FromFileDialog } from './FromFileDialog';
import type { SourceRecord } from './sources';

afterEach(cleanup);

const page = { width: 612, height: 792 };
const pages: OrganisePage[] = ['1', '2', '3', '4'].map((label, at) => ({ id: `p${at}`, width: 612, height: 792, rotation: 0, label }));
const record = (more: Partial<SourceRecord> = {}): SourceRecord => ({ doc: 5, name: 'locked.pdf', size: 2048, needsPassword: false, pages: [page, page, page], ...more });

function shown(pick: SourceRecord, selected: number[] = []) {
  const unlock = vi.fn<(source: SourceRecord, password: string) => Promise<SourceRecord>>();
  const edit = vi.fn(async () => true);
  const documents = new DocumentsController({
    sources: {
      pick: async () => pick,
      pickMany: async () => [],
      unlock,
      add: async () => ({ id: 'd1', pages: ['s1', 's2', 's3'] }),
      release: async () => {},
      reserve: () => () => {},
      title: async () => null,
      mergeIntoNewFile: async () => null,
    },
    folders: { choose: async () => null, existing: async () => [], writeParts: async () => [], savePart: async () => null, reveal: async () => {} },
    target: () => 1,
    name: () => 'a.pdf',
    pageIds: () => pages.map((page) => page.id),
    planSave: async () => ({}),
    edit,
    say: () => {},
    // Never drawn: the grid's thumbnails keep their shapes.
    renderSource: () => new Promise(() => {}),
  });
  const controller = { selectedPositions: () => selected } as unknown as OrganiseController;
  const list = { get: () => pages, subscribe: () => () => {} } as unknown as OrganisePages;
  render(<FromFileDialog documents={documents} controller={controller} pages={list} />);
  return { documents, unlock, edit };
}

describe('the insert dialog', () => {
  it('shows the password as typed when asked, and selects it for another try after a wrong one', async () => {
    const { documents, unlock } = shown(record({ needsPassword: true, pages: [] }));
    await act(() => documents.openFromFile('from-file'));
    const field = screen.getByLabelText('This file is protected. Password') as HTMLInputElement;
    expect(field.type).toBe('password');
    await userEvent.click(screen.getByRole('switch', { name: 'Show the file’s password' }));
    expect(field.type).toBe('text');

    unlock.mockRejectedValueOnce({ kind: 'wrong-password', message: 'no' });
    await userEvent.type(field, 'x');
    await userEvent.click(screen.getByRole('button', { name: 'Open' }));
    await screen.findByText('That password didn’t open it. Try again.');
    expect(unlock).toHaveBeenLastCalledWith(expect.objectContaining({ doc: 5 }), 'x');
    await waitFor(() => expect([field.selectionStart, field.selectionEnd]).toEqual([0, 1]));
    expect(document.activeElement).toBe(field);

    // What is typed next takes the wrong password's place.
    unlock.mockResolvedValueOnce(record());
    await userEvent.keyboard('u');
    await userEvent.click(screen.getByRole('button', { name: 'Open' }));
    await waitFor(() => expect((screen.getByLabelText('Pages to insert') as HTMLInputElement).value).toBe('1–3'));
    expect(unlock).toHaveBeenLastCalledWith(expect.anything(), 'u');
  });

  it('keeps the range and the page grid in step, and runs only with pages chosen', async () => {
    const { documents, edit } = shown(record(), [1]);
    await act(() => documents.openFromFile('from-file'));
    const range = screen.getByLabelText('Pages to insert') as HTMLInputElement;
    expect(range.value).toBe('1–3');
    expect(screen.getByText('The new pages will be pages 3–5.')).toBeTruthy();

    await userEvent.click(screen.getByRole('button', { name: 'Page 2' }));
    expect(range.value).toBe('1, 3');
    expect(screen.getByText('For example 1–3, 6 · 2 of 3 selected')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Page 2' }).getAttribute('aria-pressed')).toBe('false');

    await userEvent.clear(range);
    expect(screen.getByRole('button', { name: 'Insert 0 pages' }).hasAttribute('disabled')).toBe(true);
    await userEvent.type(range, '3,3');
    await userEvent.click(screen.getByRole('button', { name: 'Insert 1 page' }));
    await waitFor(() => expect(edit).toHaveBeenCalledTimes(1));
    expect(edit).toHaveBeenCalledWith(
      expect.objectContaining({ ops: [{ op: 'insertPagesFrom', args: { source: 'd1', pages: ['s3'], at: { after: 'p1' }, carry: { annotations: true, fields: 'rename' } } }] }),
    );
  });
});
