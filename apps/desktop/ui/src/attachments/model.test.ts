import { describe, expect, it } from 'vitest';
import { badgeOf, displayName, isProgram, kindOf, mimeFor, pdfDateUtc, placeOf, readAttachments, shortSize } from './model';

describe('attachment kinds', () => {
  it.each([
    ['notes.TXT', null, 'Text', false],
    ['run.sh', 'text/plain', 'Program', true],
    ['tool', 'application/x-msdownload', 'Program', true],
    ['page.JS', null, 'Program', true],
    ['report.pdf', null, 'PDF', false],
    ['x', 'application/pdf', 'PDF', false],
    ['sheet.ods', null, 'Spreadsheet', false],
    ['x', 'application/vnd.ms-excel', 'Spreadsheet', false],
    ['data.csv', null, 'Data', false],
    ['x', 'application/ld+json', 'Data', false],
    ['x', 'text/csv', 'Data', false],
    ['photo', 'IMAGE/PNG', 'Image', false],
    ['readme', 'text/markdown', 'Text', false],
    ['archive.tar', null, 'File', false],
    ['no-extension', null, 'File', false],
  ])('%s (%s) is %s', (name, mime, kind, program) => {
    expect(kindOf(name, mime)).toBe(kind);
    expect(isProgram(name, mime)).toBe(program);
  });

  it.each([
    ['data.csv', 'text/csv'],
    ['notes.TXT', 'text/plain'],
    ['a.jpeg', 'image/jpeg'],
    ['a.JPG', 'image/jpeg'],
    ['a.xlsx', 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet'],
    ['a.xml', 'text/xml'],
    ['run.sh', 'application/octet-stream'],
    ['noext', 'application/octet-stream'],
  ])('a new %s is given %s', (name, mime) => expect(mimeFor(name)).toBe(mime));
});

describe('reading the list', () => {
  it('keeps odd members out and reads an unknown relationship as unspecified', () => {
    const [file, other] = readAttachments([
      { id: 'a', name: 'x', relationship: 'friendOf', size: 2 ** 53, holders: [{ kind: 'page' }, { kind: 'annotation', page: 3 }, 7] },
      { id: 'b', size: -1, holders: 'no' },
      { name: 'no id' },
      null,
    ]);
    expect(file).toMatchObject({ id: 'a', relationship: 'unspecified', size: null, embedded: false, hasChecksum: false });
    expect(file!.holders).toEqual([
      { kind: 'page', page: null },
      { kind: 'annotation', page: 3 },
    ]);
    // A page holder without its page belongs nowhere; the comment is where it is.
    expect(placeOf(file!)).toEqual({ kind: 'comment', page: 3 });
    expect(other).toMatchObject({ id: 'b', size: null, holders: [] });
    expect(() => readAttachments({})).toThrow();
  });

  it.each([
    [{ name: '  report.pdf ', key: 'k' }, 'report.pdf'],
    [{ name: '', key: ' key.txt ' }, 'key.txt'],
    [{ name: '   ', key: null }, 'Untitled file'],
    [{ name: null, key: '' }, 'Untitled file'],
    [{ name: 'a\u0000b\nc.txt', key: null }, 'a b c.txt'],
    [{ name: '<b>bold</b>.txt', key: null }, '<b>bold</b>.txt'],
  ])('names %j %s', (file, name) => expect(displayName(file)).toBe(name));
});

describe('badges and places', () => {
  const label = (page: number) => ['i', 'ii', '1'][page] ?? String(page + 1);
  it.each([
    ['data', [{ kind: 'page', page: 1 }], 'Data for page ii'],
    ['source', [{ kind: 'document', page: null }], 'Source of the document'],
    ['supplement', [{ kind: 'fileAttachment', page: 2 }], 'Supplement to page 1'],
    ['unspecified', [{ kind: 'document', page: null }], null],
    ['data', [{ kind: 'embeddedFiles', page: null }], null],
    ['data', [{ kind: 'page', page: null }], null],
  ] as const)('%s held by %j: %s', (relationship, holders, badge) => expect(badgeOf({ relationship, holders }, label)).toBe(badge));
});

describe('sizes and dates', () => {
  it.each([
    [0, '0 bytes'],
    [999, '999 bytes'],
    [1234, '1.2 KB'],
    [999_999, '1 MB'],
    [2 ** 40, '1.1 TB'],
  ])('%d bytes read %s', (bytes, text) => expect(shortSize(bytes)).toBe(text));

  it('writes a file time as a UTC PDF date, and none when unknown', () => {
    expect(pdfDateUtc(Date.UTC(2024, 0, 2, 3, 4, 5))).toBe('D:20240102030405Z');
    expect(pdfDateUtc(null)).toBeNull();
    expect(pdfDateUtc(Number.NaN)).toBeNull();
    expect(pdfDateUtc(8.64e15 + 1)).toBeNull();
  });
});
