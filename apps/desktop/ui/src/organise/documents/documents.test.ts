import { describe, expect, it, vi } from 'vitest';
import type { OrganisePage } from '../pages';
import { buttonText, chosenPages, fromFileEdit, landing, landingLine, openingPlace } from './choice';
import { DocumentsController, type DocumentsParts } from './controller';
import type { SourceRecord } from './sources';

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

function made(overrides: Partial<DocumentsParts['sources']> = {}) {
  const said: string[] = [];
  const sources = {
    pick: vi.fn(async () => record(1) as SourceRecord | null),
    unlock: vi.fn(async () => record(1)),
    add: vi.fn(async () => ({ id: 'd1', pages: ['s1'] })),
    release: vi.fn(async () => {}),
    ...overrides,
  };
  const edit = vi.fn(async () => true);
  const documents = new DocumentsController({ sources, target: () => 7, edit, say: (message) => said.push(message), renderSource: vi.fn() });
  return { documents, sources, edit, said };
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
    expect(said).toEqual(['f1.pdf couldn’t be read, so nothing was inserted.']);
    expect(sources.release).toHaveBeenCalledWith(1);
    expect(edit).not.toHaveBeenCalled();
  });

  it('says so when the file picked is not a PDF it can open', async () => {
    const { documents, said } = made({ pick: vi.fn(async () => Promise.reject(new Error('not a pdf'))) });
    await documents.openFromFile('from-file');
    expect(said).toEqual(['It isn’t a PDF Osmira PDF can open, or it’s damaged beyond repair.']);
  });
});
