// @vitest-environment happy-dom
import { describe, expect, it, vi } from 'vitest';
import { installFrame } from '../frame/frame';
import { webPlatform } from '../frame/platform';
import { desktop, settle } from '../test/desktop';
import type { DesktopTabs } from '../tabs/tabs';
import type { OpenedDocument } from '../wire/engine';
import { fileChanges } from './fileChanges';
import { failureBody, failureTitle } from './FailureView';
import { dropText } from './install';

const record = (doc: number, name = `d${doc}.pdf`): OpenedDocument =>
  ({ doc, name, size: 1, pageCount: 2, encrypted: false, needsPassword: false, repaired: false, pages: [] }) as unknown as OpenedDocument;

// A window showing document 1, with a tab model that holds what the test says.
function setUp(held: readonly number[] = []) {
  const made = desktop({ close_document: () => null });
  const frame = installFrame(made.context, { platform: webPlatform(window) });
  const tabs = { reloaded: vi.fn((previous: number) => held.includes(previous)), tabOf: () => undefined, closeShown: vi.fn() };
  const viewer = { open: vi.fn(), reload: vi.fn(), restore: vi.fn(), viewPosition: vi.fn(), getState: () => ({ pageCount: 2 }), history: { snapshot: vi.fn(), restore: vi.fn() } };
  const changes = fileChanges({
    shell: made.shell,
    frame,
    engine: { current: record(1), show: vi.fn(), forgetClosed: vi.fn() } as never,
    viewer: viewer as never,
    strip: null,
    tabs: tabs as unknown as DesktopTabs,
    warn: vi.fn(),
  });
  return { ...made, frame, tabs, viewer, changes };
}

describe('file changes', () => {
  it('gives a background tab its reload, and closes a reload no tab holds', async () => {
    const window = setUp([5]);
    await settle();
    await window.emit('document://reloaded', { previous: 5, document: record(6) });
    await window.emit('document://reloaded', { previous: 9, document: record(10) });
    await window.emit('document://reloaded', { previous: 9, document: { doc: 'x' } });
    await window.emit('document://reloaded', null);
    expect(window.tabs.reloaded.mock.calls.map(([previous]) => previous)).toEqual([5, 9]);
    expect(window.sent('close_document')).toEqual([{ doc: 10 }]);
    expect(window.viewer.open).not.toHaveBeenCalled();
    expect(window.viewer.reload).not.toHaveBeenCalled();
  });

  it('notices a gone or unreadable file of the shown document only', async () => {
    const window = setUp();
    await settle();
    await window.emit('document://missing', { doc: 4 });
    expect(window.changes.problem()).toBeNull();
    await window.emit('document://unreadable', { doc: 1 });
    expect(window.changes.problem()).toEqual({ doc: 1, kind: 'unreadable' });
    await window.emit('document://missing', { doc: 1 });
    expect(window.changes.problem()).toEqual({ doc: 1, kind: 'missing' });
    window.changes.close();
    expect(window.changes.problem()).toBeNull();
    expect(window.tabs.closeShown).toHaveBeenCalledTimes(1);
  });
});

describe('open texts', () => {
  it.each([
    [{ pdfs: 0, others: 2 }, 'Only PDF files open in Osmira PDF'],
    [{ pdfs: 1, others: 0 }, 'Drop to open the PDF'],
    [{ pdfs: 3, others: 1 }, 'Drop to open the last of these 3 PDFs'],
    [{ pdfs: -2 }, 'Only PDF files open in Osmira PDF'],
    [{}, 'Only PDF files open in Osmira PDF'],
    [undefined, null],
  ])('a drag of %j reads %j', (payload, text) => expect(dropText(payload)).toBe(text));

  it.each([
    ['not-pdf', '', "This file isn't a PDF."],
    ['worker-crashed', '', "Osmira PDF couldn't finish opening this file. Try again, or reload the page."],
    ['invalid', "this file isn't a PDF Osmira PDF can read", "Osmira PDF couldn't read this file, even after trying to repair it. It may be damaged: ask the sender for a new copy, or download it again."],
    ['io', 'the file could not be opened: No such file or directory (os error 2)', "Osmira PDF couldn't find this file. It may have been moved or deleted."],
    ['io', 'the file could not be opened: Not a directory (os error 20)', "Osmira PDF couldn't find this file. It may have been moved or deleted."],
    ['io', 'the file could not be opened: Permission denied (os error 13)', "Osmira PDF isn't allowed to read this file. Ask its owner for access, or change its permissions."],
    ['io', 'the file could not be opened: Is a directory (os error 21)', 'This is a folder, not a file. Open one of the PDFs inside it instead.'],
    ['io', 'the file could not be opened: Too many levels of symbolic links (os error 40)', 'The path to this file goes round a loop of links, so there is no file at its end.'],
    ['io', 'the file could not be opened: not a regular file', "This isn't a file that holds a document: it may be a pipe or a device."],
    ['io', 'the file could not be opened: Input/output error (os error 5)', "Osmira PDF couldn't read this file. Check that the disk it is on can be reached, then try again."],
    ['empty-file', 'the file is empty', 'This file is empty: it holds no document. It may not have finished downloading or copying.'],
    ['needs-password', 'this document needs its password', 'This file is protected by a password. Open it again and enter its password.'],
  ])('a failure of code %s (%s) reads its body', (code, message, body) => expect(failureBody(code, message)).toBe(body));

  it('names the file in the title when it knows the name', () => {
    expect([failureTitle('notes.pdf'), failureTitle('')]).toEqual(["notes.pdf can't be opened", "This file can't be opened"]);
  });
});
