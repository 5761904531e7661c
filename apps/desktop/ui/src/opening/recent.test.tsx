// @vitest-environment happy-dom
import { act, cleanup, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { desktop, settle } from '../test/desktop';
import { recordOf } from './opening';
import { desktopRecent, recentEntries, recentList, RecentSection, type RecentEntry, type RecentFiles } from './recent';

afterEach(cleanup);

const entry = (id: string, change: Partial<RecentEntry> = {}): RecentEntry => ({
  id,
  name: `${id}.pdf`,
  size: 10,
  lastOpened: Date.UTC(2026, 11, 17, 12),
  hasHandle: true,
  missing: false,
  ...change,
});

describe('the recent adapter', () => {
  it('keeps only what the desktop could have listed, and bears 10,000 entries', () => {
    const listed = [
      { id: 'a', name: 'a.pdf', size: 3, lastOpened: 5, pages: 2, hasHandle: true, missing: false },
      { id: 'b', name: '<b>bold</b>\u0007.pdf', pages: -1, hasHandle: 'yes' },
      { id: 7, name: 'x' },
      null,
      'c',
    ];
    expect(recentEntries(listed)).toEqual([
      { id: 'a', name: 'a.pdf', size: 3, lastOpened: 5, pages: 2, hasHandle: true, missing: false },
      { id: 'b', name: '<b>bold</b>\u0007.pdf', size: 0, lastOpened: 0, hasHandle: false, missing: false },
    ]);
    expect(recentEntries({ entries: [] })).toEqual([]);
    const many = Array.from({ length: 10_000 }, (_, n) => ({ id: `r${n}`, name: `${n}.pdf`, size: 1, lastOpened: n, hasHandle: true, missing: false }));
    expect(recentEntries(many)).toHaveLength(10_000);
  });

  it.each([
    ['a record', () => ({ doc: 4, name: 'a.pdf', size: 3, pageCount: 2 }), 'file'],
    ['nothing', () => null, 'null'],
    ['an io error', () => Promise.reject({ kind: 'io', message: 'gone' }), 'io'],
    ['already open', () => Promise.reject({ kind: 'already-open', message: 'shown' }), 'already-open'],
    ['another error', () => Promise.reject({ kind: 'damaged', message: 'broken' }), 'failing file'],
  ])('reopens an entry that answers %s', async (_name, answer, outcome) => {
    const { shell, sent } = desktop({ recent_open: answer });
    const reopened = desktopRecent(shell).reopen('r1', 'a.pdf');
    expect(sent('recent_open')).toEqual([{ id: 'r1' }]);
    if (outcome === 'file') expect(recordOf((await reopened)!)?.doc).toBe(4);
    else if (outcome === 'null') expect(await reopened).toBeNull();
    else if (outcome === 'failing file') await expect((await reopened)!.read()).rejects.toMatchObject({ code: 'damaged', message: 'broken' });
    else await expect(reopened).rejects.toMatchObject({ code: outcome });
  });
});

// A desktop list the test changes, behind the adapter.
function stub(initial: RecentEntry[]) {
  let entries = initial;
  const opened: string[] = [];
  const files: RecentFiles = {
    list: vi.fn(async () => entries),
    add: () => {},
    remove: vi.fn(async (id: string) => void (entries = entries.filter((known) => known.id !== id))),
    clear: vi.fn(async () => void (entries = [])),
    reopen: vi.fn(async (id: string) => {
      const found = entries.find((known) => known.id === id);
      if (!found || found.missing || id === 'deleted') {
        entries = entries.map((known) => (known.id === id ? { ...known, missing: true } : known));
        throw { kind: 'io', message: 'No such file' };
      }
      if (found.name === 'shown.pdf') throw { kind: 'already-open', message: 'open in a window' };
      return { name: found.name, size: 1, writable: false, read: async () => new Uint8Array() };
    }),
  };
  const toast = vi.fn();
  const warn = vi.fn();
  const list = recentList(files, { open: async (file) => void opened.push(file.name), toast, warn });
  return { files, list, opened, toast, warn, set: (next: RecentEntry[]) => (entries = next) };
}

describe('the recent list', () => {
  it('opens an entry, or the first that reopens by itself, and tells of a gone file', async () => {
    const made = stub([entry('gone', { hasHandle: false }), entry('first'), entry('shown', { name: 'shown.pdf' }), entry('deleted')]);
    await made.list.refresh();
    await made.list.open();
    await made.list.open('shown');
    expect(made.opened).toEqual(['first.pdf']);
    expect(made.toast).not.toHaveBeenCalled();

    await made.list.open('deleted');
    expect(made.toast).toHaveBeenCalledWith("deleted.pdf couldn't be opened. It may have been moved or deleted.");
    expect(made.list.get().find((known) => known.id === 'deleted')?.missing).toBe(true);
  });

  it('keeps the old list when reading it fails', async () => {
    const made = stub([entry('a')]);
    await made.list.refresh();
    vi.mocked(made.files.list).mockRejectedValueOnce(new Error('no bridge'));
    await made.list.refresh();
    expect(made.list.get().map((known) => known.id)).toEqual(['a']);
    expect(made.warn).toHaveBeenCalledWith('the recent files list failed', expect.any(Error));
  });
});

describe('the recent section', () => {
  it('lists entries with their facts, removes one and clears the list', async () => {
    const made = stub([
      entry('new', { name: 'new <i>one</i>.pdf', pages: 3 }),
      entry('single', { pages: 1 }),
      entry('gone', { missing: true }),
    ]);
    render(<RecentSection list={made.list} remember />);
    await settle();
    const rows = () => screen.queryAllByRole('listitem').map((row) => row.textContent);
    expect(rows()).toEqual([
      'new <i>one</i>.pdfThis device · 3 pages17 Dec 2026',
      'single.pdfThis device · 1 page17 Dec 2026',
      'gone.pdfThis device · File not foundRemove',
    ]);
    expect(screen.getByText('Recent files are kept on this computer only.')).toBeTruthy();

    await userEvent.click(screen.getByRole('button', { name: 'Remove gone.pdf from recent files' }));
    await settle();
    expect(made.files.remove).toHaveBeenCalledWith('gone');
    expect(rows()).toHaveLength(2);

    await userEvent.click(within(screen.getAllByRole('listitem')[1]!).getByRole('button'));
    expect(made.opened).toEqual(['single.pdf']);

    await userEvent.click(screen.getByRole('button', { name: 'Clear list' }));
    await settle();
    expect(screen.queryByRole('heading', { name: 'Recent' })).toBeNull();
    expect(screen.queryByText('Recent files are kept on this computer only.')).toBeNull();
  });

  it('says only that it is not remembering when remembering is off', async () => {
    const made = stub([entry('a')]);
    render(<RecentSection list={made.list} remember={false} />);
    await act(async () => made.list.refresh());
    expect(document.body.textContent).toBe("Osmira PDF isn't remembering recent files. Turn on Remember recent files in Settings.");
  });
});
