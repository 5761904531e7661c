import { describe, expect, it } from 'vitest';
import { readProperties, type MetadataFacts } from './answer';
import { formOf, noticesOf, operationsOf, patchOf, removedKeys, splitKeywords, type InfoForm } from './description';
import { localInputOf, pdfDateOfInput } from './dates';

const metadataOf = (metadata: Record<string, unknown>): MetadataFacts => readProperties({ metadata }).metadata;

function edited(metadata: MetadataFacts, change: Partial<InfoForm>) {
  const initial = formOf(metadata);
  return { form: { ...initial, ...change }, initial };
}

describe('the description patch', () => {
  const file = metadataOf({ title: 'Old', authors: ['Ann'], keywords: 'plot; graph, plot', created: 'D:20260101120000Z', producer: 'P', packet: 'parsed' });

  it('fills the form from the metadata', () => {
    expect(formOf(file)).toMatchObject({ title: 'Old', authors: 'Ann', keywords: ['plot', 'graph'], subject: '', created: localInputOf('D:20260101120000Z') });
  });

  it('sends only fields the user changed to something else', () => {
    const cases: [Partial<InfoForm>, Record<string, unknown>][] = [
      [{}, {}],
      [{ authors: 'Ann; Bob;' }, { authors: ['Ann', 'Bob'] }],
      [{ authors: ' Ann ' }, {}],
      [{ title: ' New ' }, { title: 'New' }],
      [{ title: '' }, { title: null }],
      [{ subject: '  ' }, {}],
      [{ keywords: ['graph', 'plot'] }, { keywords: 'graph, plot' }],
      [{ keywords: [] }, { keywords: null }],
    ];
    for (const [change, patch] of cases) {
      const { form, initial } = edited(file, change);
      expect(patchOf(form, initial, file), JSON.stringify(change)).toEqual(patch);
    }
  });

  it('writes the creation date in local time with its offset, compared to the minute', () => {
    const { form, initial } = edited(file, { created: '2026-10-14T10:20' });
    const offset = -new Date(2026, 9, 14, 10, 20).getTimezoneOffset();
    const zone = offset === 0 ? 'Z' : `${offset < 0 ? '-' : '+'}${String(Math.floor(Math.abs(offset) / 60)).padStart(2, '0')}'${String(Math.abs(offset) % 60).padStart(2, '0')}'`;
    expect(patchOf(form, initial, file)).toEqual({ created: `D:20261014102000${zone}` });
    expect(pdfDateOfInput('2026-02-30T10:00')).toBeNull();
    // Typed again as it was: nothing to send.
    const again = edited(file, {});
    expect(patchOf({ ...again.form, created: '' }, { ...again.initial, created: '' }, file)).toEqual({});
  });

  it('on a PDF/A file whose Info and XMP disagree, always writes those fields', () => {
    const pdfa = metadataOf({ title: 'T', subject: 'S', pdfa: '1b', disagreements: ['title', 'modified'] });
    const { form, initial } = edited(pdfa, {});
    expect(patchOf(form, initial, pdfa)).toEqual({ title: 'T' });
  });

  it('removes marked fields that have a value, after the patch, replacing a malformed packet', () => {
    const malformed = metadataOf({ title: 'T', subject: 'S', packet: 'malformed' });
    const { form, initial } = edited(malformed, { removed: ['subject', 'keywords'], title: 'U' });
    const removed = removedKeys(form, malformed);
    expect(removed).toEqual(['subject']);
    const xmp = [
      { op: 'setXmpProperty', args: { namespace: 'n', prefix: 'p', name: 'a', value: { type: 'text', value: 'x' } } },
      { op: 'replaceXmpPacket', args: { xml: '<x/>' } },
    ];
    expect(operationsOf(xmp, patchOf(form, initial, malformed), removed, true)).toEqual([
      { op: 'setXmpProperty', args: { namespace: 'n', prefix: 'p', name: 'a', value: { type: 'text', value: 'x' }, replaceMalformed: true } },
      { op: 'replaceXmpPacket', args: { xml: '<x/>' } },
      { op: 'setMetadata', args: { patch: { title: 'U' }, replaceMalformed: true } },
      { op: 'removeMetadata', args: { keys: ['subject'], replaceMalformed: true } },
    ]);
    expect(operationsOf([], {}, [], false)).toEqual([]);
  });

  it('splits keywords, dropping empty and repeated ones', () => {
    expect(splitKeywords(';;,')).toEqual([]);
    expect(splitKeywords(' a ;b,a, ')).toEqual(['a', 'b']);
  });
});

describe('the notices', () => {
  const keys = (metadata: MetadataFacts, change: Partial<InfoForm> = {}, removing = false) => {
    const { form } = edited(metadata, change);
    return noticesOf(form, metadata, removing).map((notice) => notice.title);
  };

  it('warn of a malformed packet and of the rewrite a removal needs', () => {
    expect(keys(metadataOf({ packet: 'malformed' }), {}, true)).toEqual(["This file's XMP metadata can't be read.", 'Saving rewrites the whole file.']);
  });

  it('say what PDF/A and PDF/UA files need', () => {
    const pdfa = metadataOf({ pdfa: '1B', authors: ['Ann'], disagreements: ['title', 'authors', 'modified'] });
    const { form } = edited(pdfa, { authors: 'Ann; Bob' });
    const notices = noticesOf(form, pdfa, false);
    expect(notices.map((n) => n.title)).toEqual(['PDF/A-1b file.', 'PDF/A-1b allows one author. With 2, the file no longer meets the standard it claims.']);
    expect(notices[0]!.body).toContain('The Info dictionary and XMP disagree on title and author.');
    expect(keys(metadataOf({ pdfa: '2b', authors: ['A', 'B'] }))).toEqual(['PDF/A-2b file.']);
    expect(keys(metadataOf({ pdfua: 1, title: 'T' }), { title: ' ' })).toEqual(['PDF/UA needs a title. Without one, the file no longer meets the standard it claims.']);
    expect(keys(metadataOf({ pdfua: 1, title: 'T' }))).toEqual([]);
  });
});
