// @vitest-environment happy-dom
import { act, cleanup, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { FileHandle } from '../frame/platform';
import { documentReader } from '../frame/documentSlot';
import { OpenScreen } from './OpenScreen';
import { PasswordPrompt } from './PasswordPrompt';

afterEach(cleanup);

const handle = (name: string, bytes = ''): FileHandle => ({
  name,
  size: bytes.length,
  writable: false,
  read: async () => new TextEncoder().encode(bytes),
});

describe('open screen and password prompt', () => {
  it('shows a problem only for a file that is no PDF, and opens one that is', async () => {
    const user = userEvent.setup();
    const reader = documentReader({ opener: async () => ({ pageCount: 1 }) });
    const open = vi.spyOn(reader, 'open');
    const picks: FileHandle[][] = [[], [handle('notes.txt', 'hello')], [handle('scan', '%PDF-1.4')]];
    render(<OpenScreen reader={reader} pick={async () => picks.shift() ?? []} fromTransfer={async () => []} />);
    expect(screen.getByRole('heading', { name: 'Open a PDF' })).toBeTruthy();
    const choose = screen.getByRole('button', { name: 'Choose a file' });
    await user.click(choose);
    expect(screen.queryByRole('alert')).toBeNull();
    await user.click(choose);
    expect((await screen.findByRole('alert')).textContent).toContain("That isn't a PDF. Osmira PDF opens PDF files only.");
    await user.click(choose);
    await vi.waitFor(() => expect(open).toHaveBeenCalledOnce());
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('ignores an empty password, and after a wrong one shows the error with the field focused and selected', async () => {
    const user = userEvent.setup();
    const reader = documentReader({
      opener: async (_file, password) => {
        if (password === undefined) throw { code: 'password-required', message: 'needs' };
        if (password !== 'u') throw { code: 'wrong-password', message: 'wrong' };
        return { pageCount: 2 };
      },
    });
    const submit = vi.spyOn(reader, 'submitPassword');
    render(<PasswordPrompt reader={reader} />);
    await act(() => reader.open(handle('secret.pdf')));
    expect(screen.getByText('secret.pdf is encrypted. Enter its password to show the pages.')).toBeTruthy();
    const field = screen.getByLabelText('Password') as HTMLInputElement;
    expect(field.getAttribute('autocomplete')).toBe('off');
    expect(field.hasAttribute('data-1p-ignore')).toBe(true);
    await user.click(screen.getByRole('button', { name: 'Open' }));
    expect(submit).not.toHaveBeenCalled();
    await user.type(field, 'x{Enter}');
    expect(submit).toHaveBeenCalledWith('x');
    expect((await screen.findByRole('alert')).textContent).toContain("That password didn't open the file.");
    await vi.waitFor(() => expect(document.activeElement).toBe(field));
    expect([field.selectionStart, field.selectionEnd]).toEqual([0, 1]);
    expect(field.getAttribute('aria-invalid')).toBe('true');
    await user.clear(field);
    await user.type(field, 'u{Enter}');
    await vi.waitFor(() => expect(reader.getState().phase).toBe('open'));
    expect(screen.queryByRole('dialog')).toBeNull();
  });
});
