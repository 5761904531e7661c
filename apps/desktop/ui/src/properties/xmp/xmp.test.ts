// @vitest-environment happy-dom
import { describe, expect, it } from 'vitest';
import { withEdit, xmpOperations, type XmpEdit } from './edits';
import { readPacket } from './packet';
import { filtered, schemasOf } from './schema';
import { checkValue, validXmlName, type ValueType } from './values';

const packet = (body: string, extra = '') => `<?xpacket begin="" id="W5M0MpCehiHzreSzNTczkc9d"?>
<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#"${extra}>${body}</rdf:RDF></x:xmpmeta>
<?xpacket end="w"?>`;

describe('typed values', () => {
  const value = (type: ValueType, text: string) => {
    const checked = checkValue(type, text);
    return checked.ok ? checked.value.value : checked.error;
  };
  it.each<[ValueType, string, unknown]>([
    ['integer', '007', 7],
    ['integer', '-42', -42],
    ['integer', '1.0', 'Enter a whole number, such as 42.'],
    ['integer', '9007199254740993', 'Enter a whole number, such as 42.'],
    ['real', '1.0', 1],
    ['real', '2.5', 2.5],
    ['real', '-.5', 'Enter a number, such as 2.5.'],
    ['real', '1e3', 'Enter a number, such as 2.5.'],
    ['boolean', 'TRUE', true],
    ['boolean', 'false', false],
    ['boolean', 'yes', 'Enter True or False.'],
    ['date', '2026', 'D:2026'],
    ['date', '2026-10-14T10:20:00Z', 'D:20261014102000Z'],
    ['date', '2026-10-14T10:20+02:00', "D:202610141020+02'00'"],
    ['date', '2026-10-14T10:20:00.25-05:30', "D:20261014102000-05'30'"],
    ['date', '2026-13-01', 'Enter a date such as 2026-10-14 or 2026-10-14T10:20:00Z.'],
    ['uri', '  ', 'Enter an address.'],
    ['seq', '\n a \n\n b', [{ type: 'text', value: 'a' }, { type: 'text', value: 'b' }]],
    ['bag', ' \n ', 'Enter at least one item.'],
    ['langAlt', 'x-default: Free\nde: Frei', [{ lang: 'x-default', text: 'Free' }, { lang: 'de', text: 'Frei' }]],
    ['langAlt', 'en: a\nEN: b', 'Start each line with a language and a colon, each language once.'],
    ['langAlt', ': x', 'Start each line with a language and a colon, each language once.'],
    ['langAlt', '1x: y', 'Start each line with a language and a colon, each language once.'],
  ])('%s %j reads %j', (type, text, expected) => expect(value(type, text)).toEqual(expected));

  it.each([
    ['review', true],
    ['_a.b-c', true],
    ['xmlfoo', false],
    ['XMLfoo', false],
    ['1a', false],
    ['a b', false],
    ['', false],
  ])('takes %j as a prefix or name: %s', (text, ok) => expect(validXmlName(text)).toBe(ok));
});

describe('the edits list', () => {
  const set = (name: string, value = 'x'): XmpEdit => ({ kind: 'set', namespace: 'n', prefix: 'p', name, value: { type: 'text', value } });
  it('keeps one edit per property, a replacement alone, and a property edit drops a replacement', () => {
    let edits = withEdit([], set('a'));
    edits = withEdit(edits, set('b'));
    edits = withEdit(edits, set('a', 'y'));
    expect(edits).toEqual([set('b'), set('a', 'y')]);
    edits = withEdit(edits, { kind: 'remove', namespace: 'n', name: 'b' });
    expect(edits).toEqual([set('a', 'y'), { kind: 'remove', namespace: 'n', name: 'b' }]);
    edits = withEdit(edits, { kind: 'replace', xml: '<x/>' });
    expect(edits).toEqual([{ kind: 'replace', xml: '<x/>' }]);
    expect(withEdit(edits, set('c'))).toEqual([set('c')]);
    expect(xmpOperations([set('c'), { kind: 'remove', namespace: 'n', name: 'b' }, { kind: 'replace', xml: '<x/>' }])).toEqual([
      { op: 'setXmpProperty', args: { namespace: 'n', prefix: 'p', name: 'c', value: { type: 'text', value: 'x' } } },
      { op: 'removeXmpProperty', args: { namespace: 'n', name: 'b' } },
      { op: 'replaceXmpPacket', args: { xml: '<x/>' } },
    ]);
  });
});

describe('reading a packet', () => {
  it('groups attributes and elements by namespace in the schemas order, with their types', () => {
    const read = readPacket(
      packet(`<rdf:Description rdf:about="" xmlns:zz="http://z/" xmlns:review="http://example.org/review/" xmlns:pdf="http://ns.adobe.com/pdf/1.3/"
          xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:pdfaid="http://www.aiim.org/pdfa/ns/id/" xmlns:xmp="http://ns.adobe.com/xap/1.0/"
          review:status="approved" pdfaid:part="2" pdf:Producer="P">
        <zz:link rdf:resource="http://example.org/"/>
        <dc:rights><rdf:Alt><rdf:li xml:lang="x-default">Free</rdf:li><rdf:li xml:lang="de">Frei</rdf:li><rdf:li>Plain</rdf:li></rdf:Alt></dc:rights>
        <dc:subject><rdf:Bag><rdf:li>a</rdf:li><rdf:li>b</rdf:li></rdf:Bag></dc:subject>
        <xmp:Thumbnails><rdf:Alt><rdf:li rdf:parseType="Resource"><xmp:format>JPEG</xmp:format></rdf:li></rdf:Alt></xmp:Thumbnails>
        <zz:nested rdf:parseType="Resource"><zz:a>1</zz:a></zz:nested>
      </rdf:Description>`),
    );
    expect(read.ok).toBe(true);
    if (!read.ok) return;
    const schemas = schemasOf(read.descriptions);
    expect(schemas.map((schema) => schema.prefix)).toEqual(['dc', 'pdf', 'xmp', 'pdfaid', 'review', 'zz']);
    const row = (prefix: string, name: string) => schemas.flatMap((s) => s.properties).find((p) => p.prefix === prefix && p.name === name);
    expect(row('dc', 'rights')).toMatchObject({ type: 'langAlt', text: 'x-default: Free\nde: Frei\nx-default: Plain', note: null });
    expect(row('dc', 'subject')).toMatchObject({ type: 'bag', text: 'a\nb' });
    expect(row('zz', 'link')).toMatchObject({ type: 'uri', text: 'http://example.org/' });
    expect(row('xmp', 'Thumbnails')?.type).toBe('structured');
    expect(row('zz', 'nested')?.type).toBe('structured');
    expect(row('pdfaid', 'part')?.note).toBe('kept');
    expect(row('pdf', 'Producer')?.note).toBe('described');
    expect(filtered(schemas, 'APPROVED').flatMap((s) => s.properties.map((p) => p.name))).toEqual(['status']);
    expect(filtered(schemas, 'dc:sub').flatMap((s) => s.properties.map((p) => p.name))).toEqual(['subject']);
  });

  it('reports what keeps a packet from being read, expanding no entity and never hanging', () => {
    const error = (xml: string) => {
      const read = readPacket(xml);
      return read.ok ? null : read.error;
    };
    expect(error('')).not.toBeNull();
    expect(error('<x:xmpmeta xmlns:x="adobe:ns:meta/"/>')).toBe('The packet has no rdf:RDF element.');
    expect(error(packet('<rdf:Description><rdf:li></rdf:Description>'))).toMatch(/^Line 2: Opening and ending tag mismatch/);
    const entities = `<?xml version="1.0"?>\n<!DOCTYPE x [<!ENTITY a "${'A'.repeat(100)}"><!ENTITY b "&a;&a;&a;&a;">]>\n${packet('<rdf:Description>&b;</rdf:Description>')}`;
    expect(error(entities)).toBe('Line 2: The packet declares a document type, which XMP does not allow.');
    const deep = packet(`<rdf:Description xmlns:d="http://d/"><d:v>${'<d:e>'.repeat(10_000)}${'</d:e>'.repeat(10_000)}</d:v></rdf:Description>`);
    const read = readPacket(deep);
    if (read.ok) expect(schemasOf(read.descriptions)[0]!.properties[0]!.type).toBe('structured');
    const big = packet(`<rdf:Description xmlns:d="http://d/" d:v="${'x'.repeat(8 * 1024 * 1024)}"/>`);
    const large = readPacket(big);
    expect(large.ok && schemasOf(large.descriptions)[0]!.properties[0]!.text.length).toBe(8 * 1024 * 1024);
  });
});

describe('the web view parser’s report', () => {
  it('reads as "Line {line}: {message}"', () => {
    const scope = {
      DOMParser: class {
        parseFromString() {
          const document = new globalThis.DOMParser().parseFromString('<a/>', 'application/xml');
          const report = document.createElement('parsererror');
          report.innerHTML =
            '<h3>This page contains the following errors:</h3><div>error on line 3 at column 89: StartTag: invalid element name\n</div><h3>Below is a rendering of the page up to the first error.</h3>';
          document.documentElement.append(report);
          return document;
        }
      } as unknown as typeof DOMParser,
    };
    expect(readPacket('<x/>', scope)).toEqual({ ok: false, error: 'Line 3: StartTag: invalid element name' });
  });
});
