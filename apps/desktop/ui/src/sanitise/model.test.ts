import { describe, expect, it } from 'vitest';
import { describeFinding, describeKept, groupedDescriptions } from './describe';
import {
  categoryLine,
  exportName,
  failureReason,
  foundCount,
  headerText,
  mainButton,
  presetOf,
  presetSelection,
  reportJson,
  reportText,
  statusText,
  ticked,
  type KeptReport,
} from './model';
import { emptyReport, readSanitiseReport, type Category, type Finding, type SanitiseReport } from './report';

const none = new Map<Category, string>();

function reportWith(findings: Partial<Record<Category, Finding[]>>, extra: Partial<SanitiseReport> = {}): SanitiseReport {
  const base = emptyReport(Object.keys(findings) as Category[]);
  return { ...base, findings: { ...base.findings, ...findings }, ...extra };
}

describe('a finding’s description', () => {
  it.each([
    [{ kind: 'revision', index: 0 }, 'Earlier version 1'],
    [{ kind: 'hidden-text', subtype: 'tiny', index: 2, holder: 9 }, 'Text too small to see · page 3 · in object 9'],
    [{ kind: 'hidden-text', subtype: 'unknown' }, 'Hidden text'],
    [{ kind: 'action', subtype: 'JavaScript', trigger: 'OpenAction', object: 4 }, 'Script that runs when the file opens · object 4'],
    [{ kind: 'trigger', subtype: 'URI', trigger: 'AA/WP' }, 'Link to the web that runs before the file is printed'],
    [{ kind: 'action', subtype: 'Rendition', trigger: 'AA/Q' }, 'Action that runs on another event'],
    [{ kind: 'annotation', subtype: 'StrikeOut', index: 0, object: 12 }, 'Strikethrough · page 1 · object 12'],
    [{ kind: 'annotation', subtype: 'Weird' }, 'Comment'],
    [{ kind: 'xmp', object: 7, holder: 1 }, 'XMP metadata packet · object 7'],
    [{ kind: 'brand-new-kind' }, 'Other hidden item'],
  ])('%j reads "%s"', (finding, text) => {
    expect(describeFinding(finding)).toBe(text);
  });

  it('names kept hidden content with its count, page and object', () => {
    expect(describeKept({ kind: 'clipped-text', index: 1, count: 3 })).toBe('Clipped text (3) · page 2');
    expect(describeKept({ kind: 'layer-in-use', object: 5, count: 1 })).toBe('Hidden layer still in use · object 5');
    expect(describeKept({ kind: 'mystery', count: 1 })).toBe('Other hidden item');
  });

  it('groups findings as one English list, lower case after the first unless the word is capitalised', () => {
    const findings = [{ kind: 'info' }, { kind: 'xmp' }, { kind: 'piece-info' }, { kind: 'piece-info', index: 1 }];
    expect(groupedDescriptions(findings)).toBe('Document information, XMP metadata packet and application data (2)');
    expect(groupedDescriptions([])).toBeNull();
  });
});

describe('the selection', () => {
  const unavailable = new Map<Category, string>([['hidden-content', 'this app can’t remove hidden content yet.']]);

  it('starts at the sharing preset less what can’t be checked, and the preset follows the ticks', () => {
    const selection = presetSelection('sharing', unavailable);
    expect(selection).toEqual(['metadata', 'attachments', 'active-content', 'history']);
    expect(presetOf(presetSelection('sharing', none))).toBe('sharing');
    expect(presetOf(ticked(presetSelection('sharing', none), 'annotations', true, none))).toBe('everything');
    expect(presetOf(ticked(selection, 'metadata', false, unavailable))).toBe('custom');
  });

  it('always keeps history and never takes a category that can’t be checked', () => {
    let selection: Category[] = ['history'];
    for (const category of ['metadata', 'attachments'] as const) selection = ticked(selection, category, false, none);
    expect(ticked(selection, 'history', false, none)).toEqual(['history']);
    expect(ticked(selection, 'hidden-content', true, unavailable)).toEqual(['history']);
  });
});

describe('the lines of the dialog', () => {
  const preview = reportWith({
    metadata: [{ kind: 'info' }],
    annotations: [{ kind: 'annotation', subtype: 'Text' }],
    history: [{ kind: 'revision', index: 0 }, { kind: 'unreferenced-object', object: 3 }],
  });
  const inputs = { preview, chosen: null, unavailable: new Map<Category, string>([['attachments', 'something in the file stopped it.']]), selection: ['metadata', 'history'] as Category[] };

  it('says what each category holds, what can’t be removed and what a preset keeps', () => {
    expect(categoryLine('metadata', { ...inputs, preset: 'sharing' })).toBe('Document information');
    expect(categoryLine('annotations', { ...inputs, preset: 'sharing' })).toBe('Note; kept in this preset');
    expect(categoryLine('annotations', { ...inputs, preset: 'custom' })).toBe('Note');
    expect(categoryLine('attachments', { ...inputs, preset: 'sharing' })).toBe('Can’t be removed: something in the file stopped it.');
    expect(categoryLine('active-content', { ...inputs, preset: 'custom' })).toBe('None found');
    expect(categoryLine('history', { ...inputs, preset: 'custom' })).toBe(
      'Always removed: sanitising rewrites the file without its earlier version and 1 object nothing uses',
    );
  });

  it.each([
    [[], 'Always removed: sanitising rewrites the file, leaving out what nothing uses'],
    [[{ kind: 'unreferenced-object' }, { kind: 'unreferenced-object' }], 'Always removed: sanitising rewrites the file without 2 objects nothing uses'],
    [[{ kind: 'revision' }, { kind: 'revision' }], 'Always removed: sanitising rewrites the file without its 2 earlier versions'],
  ])('history with %j reads "%s", from the chosen preview', (history, text) => {
    expect(categoryLine('history', { ...inputs, preset: 'custom', chosen: reportWith({ history }) })).toBe(text);
  });

  it('counts the first look with the chosen history, and words the header, status and button', () => {
    const chosen = reportWith({ history: [{ kind: 'unreferenced-object' }, { kind: 'unreferenced-object' }, { kind: 'unreferenced-object' }] });
    expect(foundCount(preview, null)).toBe(4);
    expect(foundCount(preview, chosen)).toBe(5);
    expect(headerText(false, 5, 0, 'a.pdf')).toBe('Removes hidden information before you share the file. Osmira PDF found 5 items in a.pdf.');
    expect(headerText(false, 0, 1, 'a.pdf')).toBe(
      'Removes hidden information before you share the file. Osmira PDF found nothing it can remove in a.pdf, but couldn’t check everything.',
    );
    expect(statusText(1, [])).toBe('Found 1 item.');
    expect(statusText(0, ['attachments', 'hidden-content'])).toBe(
      'Found nothing that can be removed. Not checked: Attachments and Hidden layers and off-page content.',
    );
    expect(statusText(0, [])).toBe('Nothing hidden to remove');
    expect([mainButton(true, 3, 0), mainButton(false, null, 0), mainButton(false, 0, 2), mainButton(false, 2, 1), mainButton(false, 1, 0)]).toEqual([
      { text: 'Removing…', disabled: true },
      { text: 'Remove', disabled: true },
      { text: 'Remove', disabled: true },
      { text: 'Remove signatures and sanitise', disabled: false },
      { text: 'Remove 1 item', disabled: false },
    ]);
  });
});

describe('a failure’s reason', () => {
  it.each([
    [{ code: 'sanitise-limit', message: 'x' }, 'the file is too large or too deeply nested to sanitise.'],
    [{ code: 'edit-refused', message: 'sanitise-incomplete' }, 'something stayed after the removal, so nothing was removed.'],
    [{ code: 'engine', message: 'the batch failed (password-required)' }, 'the file’s password is needed first.'],
    [{ code: 'engine', message: 'owner-password-required' }, 'the file’s permissions password is needed first.'],
    [{ code: 'edit-diverged', message: '' }, 'an earlier edit failed; open the file again.'],
    [{ code: 'engine', message: 'encrypted-base happened' }, 'something in the file stopped it.'],
    [{}, 'something in the file stopped it.'],
  ])('%j gives "%s"', (error, reason) => {
    expect(failureReason(error)).toBe(reason);
  });
});

describe('the report', () => {
  const report = readSanitiseReport({
    schema: 'osmirapdf.sanitise/1',
    categories: ['history', 'metadata', 'active-content'],
    kept: ['attachments', 'annotations', 'hidden-content'],
    metadata: [{ kind: 'info', object: 3 }, { kind: 'xmp', object: 8, extra: '<b>' }],
    activeContent: [{ kind: 'action', subtype: '<script>alert(1)</script>', trigger: 'OpenAction', object: 5 }, { kind: 'martian', trigger: 'AA/Zz' }, { nokind: 1 }],
    history: [{ kind: 'revision', index: 0 }],
    hiddenKept: [{ kind: 'redaction-mark', index: 0, count: 2 }, { kind: 'strange', count: 1 }],
    warnings: [{ code: 'conformance-claim-removed', pdfa: 2 }, { code: 'field-formatting-removed', fields: [4, 6] }],
    annotations: 'not a list',
  })!;
  const preview = reportWith({ annotations: [{ kind: 'annotation', subtype: 'Text' }] });
  const kept: KeptReport = {
    report,
    preview,
    unavailable: new Map<Category, string>([['hidden-content', 'x']]),
    left: 0,
    at: Date.UTC(2026, 0, 2, 3, 4),
    signatures: 1,
  };

  it('reads as text with every finding, its notes, what was kept and a final line feed', () => {
    const time = reportText(kept).split('\n')[1];
    expect(reportText(kept)).toBe(
      [
        'Sanitise report',
        time,
        '',
        '4 items removed. A scan after removal found nothing left in the removed categories.',
        '1 signature is removed when you save: the rewrite changes what it covers.',
        'The file no longer says it conforms to PDF/A or PDF/UA.',
        '2 form fields no longer format what is typed in them.',
        '',
        'Document information and metadata: 2',
        '- Document information · object 3',
        '- XMP metadata packet · object 8',
        '',
        'Scripts and actions: 2',
        '- Action that runs when the file opens · object 5',
        '- Other hidden item',
        '',
        'Earlier versions: 1',
        '- Earlier version 1',
        '',
        'Kept',
        '- Comments and markup: 1, not selected',
        '- Hidden layers and off-page content, not selected',
        '- Unapplied redaction: apply it, then sanitise (2) · page 1',
        '- Other hidden item',
        '',
      ].join('\n'),
    );
  });

  it('exports as JSON with only known kinds and subtypes, the scan, two-space indentation and a final line feed', () => {
    const text = reportJson(kept);
    expect(text.endsWith('}\n')).toBe(true);
    expect(text).toContain('\n  "schema": "osmirapdf.sanitise/1",');
    expect(text).not.toContain('<script>');
    const value = JSON.parse(text) as Record<string, unknown>;
    expect(Object.keys(value)).toEqual(['schema', 'categories', 'kept', 'metadata', 'annotations', 'attachments', 'activeContent', 'hiddenContent', 'hiddenKept', 'history', 'warnings', 'scan']);
    expect(value.activeContent).toEqual([
      { kind: 'action', object: 5, subtype: 'other', trigger: 'OpenAction' },
      { kind: 'other', trigger: 'other' },
    ]);
    expect(value.metadata).toEqual([{ kind: 'info', object: 3 }, { kind: 'xmp', object: 8 }]);
    expect(value.hiddenKept).toEqual([{ kind: 'redaction-mark', index: 0, count: 2 }, { kind: 'other', count: 1 }]);
    expect(value.scan).toEqual({ left: 0 });
    expect(JSON.parse(reportJson({ ...kept, left: null })).scan).toBeNull();
  });

  it.each([
    ['report.PDF', 'json', 'report-sanitise-report.json'],
    ['Annual report.pdf', 'text', 'Annual report-sanitise-report.txt'],
    [' notes.Pdf.pdf ', 'json', 'notes.Pdf-sanitise-report.json'],
    ['.pdf', 'text', 'sanitise-report.txt'],
    ['scan', 'json', 'scan-sanitise-report.json'],
  ] as const)('a document named "%s" exports its %s report as "%s"', (name, form, file) => {
    expect(exportName(name, form)).toBe(file);
  });
});
