import { describe, expect, it, vi } from 'vitest';
import type { EditOperation } from '../edits/session';
import type { ToastOptions } from '../frame/toasts';
import { AttachmentsController, type AttachmentsParts } from './controller';

const file = (id: string, more: Record<string, unknown> = {}) => ({ id, name: `${id}.txt`, size: 10, embedded: true, hasChecksum: true, holders: [], ...more });

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((yes, no) => ((resolve = yes), (reject = no)));
  return { promise, resolve, reject };
}

function made(overrides: Partial<AttachmentsParts> = {}) {
  const applied: [readonly EditOperation[], string][] = [];
  const toasts: ToastOptions[] = [];
  const saved: [string, string][] = [];
  const parts: AttachmentsParts = {
    attachments: async () => [file('a'), file('run', { name: 'run.sh' }), file('big', { size: 101 }), file('plain', { hasChecksum: false })],
    attachmentLimit: async () => 100,
    attachmentChecksum: vi.fn(async () => 'matches'),
    pickAttachments: async () => [],
    saveAttachment: async (id, suggested) => (saved.push([id, suggested]), suggested),
    apply: async (ops, label) => (applied.push([ops, label]), true),
    undo: vi.fn(async () => null),
    toast: (options) => (toasts.push(options), { dismiss() {} }),
    ...overrides,
  };
  return { controller: new AttachmentsController(parts), parts, applied, toasts, saved };
}

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('the attachments state', () => {
  it('reads the list only while the tab shows: at a document shown, after an edit, or when it next shows', async () => {
    const attachments = vi.fn(async () => [file('a')]);
    const { controller } = made({ attachments });
    controller.documentShown();
    controller.edited();
    await flush();
    expect(attachments).toHaveBeenCalledTimes(0);
    expect(controller.get().loaded).toBe(false);

    const unwatch = controller.watch();
    await flush();
    expect(attachments).toHaveBeenCalledTimes(1);
    expect(controller.get()).toMatchObject({ loaded: true, selected: 'a' });
    controller.edited();
    await flush();
    expect(attachments).toHaveBeenCalledTimes(2);
    controller.documentShown();
    await flush();
    expect(attachments).toHaveBeenCalledTimes(3);

    unwatch();
    unwatch();
    controller.edited();
    await flush();
    expect(attachments).toHaveBeenCalledTimes(3);
    // An edit while hidden leaves the list to be read again when the tab shows.
    expect(controller.get()).toMatchObject({ loaded: false, selected: 'a' });
    const again = controller.watch();
    await flush();
    expect(attachments).toHaveBeenCalledTimes(4);
    expect(controller.get().loaded).toBe(true);
    again();
  });

  it('drops an answer older than the one shown, and keeps what was shown when a read fails', async () => {
    const first = deferred<unknown>();
    const answers = [first.promise, Promise.resolve([file('new')])];
    const fails = { now: false };
    const { controller } = made({ attachments: () => (fails.now ? Promise.reject(new Error('gone')) : answers.shift()!) });
    const older = controller.refresh();
    await controller.refresh();
    first.resolve([file('old')]);
    await older;
    expect(controller.get().attachments.map((a) => a.id)).toEqual(['new']);
    fails.now = true;
    await controller.refresh();
    expect(controller.get()).toMatchObject({ failed: true, loaded: true, selected: 'new' });
    expect(controller.get().attachments.map((a) => a.id)).toEqual(['new']);
  });

  it('checks the checksum only of an embedded file with one, within the limit, and shows nothing when that fails', async () => {
    const { controller, parts } = made();
    await controller.refresh();
    await flush();
    expect(controller.get()).toMatchObject({ selected: 'a', checksum: 'matches' });
    controller.select('big');
    expect(controller.get().checksum).toBeNull();
    controller.select('plain');
    expect(controller.get().checksum).toBe('absent');
    expect(parts.attachmentChecksum).toHaveBeenCalledTimes(1);
    vi.mocked(parts.attachmentChecksum).mockRejectedValueOnce(new Error('no'));
    controller.select('a');
    expect(controller.get().checksum).toBe('checking');
    await flush();
    expect(controller.get().checksum).toBeNull();
  });

  it('moves the selection by rows within the list', async () => {
    const { controller } = made();
    await controller.refresh();
    const moves: [number | 'first' | 'last', string][] = [[1, 'run'], [10, 'plain'], [-10, 'a'], ['last', 'plain'], ['first', 'a']];
    for (const [by, id] of moves) {
      controller.step(by);
      expect(controller.get().selected).toBe(id);
    }
  });
});

describe('saving to disk', () => {
  it('asks before saving a program, saves nothing on Cancel, and says what was saved', async () => {
    const { controller, saved, toasts } = made();
    await controller.refresh();
    await controller.save('run');
    expect(controller.get().asking).toBe('run');
    await controller.answer(false);
    expect(saved).toEqual([]);
    await controller.save('run');
    await controller.answer(true);
    await controller.save('a');
    expect(saved).toEqual([['run', 'run.sh'], ['a', 'a.txt']]);
    expect(toasts.map((t) => t.message)).toEqual(['Saved run.sh', 'Saved a.txt']);
  });

  it('says nothing for a cancelled dialog and never saves a file over the limit', async () => {
    const { controller, toasts, parts } = made({ saveAttachment: vi.fn(async () => 'none') });
    await controller.refresh();
    await controller.save('a');
    await controller.save('big');
    expect(parts.saveAttachment).toHaveBeenCalledTimes(1);
    expect(toasts).toEqual([]);
  });
});

describe('changes in organise mode', () => {
  it('attaches each picked file as its own step, and tells of one too large', async () => {
    const picked = [
      { name: 'notes.TXT', blob: 'b1', size: 5, limit: 100, modifiedMs: Date.UTC(2025, 5, 1, 12, 0, 0) },
      { name: 'huge.bin', size: 200, tooLarge: true, limit: 100 },
      { name: 'data.csv', blob: 'b2', size: 5, limit: 100 },
    ];
    const { controller, applied, toasts } = made({ pickAttachments: async () => picked });
    await controller.add();
    expect(applied).toEqual([
      [[{ op: 'attachFile', args: { name: 'notes.TXT', file: 'b1', mime: 'text/plain', modified: 'D:20250601120000Z', attachTo: 'document', relationship: 'unspecified' } }], 'Attach notes.TXT'],
      [[{ op: 'attachFile', args: { name: 'data.csv', file: 'b2', mime: 'text/csv', attachTo: 'document', relationship: 'unspecified' } }], 'Attach data.csv'],
    ]);
    expect(toasts.map((t) => t.message)).toEqual(["huge.bin is larger than Osmira PDF can hold in memory here (limit 100 bytes), so it wasn't attached."]);
  });

  it('blanking a description sends null, and leaving it unchanged sends nothing', async () => {
    const { controller, applied } = made({ attachments: async () => [file('a', { description: 'Raw data' })] });
    await controller.refresh();
    await controller.describe('a', 'Raw data');
    await controller.relate('a', 'unspecified');
    await controller.describe('a', '   ');
    await controller.relate('a', 'data');
    expect(applied).toEqual([
      [[{ op: 'updateAttachment', args: { attachment: 'a', description: null } }], 'Change a.txt'],
      [[{ op: 'updateAttachment', args: { attachment: 'a', relationship: 'data' } }], 'Change a.txt'],
    ]);
  });

  it('deletes a file as one step, with an Undo', async () => {
    const { controller, applied, toasts, parts } = made();
    await controller.refresh();
    await controller.delete('a');
    expect(applied).toEqual([[[{ op: 'deleteAttachment', args: { attachment: 'a' } }], 'Delete a.txt']]);
    expect(toasts[0]!.message).toBe('Attachment deleted');
    toasts[0]!.action!.onPress();
    expect(parts.undo).toHaveBeenCalled();
  });
});
