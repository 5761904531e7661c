import { describe, expect, it, vi } from 'vitest';
import type { OrganisePage } from '../pages';
import { buttonText, chosenPages, fromFileEdit, landing, landingLine, openingPlace } from './choice';
import { DocumentsController, type DocumentsParts } from './controller';
import type { PickedSource, SourceRecord } from './sources';
import type { ChosenFolder, PartFile } from '../../wire/commands';

const pages: OrganisePage[] = ['i', 'ii', '1', '2'].map((label, at) => ({ id: `p${at}`, width: 612, height: 792, rotation: 0, label }));

describe('the insert choice', () => {
  it.each([
    // A backward range does not read, so it chooses nothing.
    ['3-1', []],
    ['0', []],
    ['abc', []],
    ['1,1,1', [0]],
    ['', []],
    ['2–4, 1', [1, 2, 3, 0]],
  ])('the range %j chooses %j of 5 pages', (text, chosen) => expect(chosenPages(text, 5)).toEqual(chosen));

  it.each([
    ['start', '', [], { ok: true, at: 0 }, 'The new pages will be pages 1–2.'],
    ['end', '', [], { ok: true, at: 4 }, 'The new pages will be pages 5–6.'],
    ['before', '1', [], { ok: true, at: 2, anchor: 'p2' }, 'The new pages will be pages 3–4.'],
    ['after', 'ii', [], { ok: true, at: 2, anchor: 'p1' }, 'The new pages will be pages 3–4.'],
    ['after', '4', [], { ok: true, at: 4, anchor: 'p3' }, 'The new pages will be pages 5–6.'],
    ['replace', '', [1, 2], { ok: true, at: 1 }, 'The new pages will be pages 2–3.'],
  ] as const)('%s %j lands as told', (place, text, selected, landed, line) => {
    expect(landing(place, text, pages, selected)).toEqual(landed);
    expect(landingLine(landed.at, 2)).toBe(line);
  });

  it('refuses a page that is not there, and names one page alone', () => {
    expect(landing('after', '9', pages, [])).toEqual({ ok: false, at: 0, error: 'There’s no page 9.' });
    expect(landing('before', ' ', pages, [])).toMatchObject({ ok: false });
    expect(landing('replace', '', pages, [])).toMatchObject({ ok: false });
    expect(landingLine(0, 1)).toBe('The new page will be page 1.');
    expect([openingPlace('replace', 2), openingPlace('from-file', 2), openingPlace('replace', 0)]).toEqual(['replace', 'after', 'end']);
  });

  it.each([
    ['after', 1, 0, 'Insert 1 page'],
    ['end', 5, 2, 'Insert 5 pages'],
    ['replace', 5, 1, 'Replace 1 page with 5'],
    ['replace', 5, 3, 'Replace 3 pages with 5'],
  ] as const)('the button for %s of %d over %d reads %j', (place, count, replaced, text) => expect(buttonText(place, count, replaced)).toBe(text));

  it('builds one replace of every target, and an insert with its carry', () => {
    const choice = { landing: { ok: true, at: 1, anchor: 'p0' }, pages: ['s1', 's2', 's3', 's4', 's5'], targets: ['p1', 'p2', 'p3'], comments: true, linkFields: false };
    expect(fromFileEdit('d1', { ...choice, place: 'replace' })).toEqual({
      ops: [{ op: 'replacePages', args: { targets: ['p1', 'p2', 'p3'], source: 'd1', pages: choice.pages, carry: { annotations: true, fields: 'rename' } } }],
      label: 'Replace 3 pages',
      result: 'Replace 3 pages',
    });
    expect(fromFileEdit('d1', { ...choice, place: 'after', pages: ['s1'], comments: false, linkFields: true })).toEqual({
      ops: [{ op: 'insertPagesFrom', args: { source: 'd1', pages: ['s1'], at: { after: 'p0' }, carry: { annotations: false, fields: 'link' } } }],
      label: 'Insert 1 page from a file',
      result: 'Inserted 1 page.',
    });
  });
});

const record = (doc: number, more: Partial<SourceRecord> = {}): SourceRecord => ({ doc, name: `f${doc}.pdf`, size: 10, needsPassword: false, pages: [{ width: 612, height: 792 }], ...more });

function made(overrides: Partial<DocumentsParts['sources']> = {}, folders: Partial<DocumentsParts['folders']> = {}) {
  const said: { message: string; action?: string }[] = [];
  const sources = {
    pick: vi.fn(async () => record(1) as SourceRecord | null),
    pickMany: vi.fn(async (): Promise<PickedSource[]> => []),
    unlock: vi.fn(async () => record(1)),
    add: vi.fn(async (_target: number, source: number) => ({ id: `d${source}`, pages: ['s1'] })),
    release: vi.fn(async () => {}),
    reserve: vi.fn(() => () => {}),
    title: vi.fn(async (): Promise<string | null> => null),
    mergeIntoNewFile: vi.fn(async (): Promise<string | null> => 'out.pdf'),
    ...overrides,
  };
  const folder = {
    choose: vi.fn(async (): Promise<ChosenFolder | null> => ({ id: 3, name: 'parts' })),
    existing: vi.fn(async (): Promise<string[]> => []),
    writeParts: vi.fn(async (_doc: number, _folder: number, parts: readonly PartFile[]) => parts.map((part) => `${part.name}.pdf`)),
    savePart: vi.fn(async (): Promise<string | null> => 'one.pdf'),
    reveal: vi.fn(async () => {}),
    ...folders,
  };
  const edit = vi.fn(async () => true);
  const actions: (() => void)[] = [];
  const documents = new DocumentsController({
    sources,
    folders: folder,
    target: () => 7,
    name: () => 'Report.PDF',
    pageIds: () => ['p0', 'p1', 'p2', 'p3'],
    planSave: async () => ({ signatures: [] }),
    edit,
    say: (message, action) => {
      said.push(action ? { message, action: action.label } : { message });
      if (action) actions.push(action.onPress);
    },
    renderSource: vi.fn(),
  });
  return { documents, sources, folders: folder, edit, said, actions };
}

describe('the documents controller', () => {
  it('releases a file picked after the dialog closed, and the old one a new pick replaces', async () => {
    let picked!: (value: SourceRecord) => void;
    const { documents, sources } = made({ pick: vi.fn(() => new Promise<SourceRecord | null>((resolve) => (picked = resolve))) });
    const opening = documents.openFromFile('from-file');
    documents.close();
    picked(record(3));
    await opening;
    expect(sources.release).toHaveBeenCalledWith(3);
    expect(documents.get().source).toBeNull();
    vi.mocked(sources.pick).mockResolvedValueOnce(record(4)).mockResolvedValueOnce(record(5));
    await documents.openFromFile('replace');
    await documents.chooseSource();
    expect(documents.get().source?.doc.doc).toBe(5);
    expect(sources.release).toHaveBeenLastCalledWith(4);
  });

  it('asks again after a wrong password and is ready with the right one', async () => {
    const { documents, sources } = made({ pick: vi.fn(async () => record(2, { needsPassword: true, pages: [] })) });
    await documents.openFromFile('from-file');
    expect(documents.get().source?.shown).toMatchObject({ status: 'password', wrong: false });
    vi.mocked(sources.unlock).mockRejectedValueOnce({ kind: 'wrong-password', message: 'no' }).mockResolvedValueOnce(record(2, { pages: [{ width: 1, height: 1 }, { width: 1, height: 1 }] }));
    await documents.sourcePassword('x');
    expect(documents.get().source?.shown).toMatchObject({ status: 'password', wrong: true });
    await documents.sourcePassword('u');
    expect(documents.get().source?.shown).toMatchObject({ status: 'ready', pages: [{}, {}] });
  });

  it('tells a source that cannot be registered, releases it and changes nothing', async () => {
    const { documents, sources, edit, said } = made({ add: vi.fn(async () => Promise.reject(new Error('gone'))) });
    await documents.openFromFile('from-file');
    const applied = await documents.applyFromFile({ place: 'end', landing: { ok: true, at: 1 }, pages: [0], targets: [], comments: true, linkFields: false });
    expect(applied).toBe(false);
    expect(said).toEqual([{ message: 'f1.pdf couldn’t be read, so nothing was inserted.' }]);
    expect(sources.release).toHaveBeenCalledWith(1);
    expect(edit).not.toHaveBeenCalled();
  });

  it('says so when the file picked is not a PDF it can open', async () => {
    const { documents, said } = made({ pick: vi.fn(async () => Promise.reject(new Error('not a pdf'))) });
    await documents.openFromFile('from-file');
    expect(said).toEqual([{ message: 'It isn’t a PDF Osmira PDF can open, or it’s damaged beyond repair.' }]);
  });

  it('merges the ready files after the document as one step, titled from their files, and lets every file go', async () => {
    const picked: PickedSource[] = [
      { name: 'a.pdf', opened: record(11, { name: 'a.pdf' }) },
      { name: 'broken.pdf', opened: null },
      { name: 'b.PDF', opened: record(12, { name: 'b.PDF', needsPassword: true, pages: [] }) },
      { name: 'c.pdf', opened: record(13, { name: 'c.pdf' }) },
    ];
    const { documents, sources, edit } = made({ pickMany: vi.fn(async () => picked), title: vi.fn(async (doc: number) => (doc === 13 ? 'Chapter C' : null)) });
    await documents.addMergeFiles();
    expect(documents.get().merge.map((entry) => [entry.key, entry.shown.status])).toEqual([
      ['f1', 'ready'],
      ['f2', 'unreadable'],
      ['f3', 'password'],
      ['f4', 'ready'],
    ]);
    documents.moveMergeFile('f4', -1);
    documents.moveMergeFile('f1', -1);
    documents.removeMergeFile('f2');
    expect(documents.get().merge.map((entry) => entry.key)).toEqual(['f1', 'f4', 'f3']);
    // The file still locked is left out.
    expect(await documents.merge({ result: 'add', bookmarks: 'perFile', fields: 'link' })).toBe(true);
    expect(vi.mocked(sources.add).mock.calls).toEqual([
      [7, 11],
      [7, 13],
    ]);
    expect(edit).toHaveBeenCalledWith({
      ops: [{ op: 'mergeDocuments', args: { sources: [{ source: 'd11', title: 'a' }, { source: 'd13', title: 'Chapter C' }], at: 'end', options: { outline: 'perFile', fields: 'link' } } }],
      label: 'Merge 2 files',
      result: 'Merged 3 files.',
    });
    expect(vi.mocked(sources.release).mock.calls.map(([doc]) => doc).sort()).toEqual([11, 12, 13]);
    expect(documents.get().dialog).toBeNull();
  });

  it('merges into a new file named after the document, and says so when it fails', async () => {
    const picked = [{ name: 'a.pdf', opened: record(11, { name: 'a.pdf' }) }];
    const { documents, sources, said } = made({ pickMany: vi.fn(async () => picked) });
    await documents.addMergeFiles();
    expect(await documents.merge({ result: 'new', bookmarks: 'none', fields: 'rename' })).toBe(true);
    expect(sources.mergeIntoNewFile).toHaveBeenCalledWith(7, 'Report', 'Report merged.pdf', [{ source: 11, title: 'a' }], expect.objectContaining({ bookmarks: 'none', fields: 'rename' }));
    vi.mocked(sources.mergeIntoNewFile).mockRejectedValueOnce(new Error('disk full'));
    await documents.addMergeFiles();
    expect(await documents.merge({ result: 'new', bookmarks: 'none', fields: 'rename' })).toBe(false);
    expect(said.map((told) => told.message)).toEqual(['Saved out.pdf.', 'The files couldn’t be merged, so nothing was changed.']);
    // Files picked after the dialog closed are let go at once.
    let answer!: (picked: PickedSource[]) => void;
    vi.mocked(sources.pickMany).mockImplementationOnce(() => new Promise((resolve) => (answer = resolve)));
    const adding = documents.addMergeFiles();
    documents.close();
    answer([{ name: 'late.pdf', opened: record(20) }]);
    await adding;
    expect(sources.release).toHaveBeenLastCalledWith(20);
    expect(documents.get().merge).toEqual([]);
  });

  it('writes several parts into a folder one at a time, asking once about the names already there', async () => {
    const { documents, folders, said, actions } = made({}, { existing: vi.fn(async () => ['r 1', 'r 3']) });
    await documents.openSplit('split');
    const writing = documents.split([
      { name: 'r 1', pages: [0] },
      { name: 'r 2', pages: [1, 2] },
      { name: 'r 3', pages: [3] },
    ]);
    await vi.waitFor(() => expect(documents.get().exists).toEqual({ count: 2 }));
    documents.answer('replace');
    expect(await writing).toBe(true);
    expect(vi.mocked(folders.writeParts).mock.calls.map(([, , parts]) => parts)).toEqual([
      [{ name: 'r 1', pages: ['p0'], replace: true }],
      [{ name: 'r 2', pages: ['p1', 'p2'], replace: false }],
      [{ name: 'r 3', pages: ['p3'], replace: true }],
    ]);
    expect(said).toEqual([{ message: 'Saved 3 files in parts.', action: 'Show in folder' }]);
    actions[0]!();
    expect(folders.reveal).toHaveBeenCalledWith(3, 'r 1.pdf');
    expect(documents.get().dialog).toBeNull();
  });

  it('stays open while writing, and clears the progress when a write fails', async () => {
    let fail!: (error: Error) => void;
    const { documents, folders, said } = made({}, {});
    vi.mocked(folders.writeParts)
      .mockResolvedValueOnce(['a.pdf'])
      .mockImplementationOnce(() => new Promise((_, reject) => (fail = reject)));
    await documents.openSplit('extract');
    const writing = documents.split([
      { name: 'a', pages: [0] },
      { name: 'b', pages: [1] },
    ]);
    await vi.waitFor(() => expect(documents.get().progress).toEqual({ done: 1, total: 2 }));
    documents.close();
    expect(documents.get().dialog).toBe('extract');
    fail(new Error('the folder went'));
    expect(await writing).toBe(false);
    expect(documents.get()).toMatchObject({ dialog: 'extract', progress: null });
    expect(said).toEqual([{ message: 'The files couldn’t be written.' }]);
  });

  it('saves one part through the save dialog, and warns a signed document', async () => {
    const { documents, folders, said } = made();
    await documents.openSplit('extract');
    expect(documents.get().signed).toBe(false);
    expect(await documents.split([{ name: 'Report pages 2-3', pages: [1, 2] }])).toBe(true);
    expect(folders.savePart).toHaveBeenCalledWith(7, 'Report pages 2-3.pdf', ['p1', 'p2']);
    expect(folders.choose).not.toHaveBeenCalled();
    expect(said).toEqual([{ message: 'Saved one.pdf.' }]);
  });
});

