// @vitest-environment happy-dom
import { cleanup, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { EditOperation } from '../edits/session';
import { readProperties } from './answer';
import { InitialViewDialog } from './InitialViewDialog';
import { readInitialView } from './initialView';
import { PropertiesDialog, type PropertiesState } from './PropertiesDialog';

afterEach(cleanup);

const answer = readProperties({
  properties: { version: '1.5', pageCount: 2, fileSize: 2000, fonts: [], title: 'Old' },
  metadata: { title: 'Old', authors: ['Ann'], keywords: 'plot', subject: 'About', packet: 'parsed' },
  xmp: { status: 'parsed', xml: '<x:xmpmeta xmlns:x="adobe:ns:meta/"/>' },
});
const ready = (editable: boolean): PropertiesState => ({ phase: 'ready', answer, pages: [{ width: 612, height: 792, rotation: 0 }], editable });

function open(state: PropertiesState, onApply = vi.fn(async (_ops: readonly EditOperation[]) => null as string | null)) {
  const onClose = vi.fn();
  const copy = vi.fn();
  render(<PropertiesDialog state={state} onClose={onClose} onApply={onApply} copy={copy} />);
  return { onApply, onClose, copy, user: userEvent.setup() };
}

describe('the properties dialog', () => {
  it('shows the reading, the failure and a read-only view that copies', async () => {
    open({ phase: 'reading' });
    expect(screen.getByText('Reading the file…')).toBeTruthy();
    cleanup();
    open({ phase: 'failed' });
    expect(screen.getByText("Osmira PDF couldn't read this file's properties.")).toBeTruthy();
    cleanup();
    const { copy, user } = open(ready(false));
    expect(screen.queryByRole('button', { name: 'Apply' })).toBeNull();
    await user.click(screen.getByRole('button', { name: 'Copy PDF version' }));
    expect(copy).toHaveBeenLastCalledWith('PDF version: 1.5');
    await user.click(screen.getByRole('button', { name: 'Copy all' }));
    expect(copy.mock.lastCall![0]).toMatch(/^Description\nTitle: Old\n/);
  });

  it('edits keywords as chips and applies the description as one list of operations', async () => {
    const { onApply, onClose, user } = open(ready(true));
    const apply = screen.getByRole('button', { name: 'Apply' });
    expect(apply.hasAttribute('disabled') || apply.getAttribute('data-disabled') === 'true').toBe(true);
    const keywords = screen.getByLabelText('Keywords');
    await user.type(keywords, 'graph,;;,{Backspace}{Backspace}');
    // The comma added "graph", the empty pieces added nothing, and Backspace in the
    // empty entry took back "graph" and then "plot".
    expect(screen.queryByRole('button', { name: 'Remove keyword plot' })).toBeNull();
    await user.type(keywords, 'plot{Enter}graph{Enter}');
    await user.click(screen.getByRole('button', { name: 'Remove keyword graph' }));
    await user.type(keywords, 'chart');
    const author = screen.getByLabelText('Author');
    await user.clear(author);
    await user.type(author, 'Ann; Bob;');
    await user.click(screen.getByRole('button', { name: 'Apply' }));
    expect(onApply).toHaveBeenCalledWith([{ op: 'setMetadata', args: { patch: { authors: ['Ann', 'Bob'], keywords: 'plot, chart' } } }]);
    expect(onClose).toHaveBeenCalled();
  });

  it('marks fields for removal, keeps one again, and keeps the dialog when Apply fails', async () => {
    const failing = vi.fn(async () => "Osmira PDF couldn't change the properties.");
    const { onClose, user } = open(ready(true), failing);
    await user.click(screen.getByRole('button', { name: 'Remove metadata…' }));
    const chooser = screen.getByRole('dialog', { name: 'Remove metadata' });
    expect(within(chooser).queryByText('Producer')).toBeNull();
    await user.click(within(chooser).getByText('Subject'));
    await user.click(within(chooser).getByText('Title'));
    await user.click(within(chooser).getByRole('button', { name: 'Mark for removal' }));
    expect(screen.getAllByText('Will be removed')).toHaveLength(2);
    expect(screen.getByText('Saving rewrites the whole file.')).toBeTruthy();
    await user.click(screen.getByRole('button', { name: 'Keep Title' }));
    await user.click(screen.getByRole('button', { name: 'Apply' }));
    expect(failing).toHaveBeenCalledWith([{ op: 'removeMetadata', args: { keys: ['subject'] } }]);
    expect(await screen.findByText("Osmira PDF couldn't change the properties.")).toBeTruthy();
    expect(onClose).not.toHaveBeenCalled();
  });
});

describe('the initial view dialog', () => {
  it('refuses page 0, takes the current view and applies what changed', async () => {
    const onApply = vi.fn(async () => true);
    render(
      <InitialViewDialog
        read={readInitialView({ open: { kind: 'default' }, preferences: {} }, 5)}
        pageIds={['a', 'b', 'c', 'd', 'e']}
        current={() => ({ page: 4, zoom: 'fitPage' })}
        onClose={() => {}}
        onApply={onApply}
      />,
    );
    const user = userEvent.setup();
    await user.type(screen.getByLabelText('Open at page'), '0');
    expect(screen.getByText('Enter a page from 1 to 5, or leave it empty.')).toBeTruthy();
    await user.click(screen.getByRole('button', { name: 'Use the current view' }));
    await user.click(screen.getByText("Hide the reader's toolbar and menus"));
    await user.click(screen.getByRole('button', { name: 'Apply' }));
    expect(onApply).toHaveBeenCalledWith({
      op: 'setInitialView',
      args: { open: { page: 'd', zoom: 'fitPage' }, preferences: { hideToolbar: true, hideMenubar: true, hideWindowUi: true } },
    });
  });
});

describe('the XMP tab', () => {
  const xml = `<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">
<rdf:Description rdf:about="" xmlns:review="http://example.org/review/" xmlns:dc="http://purl.org/dc/elements/1.1/" review:status="draft">
<dc:title><rdf:Alt><rdf:li xml:lang="x-default">Old</rdf:li></rdf:Alt></dc:title></rdf:Description></rdf:RDF></x:xmpmeta>`;
  const withPacket = readProperties({
    properties: { pageCount: 1 },
    metadata: { title: 'Old', packet: 'parsed' },
    xmp: { status: 'parsed', xml },
  });

  it('edits a property, locks raw XML meanwhile, and applies the XMP edits before the description', async () => {
    const { onApply, user } = open({ phase: 'ready', answer: withPacket, pages: [], editable: true });
    await user.click(screen.getByRole('tab', { name: 'XMP' }));
    await user.click(screen.getByText('review:status'));
    const value = screen.getByLabelText('Value');
    await user.clear(value);
    await user.type(value, 'approved');
    expect(screen.getByText('1 property changed')).toBeTruthy();
    await user.click(screen.getByText('Raw XML'));
    expect(screen.getByText('Apply your property changes first.')).toBeTruthy();
    expect((screen.getByLabelText('XMP metadata') as HTMLTextAreaElement).readOnly).toBe(true);
    await user.click(screen.getByText('Properties'));
    await user.click(screen.getByText('dc:title'));
    expect(screen.getByRole('button', { name: 'Edit on the Description tab' })).toBeTruthy();
    await user.click(screen.getByRole('button', { name: 'Edit on the Description tab' }));
    const title = screen.getByLabelText('Title');
    await user.clear(title);
    await user.type(title, 'New');
    await user.click(screen.getByRole('button', { name: 'Apply' }));
    expect(onApply).toHaveBeenCalledWith([
      { op: 'setXmpProperty', args: { namespace: 'http://example.org/review/', prefix: 'review', name: 'status', value: { type: 'text', value: 'approved' } } },
      { op: 'setMetadata', args: { patch: { title: 'New' } } },
    ]);
  });

  it('turns a changed packet that parses into one replacement, which locks single properties', async () => {
    const { onApply, user } = open({ phase: 'ready', answer: withPacket, pages: [], editable: true });
    await user.click(screen.getByRole('tab', { name: 'XMP' }));
    await user.click(screen.getByText('Raw XML'));
    const raw = screen.getByLabelText('XMP metadata');
    const applyOff = () => screen.getByRole('button', { name: 'Apply' }).hasAttribute('disabled') || screen.getByRole('button', { name: 'Apply' }).dataset.disabled === 'true';
    await user.type(raw, '<a><b></a>');
    expect(applyOff()).toBe(true);
    expect(screen.getByText(/^Line \d+: /)).toBeTruthy();
    for (let n = 0; n < '<a><b></a>'.length; n++) await user.type(raw, '{Backspace}');
    await user.type(raw, '<!-- note -->');
    await user.click(screen.getByText('Properties'));
    expect(screen.getByText('Raw XML replaces the XMP metadata.')).toBeTruthy();
    await user.click(screen.getByText('review:status'));
    expect((screen.getByLabelText('Value') as HTMLTextAreaElement).disabled).toBe(true);
    await user.click(screen.getByRole('button', { name: 'Apply' }));
    expect(onApply).toHaveBeenCalledWith([{ op: 'replaceXmpPacket', args: { xml: `${xml}<!-- note -->` } }]);
  });
});
