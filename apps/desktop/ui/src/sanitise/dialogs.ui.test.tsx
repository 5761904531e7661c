// @vitest-environment happy-dom
import { cleanup, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Ready, ShownReport } from './controller';
import { ReportDialog, SanitiseDialog } from './dialogs';
import { emptyReport, type Category, type Finding, type SanitiseReport } from './report';

afterEach(cleanup);

const withFindings = (findings: Partial<Record<Category, Finding[]>>, categories: Category[] = []): SanitiseReport => {
  const base = emptyReport(categories);
  return { ...base, findings: { ...base.findings, ...findings } };
};

const readyWith = (preview: SanitiseReport, change: Partial<Ready> = {}): Ready => ({
  kind: 'ready',
  doc: 1,
  preview,
  signatures: 0,
  unavailable: new Map(),
  selection: ['metadata', 'attachments', 'active-content', 'hidden-content', 'history'],
  preset: 'sharing',
  chosen: null,
  busy: false,
  error: null,
  ...change,
});

const handlers = { onPreset: () => {}, onTick: () => {}, onRemove: () => {}, onClose: () => {} };

describe('the sanitise dialog', () => {
  it('shows a clean file with only Close', () => {
    render(<SanitiseDialog dialog={readyWith(emptyReport())} file="clean.pdf" {...handlers} />);
    expect(screen.getByText('Nothing hidden to remove')).toBeTruthy();
    expect(screen.getByText('Osmira PDF found no metadata, comments, attachments, scripts, hidden content or earlier versions in this file.')).toBeTruthy();
    expect(Array.from(document.querySelectorAll('.paper-dialog-actions button'), (button) => button.textContent)).toEqual(['Close']);
  });

  it('lists up to 200 findings of a category, shows markup as text, and words the signatures and the main button', async () => {
    const many = Array.from({ length: 100_000 }, (_, index) => ({ kind: 'embedded-file', object: index }));
    const preview = withFindings({ attachments: many, metadata: [{ kind: '<b>info</b>' }] });
    const chosen = withFindings({ attachments: many }, ['attachments']);
    const onTick = vi.fn();
    render(<SanitiseDialog dialog={readyWith(preview, { chosen, signatures: 1 })} file="a <i>b</i>.pdf" {...handlers} onTick={onTick} />);
    expect(screen.getByText('Removes hidden information before you share the file. Osmira PDF found 100001 items in a <i>b</i>.pdf.')).toBeTruthy();
    expect(screen.getByText('Removes 1 signature')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Remove signatures and sanitise' })).toBeTruthy();
    const user = userEvent.setup();
    await user.click(screen.getByRole('button', { name: 'Show Attachments' }));
    const list = document.querySelector('[data-category="attachments"] ul')!;
    expect(list.querySelectorAll('li')).toHaveLength(201);
    expect(list.lastElementChild!.textContent).toBe('and 99800 more');
    expect(document.querySelector('b')).toBeNull();
    expect((screen.getByRole('checkbox', { name: 'Earlier versions' }) as HTMLInputElement).disabled).toBe(true);
    await user.click(screen.getByRole('checkbox', { name: 'Comments and markup' }));
    expect(onTick).toHaveBeenCalledWith('annotations', true);
  });

  it('shows a category that failed alone as not removable and unticked', () => {
    const unavailable = new Map<Category, string>([['attachments', 'something in the file stopped it.']]);
    render(
      <SanitiseDialog dialog={readyWith(withFindings({ metadata: [{ kind: 'info' }] }), { unavailable, selection: ['metadata', 'history'] })} file="a.pdf" {...handlers} />,
    );
    const box = screen.getByRole('checkbox', { name: 'Attachments' }) as HTMLInputElement;
    expect(box.checked).toBe(false);
    expect(box.disabled).toBe(true);
    expect(screen.getByText('Can’t be removed: something in the file stopped it.')).toBeTruthy();
  });
});

describe('the report', () => {
  it('shows what was removed and kept, and is exported in the form chosen', async () => {
    const report: ShownReport = {
      report: withFindings({ metadata: [{ kind: 'info' }], history: [{ kind: 'revision', index: 0 }] }, ['metadata']),
      preview: withFindings({ annotations: [{ kind: 'annotation', subtype: 'Text' }] }),
      unavailable: new Map(),
      left: 0,
      at: 0,
      signatures: 0,
      step: 1,
    };
    const onExport = vi.fn();
    render(<ReportDialog report={report} unsaved onCopy={() => {}} onExport={onExport} onClose={() => {}} />);
    expect(screen.getByText(/· not saved yet$/)).toBeTruthy();
    expect(screen.getByText('1 item removed. A scan after removal found nothing left in the removed categories.')).toBeTruthy();
    expect(screen.getByText('1 removed on save')).toBeTruthy();
    expect(screen.getByText('Comments and markup: 1, not selected')).toBeTruthy();
    const user = userEvent.setup();
    await user.click(screen.getByRole('button', { name: 'Export report…' }));
    await user.click(screen.getByRole('menuitem', { name: 'As JSON' }));
    expect(onExport).toHaveBeenCalledWith('json');
  });
});
