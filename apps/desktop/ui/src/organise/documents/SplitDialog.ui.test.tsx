// @vitest-environment happy-dom
import { act, cleanup, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { ChosenFolder, PartFile } from '../../wire/commands';
import type { OrganiseController } from '../controller';
import type { OrganisePage, OrganisePages } from '../pages';
import { DocumentsController } from './controller';
import { SplitDialog } from './SplitDialog';

afterEach(cleanup);

const pages: OrganisePage[] = ['i', 'ii', '1', '2', '3', '4'].map((label, at) => ({ id: `p${at}`, width: 612, height: 792, rotation: 0, label }));

function shown(selected: number[]) {
  let finish!: () => void;
  const writeParts = vi.fn(async (_doc: number, _folder: number, parts: readonly PartFile[]) => {
    if (parts[0]!.name === 'report 2') await new Promise<void>((resolve) => (finish = resolve));
    return parts.map((part) => `${part.name}.pdf`);
  });
  const documents = new DocumentsController({
    sources: { pick: async () => null, pickMany: async () => [], unlock: vi.fn(), add: vi.fn(), release: async () => {}, reserve: () => () => {}, title: async () => null, mergeIntoNewFile: async () => null },
    folders: { choose: async (): Promise<ChosenFolder | null> => ({ id: 1, name: 'out' }), existing: async (_folder: number, names: readonly string[]) => names.slice(0, 1), writeParts, savePart: async () => null, reveal: async () => {} },
    target: () => 1,
    name: () => 'report.PDF',
    pageIds: () => pages.map((page) => page.id),
    planSave: async () => ({ signatures: [{ field: 'Sig' }] }),
    edit: async () => true,
    say: () => {},
    renderSource: () => new Promise(() => {}),
  });
  const controller = { selectedPositions: () => selected } as unknown as OrganiseController;
  const list = { get: () => pages, subscribe: () => () => {} } as unknown as OrganisePages;
  render(<SplitDialog documents={documents} controller={controller} pages={list} name={() => 'report.PDF'} />);
  return { documents, writeParts, finish: () => finish() };
}

describe('the split dialog', () => {
  it('starts an extract with the selection, names its parts by their pages, and warns of signatures', async () => {
    const { documents } = shown([2, 3, 4]);
    await act(() => documents.openSplit('extract'));
    expect((screen.getByLabelText('Ranges') as HTMLInputElement).value).toBe('1–3');
    expect(screen.getByText('The new files won’t be signed.')).toBeTruthy();
    expect(screen.getByText('report pages 1-3.pdf · 1–3')).toBeTruthy();
    expect(screen.getByText('It saves as a new file.')).toBeTruthy();

    await userEvent.clear(screen.getByLabelText('Ranges'));
    await userEvent.type(screen.getByLabelText('Ranges'), 'i-1, ii-2');
    expect(screen.getByText('Pages ii–1 are in more than one file.')).toBeTruthy();
    expect(screen.getByText('You’ll get 2 files')).toBeTruthy();
    expect(screen.getByText('You’ll choose a folder for the files.')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Split into 2 files' }).hasAttribute('disabled')).toBe(false);
    await userEvent.click(screen.getByRole('radio', { name: 'File name and number' }));
    expect(screen.getByText('report 1.pdf · i–1')).toBeTruthy();
    expect(screen.getByRole('radio', { name: 'Top-level bookmarks: this file has no bookmarks' }).hasAttribute('disabled')).toBe(true);
  });

  it('asks about a file already there with Keep both the default, and stays open while it writes', async () => {
    const { documents, writeParts, finish } = shown([]);
    await act(() => documents.openSplit('split'));
    await userEvent.clear(screen.getByLabelText('Pages in each file'));
    await userEvent.type(screen.getByLabelText('Pages in each file'), '4');
    await userEvent.click(screen.getByRole('button', { name: 'Split into 2 files' }));
    const question = await screen.findByRole('alertdialog', { name: '1 file already exists in this folder' });
    expect(Array.from(question.querySelectorAll('button'), (button) => button.textContent)).toEqual(['Cancel', 'Replace', 'Keep both']);
    // The default button.
    const keep = screen.getByRole('button', { name: 'Keep both' });
    expect(keep.dataset.variant).toBe('primary');
    await userEvent.click(keep);
    await screen.findByText('Writing file 2 of 2');
    await userEvent.keyboard('{Escape}');
    expect(screen.getByRole('dialog', { name: 'Split document' })).toBeTruthy();
    act(() => finish());
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(writeParts.mock.calls.map(([, , parts]) => parts[0]!.replace)).toEqual([false, false]);
  });
});
