// @vitest-environment happy-dom
import { describe, expect, it } from 'vitest';
import { readProperties } from './answer';
import { showDate } from './dates';
import { copyAllText, describedValues, fileSize, labelRuns, pageSizes, readView } from './readView';

const letter = { width: 612, height: 792, rotation: 0 };
const a4 = { width: 595.3, height: 841.9, rotation: 0 };

const packet = (body: string) => `<?xpacket begin="" id="W5M0MpCehiHzreSzNTczkc9d"?>
<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">${body}</rdf:RDF></x:xmpmeta>
<?xpacket end="w"?>`;

describe('the read view', () => {
  it.each([
    [999, '999 bytes'],
    [1000, '1 KB (1,000 bytes)'],
    [1_500_000, '1.5 MB (1,500,000 bytes)'],
    [999_999, '1 MB (999,999 bytes)'],
    [2_345_678_901, '2.3 GB (2,345,678,901 bytes)'],
  ])('writes %d bytes as %s', (bytes, text) => expect(fileSize(bytes)).toBe(text));

  it('names page sizes within 2 points either way round, else in inches, most frequent first', () => {
    expect(pageSizes([letter, letter])).toBe('US Letter · all pages');
    expect(pageSizes([{ width: 842, height: 595, rotation: 0 }])).toBe('A4 · all pages');
    expect(pageSizes([letter, a4, letter])).toBe('Mixed: 2 US Letter, 1 A4');
    expect(pageSizes([{ width: 300, height: 500, rotation: 90 }])).toBe('6.94 × 4.17 in · all pages');
    expect(pageSizes([{ width: 616, height: 792, rotation: 0 }])).toBe('8.56 × 11 in · all pages');
  });

  it('joins labels with a prefix and following numbers into runs', () => {
    expect(labelRuns(['i', 'ii', 'iii', '1', '2', '3', 'A-1', 'A-2', '5', 'B'])).toBe('i, ii, iii, 1–3, A-1–A-2, 5, B');
    expect(labelRuns(['7'])).toBe('7');
  });

  it.each([
    ['D:2026', '2026'],
    ['D:202610', 'Oct 2026'],
    ['D:20261014', '14 Oct 2026'],
    ['2026-10-14', '14 Oct 2026'],
    ['D:2026-13-40', 'D:2026-13-40'],
    ['D:20261340', 'D:20261340'],
    ['yesterday', 'yesterday'],
  ])('shows the date %s as %s', (text, shown) => expect(showDate(text)).toBe(shown));

  it('shows a date with a time as a medium date with a short time', () => {
    expect(showDate('D:20261014102000Z')).toMatch(/^14 Oct 2026, \d{2}:\d{2}$/);
  });

  it('takes the description from the packet as elements or attributes, else from Info', () => {
    const answer = (xml: string | undefined) =>
      readProperties({
        properties: { title: 'Info title', author: 'Info author', producer: 'P', creator: 'P', keywords: 'k' },
        xmp: xml === undefined ? { status: 'absent' } : { status: 'parsed', xml },
        metadata: {},
      });
    const elements = packet(`<rdf:Description xmlns:dc="http://purl.org/dc/elements/1.1/">
      <dc:title><rdf:Alt><rdf:li xml:lang="de">Titel</rdf:li><rdf:li xml:lang="x-default">Title</rdf:li></rdf:Alt></dc:title>
      <dc:creator><rdf:Seq><rdf:li>Ann</rdf:li><rdf:li>Bob</rdf:li></rdf:Seq></dc:creator></rdf:Description>`);
    expect(describedValues(answer(elements))).toMatchObject({ title: 'Title', author: 'Ann; Bob', keywords: 'k' });
    const attributes = packet(`<rdf:Description xmlns:pdf="http://ns.adobe.com/pdf/1.3/" pdf:Keywords="a, b" pdf:Producer="Q"/>`);
    expect(describedValues(answer(attributes))).toMatchObject({ title: 'Info title', keywords: 'a, b', producer: 'Q' });
    expect(describedValues(answer('<x:xmpmeta xmlns:x="adobe:ns:meta/"><broken'))).toMatchObject({ title: 'Info title' });
    const made = readView(answer(attributes), [letter]).sections[0]!.rows.find((row) => row.key === 'madeWith');
    expect(made?.value).toBe('P · saved by Q');
  });

  it('copies every section and the fonts as text', () => {
    const answer = readProperties({
      properties: {
        version: '1.5',
        pageCount: 3,
        fileSize: 1500,
        linearized: true,
        contains: { attachments: 1, forms: false, javascript: true },
        encryption: { cipher: 'aes-256', keyBits: 256, revision: 6, permissions: { print: true, printHighQuality: false, copy: false, modify: true, annotate: true, fillForms: true } },
        signatures: 2,
        fonts: [{ name: 'ABCDEF+Serif', kind: 'Type1', embedded: true, subset: true }, { kind: 'TrueType', embedded: false }],
      },
      labels: ['i', '1', '2'],
      metadata: {},
      xmp: { status: 'absent' },
    });
    expect(copyAllText(readView(answer, [letter, letter, letter], { description: false }))).toBe(
      [
        'Document',
        'PDF version: 1.5',
        'Pages: 3 · labelled i, 1–2',
        'Page size: US Letter · all pages',
        'File size: 1.5 KB (1,500 bytes)',
        'Tagged: No',
        'Fast web view: Yes',
        'Contains: 1 attachment · no forms · JavaScript',
        '',
        'Security',
        'Encryption: Password protected · AES (revision 6)',
        'Permissions: Printing: standard quality only · Copying text: not allowed · Changing the document: allowed · Comments: allowed · Filling forms: allowed',
        'Signatures: 2 signatures present, not verified',
        '',
        'Fonts',
        'ABCDEF+Serif · Type1 · Embedded, subset',
        '(no name) · TrueType · Not embedded · shown with a similar font',
      ].join('\n'),
    );
  });

  it('reads an answer without fonts, or with thousands of them', () => {
    const none = readView(readProperties({ properties: { encryption: { cipher: 'xyz', keyBits: 40 } } }), []);
    expect(copyAllText(none)).toContain('Fonts\nThe pages use no fonts.');
    expect(copyAllText(none)).toContain("Encryption: Password protected · a cipher Osmira PDF doesn't name, 40-bit (revision 0)");
    const many = Array.from({ length: 5000 }, (_, n) => ({ name: `F${n}`, kind: 'Type1', embedded: true }));
    expect(readView(readProperties({ properties: { fonts: many } }), []).fonts).toHaveLength(5000);
  });
});
