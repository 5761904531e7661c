// @vitest-environment happy-dom
import { act, cleanup, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { AttachmentsPanel } from './AttachmentsPanel';
import { AttachmentsController } from './controller';

afterEach(cleanup);

async function shown(list: unknown[], organising: boolean) {
  const controller = new AttachmentsController({
    attachments: async () => list,
    attachmentLimit: async () => 10_000,
    attachmentChecksum: async () => 'mismatch',
    pickAttachments: async () => [],
    saveAttachment: async () => 'none',
    apply: async () => true,
    undo: async () => null,
    toast: () => ({ dismiss() {} }),
  });
  const goToPage = vi.fn();
  const editInOrganise = vi.fn();
  render(<AttachmentsPanel controller={controller} organising={organising} label={(page) => String(page + 1)} goToPage={goToPage} editInOrganise={editInOrganise} />);
  await act(() => controller.refresh());
  return { controller, goToPage, editInOrganise, user: userEvent.setup() };
}

describe('the attachments tab', () => {
  it('says when there is nothing, and offers organise mode outside it', async () => {
    const { editInOrganise, user } = await shown([], false);
    expect(screen.getByText('No attachments')).toBeTruthy();
    expect(screen.getByText('Add a file to keep it inside this PDF.')).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Add file…' })).toBeNull();
    await user.click(screen.getByRole('button', { name: 'Edit in Organise' }));
    expect(editInOrganise).toHaveBeenCalled();
  });

  it('shows a file a comment holds, with its page, meaning and checksum', async () => {
    const { goToPage, user } = await shown(
      [{ id: 'a', name: 'plot.csv', mime: 'text/csv', size: 1234, embedded: true, hasChecksum: true, relationship: 'data', holders: [{ kind: 'fileAttachment', page: 2 }] }],
      false,
    );
    expect(screen.getByRole('option').textContent).toBe('plot.csv1.2 KB · DataData for page 3');
    expect(screen.getByText('Attachment · held by a comment on page 3')).toBeTruthy();
    expect(screen.getByText('The data this comment shows.')).toBeTruthy();
    expect(screen.getByText('Data (text/csv)')).toBeTruthy();
    expect(screen.getByText('1.2 KB (1,234 bytes)')).toBeTruthy();
    expect(await screen.findByText('Doesn’t match')).toBeTruthy();
    await user.click(screen.getByRole('button', { name: 'A comment on page 3' }));
    expect(goToPage).toHaveBeenCalledWith(2);
  });

  it('cannot save a file elsewhere or over the limit, and deletes only in organise mode', async () => {
    const { controller, user } = await shown(
      [
        { id: 'far', name: 'far.txt', embedded: false, hasChecksum: false, holders: [] },
        { id: 'big', name: '<b>big</b>', size: 10_001, embedded: true, hasChecksum: true, holders: [] },
      ],
      true,
    );
    expect(screen.getByText('This file isn’t inside the PDF: it names a file elsewhere, which Osmira PDF never fetches.')).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Save to disk…' })).toBeNull();
    expect(screen.getByRole('button', { name: 'Delete attachment' })).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Add file…' })).toBeTruthy();
    await user.click(screen.getByRole('listbox'));
    await user.keyboard('{End}');
    expect(controller.get().selected).toBe('big');
    expect(screen.getByRole('heading', { name: '<b>big</b>' })).toBeTruthy();
    expect(screen.getByText('This file is larger than Osmira PDF can hold in memory here (limit 10 KB).')).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Save to disk…' })).toBeNull();
    expect(screen.queryByText('Checksum')).toBeNull();
  });
});
