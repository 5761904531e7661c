import { describe, expect, it } from 'vitest';
import type { Shell, ShellEvent } from '../shell';
import { DesktopEngineClient, type OpenedDocument } from './engine';
import { DesktopEngineError, toEngineError } from './errors';

function desktop(answer: (command: string, args: unknown) => unknown = () => '{}') {
  const invoked: [string, unknown][] = [];
  const fetched: string[] = [];
  const handlers = new Map<string, (event: ShellEvent<unknown>) => void>();
  let release = () => {};
  const shell: Shell = {
    invoke: async <T,>(command: string, args?: unknown) => {
      invoked.push([command, args]);
      return (await answer(command, args)) as T;
    },
    listen: async <T,>(event: string, handler: (event: ShellEvent<T>) => void) => {
      handlers.set(event, handler as (event: ShellEvent<unknown>) => void);
      return () => void handlers.delete(event);
    },
    tileBase: 'osmira://localhost/',
    fetch: (url) => {
      fetched.push(url);
      return new Promise((resolve) => (release = () => resolve(new Response(new Uint8Array(4)))));
    },
    decode: () => Promise.reject(new Error('no images')),
    fromPixels: async (width, height) => ({ width, height, close() {} }) as ImageBitmap,
  };
  const fire = (event: string, payload: unknown) => handlers.get(event)?.({ event, payload });
  return { shell, invoked, fetched, fire, handlers, release: () => release() };
}

function opened(doc: number, over: Partial<OpenedDocument> = {}): OpenedDocument {
  return {
    doc,
    name: 'a.pdf',
    size: 10,
    pageCount: 2,
    encrypted: false,
    needsPassword: false,
    repaired: false,
    pages: [
      { id: '1', width: 612, height: 792, rotate: 0 },
      { id: '2', width: 1, height: 1, rotate: 90 },
    ],
    ...over,
  };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('DesktopEngineClient', () => {
  it.each<[string, unknown, string, string]>([
    ['a command error', { kind: 'io', message: 'gone' }, 'io', 'gone'],
    ['a kind without text', { kind: 'busy', message: 3 }, 'busy', 'busy'],
    ['a plain text', 'torn', 'internal', 'torn'],
    ['an error of its own', new DesktopEngineError('closed', 'x'), 'closed', 'x'],
  ])('converts %s', (_, thrown, code, message) => {
    expect(toEngineError(thrown)).toMatchObject({ name: 'DesktopEngineError', code, message });
  });

  it('numbers shown documents and reads their pages', () => {
    const client = new DesktopEngineClient(desktop().shell);
    const first = client.show(opened(4));
    expect(first).toEqual({
      id: 1,
      pageCount: 2,
      pages: [
        { index: 0, id: '1', width: 612, height: 792, rotation: 0 },
        { index: 1, id: '2', width: 1, height: 1, rotation: 90 },
      ],
      needsPassword: false,
      backend: { name: 'pdfium', version: 'desktop' },
      encrypted: false,
    });
    client.forget();
    expect([client.document, client.show(opened(5)).id]).toEqual([null, 3]);
  });

  it('asks queries of the shown document and refuses them without one', async () => {
    const made = desktop((command) => (command === 'outline' ? '[{"title":"A"}]' : '{"ok":true}'));
    const client = new DesktopEngineClient(made.shell);
    await expect(client.outline()).rejects.toEqual(new DesktopEngineError('disposed', 'no document is open'));
    await client.close();
    expect(made.invoked).toEqual([]);
    client.show(opened(7));
    expect(await client.outline()).toEqual([{ title: 'A' }]);
    await client.pageBoxes(1);
    await client.wouldViolate([{ op: 'x' }]);
    await client.attachmentChecksum('f1');
    await client.close();
    expect(made.invoked).toEqual([
      ['outline', { doc: 7 }],
      ['page_boxes', { doc: 7, index: 1 }],
      ['would_violate', { doc: 7, log: '{"v":1,"ops":[{"op":"x"}]}' }],
      ['attachment_checksum', { doc: 7, id: 'f1' }],
      ['close_document', { doc: 7 }],
    ]);
    await expect(client.importComments()).rejects.toMatchObject({ code: 'not-yet-supported' });
  });

  it('reads a cancelled attachment save as none', async () => {
    const made = desktop((command, args) => (command === 'save_attachment' && (args as { id: string }).id === 'f1' ? 'a.txt' : null));
    const client = new DesktopEngineClient(made.shell);
    client.show(opened(7));
    expect([await client.saveAttachment('f1', 'a.txt'), await client.saveAttachment('f2', 'b.txt')]).toEqual(['a.txt', 'none']);
    expect(made.invoked[1]).toEqual(['save_attachment', { doc: 7, id: 'f2', suggested: 'b.txt' }]);
  });

  it('refuses renders it cannot serve without a request, and drops one whose document changed', async () => {
    const made = desktop();
    const client = new DesktopEngineClient(made.shell, { transport: 'raw' });
    const request = { page: 0, scale: 1, clip: { x: 0, y: 0, width: 1, height: 1 } };
    await expect(client.render(request)).rejects.toMatchObject({ code: 'disposed' });
    client.show(opened(1, { needsPassword: true, pages: [] }));
    await expect(client.render(request)).rejects.toMatchObject({ code: 'disposed' });
    client.show(opened(1, { needsPassword: true }));
    await expect(client.render(request)).rejects.toEqual(new DesktopEngineError('password-required', 'this document needs its password'));
    const source = opened(9, { pageCount: 1 });
    await expect(client.renderSource(source, { ...request, page: 5 })).rejects.toMatchObject({ code: 'page-out-of-range' });
    expect(made.fetched).toEqual([]);
    client.show(opened(1));
    const stale = client.render(request);
    await settle();
    client.show(opened(2));
    made.release();
    await expect(stale).rejects.toMatchObject({ name: 'AbortError', message: 'the render was cancelled' });
    const drawn = client.renderSource(source, request);
    await settle();
    client.forget();
    made.release();
    await expect(drawn).resolves.toMatchObject({ width: 1, height: 1 });
  });

  it('tells what became of the shown document when its process restarted', async () => {
    const made = desktop();
    const client = new DesktopEngineClient(made.shell);
    await settle();
    const told: [string, unknown][] = [];
    for (const event of ['restarted', 'restart-failed', 'password-required', 'edit'] as const) client.on(event, (payload) => told.push([event, payload]));
    made.fire('engine://restarted', { window: 'main', docs: [] });
    client.show(opened(3));
    made.fire('engine://restarted', { window: 'main', docs: [{ doc: 3, state: 'open' }] });
    made.fire('engine://restarted', { window: 'main', docs: [{ doc: 3, state: 'locked' }] });
    made.fire('engine://restarted', { window: 'main', docs: [{ doc: 4, state: 'open' }] });
    made.fire('engine://failed', { window: 'main' });
    expect(told).toEqual([
      ['restarted', { reason: 'error', reopened: false }],
      ['restarted', { reason: 'error', reopened: true }],
      ['password-required', {}],
      ['restart-failed', { reason: 'error', error: new DesktopEngineError('closed', "the document didn't reopen after its process restarted") }],
      ['restart-failed', { reason: 'error', error: new DesktopEngineError('engine-failed', 'the document process failed repeatedly') }],
    ]);
    client.dispose();
    await settle();
    expect(made.handlers.size).toBe(0);
  });

  it('finds through the page text the desktop answers, forgotten after a restart', async () => {
    const text = JSON.stringify({
      runs: [{ text: 'Find me', glyphRange: [0, 7] }],
      quads: Array.from({ length: 7 }, (_, g) => [g, 0, g + 1, 0, g + 1, 1, g, 1]).flat(),
      glyphText: 'Find me',
      glyphOffsets: [0, 1, 2, 3, 4, 5, 6, 7],
    });
    const made = desktop(() => text);
    const client = new DesktopEngineClient(made.shell);
    await settle();
    await expect(client.find('me', {}, [0])).rejects.toMatchObject({ code: 'disposed' });
    client.show(opened(2));
    const [result] = await client.find('ME', {}, [1]);
    expect(result).toEqual({ page: 1, matches: [[5, 0, 7, 0, 7, 1, 5, 1]], snippets: [{ before: 'Find ', match: 'me', after: '' }], noText: false });
    await client.find('zz', {}, [1]);
    made.fire('engine://restarted', { docs: [{ doc: 2, state: 'open' }] });
    await client.find('zz', {}, [1]);
    // A document the desktop closed in a reload takes its texts with it.
    client.forgetClosed(2);
    await client.find('zz', {}, [1]);
    expect(made.invoked).toEqual([
      ['page_text', { doc: 2, index: 1 }],
      ['page_text', { doc: 2, index: 1 }],
      ['page_text', { doc: 2, index: 1 }],
    ]);
  });

  describe('edits', () => {
    // An engine whose every apply turns page '1', and whose undo and redo turn it back
    // and again; each edit request is recorded by kind.
    function editing() {
      const kinds: string[] = [];
      let rotate = 0;
      const stack: number[] = [];
      const made = desktop((command, args) => {
        if (command !== 'edit_document') return '{}';
        const request = (args as { request: { kind: string; log?: string } }).request;
        kinds.push(request.kind);
        if (request.kind === 'apply') stack.push((rotate = (rotate + 90) % 360));
        if (request.kind === 'undo') rotate = (rotate + 270) % 360;
        if (request.kind === 'redo') rotate = (rotate + 90) % 360;
        return {
          changed: true,
          reversal: request.kind === 'apply' ? null : 'applied',
          touched: ['1'],
          pages: [
            { id: '1', width: rotate % 180 ? 792 : 612, height: rotate % 180 ? 612 : 792, rotate },
            { id: '2', width: 1, height: 1, rotate: 90 },
          ],
          createdOutlineItems: [],
          createdAnnotations: [],
          outlineRepaired: false,
        };
      });
      return { made, kinds, client: new DesktopEngineClient(made.shell) };
    }

    it('routes edits to the shown document, whose pages and record follow them', async () => {
      const { made, kinds, client } = editing();
      await expect(client.applyEdit([{ op: 'rotatePage' }])).rejects.toMatchObject({ code: 'disposed' });
      expect(await client.editHistory()).toEqual({ steps: [], position: 0, dropped: 0, unsaved: 0, diverged: false });
      client.show(opened(3));
      const events: unknown[] = [];
      client.on('edit', (event) => events.push(event));
      await client.applyEdit([{ op: 'rotatePage', args: { page: '1', rotate: 90 } }, { op: 'setInitialView' }]);
      expect((await client.editHistory()).steps[0]!.label).toBe('rotatePage, setInitialView');
      expect(client.current?.pages[0]).toEqual({ id: '1', width: 792, height: 612, rotate: 90 });
      expect(client.document?.pages[0]).toMatchObject({ width: 792, height: 612, rotation: 90 });
      await client.undoEdit();
      await client.redoEdit();
      await client.goToStep(0);
      expect(kinds).toEqual(['apply', 'undo', 'redo', 'undo']);
      expect(events.length).toBe(4);
      expect([client.unsaved(), client.hasUnsaved(3), client.unsavedDocs(), client.unsavedSteps()]).toEqual([0, false, [], 0]);
      await client.redoEdit();
      expect([client.unsaved(), client.hasUnsaved(3), client.unsavedDocs(), client.unsavedSteps()]).toEqual([1, true, [3], 1]);
      expect(made.invoked.at(-1)).toEqual(['edit_document', { doc: 3, request: { kind: 'redo' } }]);

      // Shown again, the record a tab kept takes the edited pages, and the viewer is told.
      client.forget();
      const shown = client.show(opened(3));
      expect(shown.pages[0]!.rotation).toBe(90);
      expect(events.length).toBe(5);
      await settle();
      expect(events.at(-1)).toEqual({ pages: [], history: expect.objectContaining({ position: 1 }) });

      const dropped: number[] = [];
      client.whenDropped((doc) => dropped.push(doc));
      await client.close();
      expect([dropped, client.unsaved(3)]).toEqual([[3], 0]);
    });

    it('replays the shown document\'s edits after a restart and drops those of documents lost', async () => {
      const { made, kinds, client } = editing();
      await settle();
      client.show(opened(5));
      await client.applyEdit([{ op: 'rotatePage' }], { label: 'Turn' });
      client.show(opened(6));
      await client.applyEdit([{ op: 'rotatePage' }], { label: 'Turn' });
      await client.applyEdit([{ op: 'rotatePage' }], { label: 'Turn' });
      await client.undoEdit();
      const told: string[] = [];
      client.on('restarted', () => told.push('restarted'));
      client.on('edit', (event) => told.push(`edit ${event.pages.length} ${event.history.position}/${event.history.steps.length}`));
      kinds.length = 0;
      made.fire('engine://restarted', { docs: [{ doc: 6, state: 'open' }, { doc: 5, state: 'closed' }] });
      await settle();
      expect(kinds).toEqual(['apply', 'apply', 'undo']);
      expect(told).toEqual(['restarted', 'edit 2 1/2']);
      expect(client.unsavedDocs()).toEqual([6]);
    });
  });

  it('saves through the controller: the target\'s command, the token adopted, a null answer a cancelled save', async () => {
    const answers: unknown[] = [];
    const made = desktop((command, args) => {
      if (command === 'edit_document') return { changed: true, touched: ['1'], pages: [{ id: '1', width: 1, height: 1, rotate: 90 }, { id: '2', width: 1, height: 1, rotate: 90 }] };
      answers.push([command, args]);
      if (command === 'save_copy_with') return 'copy.pdf';
      return answers.length === 1 ? { name: 'b.pdf', mode: 'fullRewrite', historyCleared: true, metadataNotUpdated: false } : null;
    });
    const client = new DesktopEngineClient(made.shell);
    await expect(client.copyEdits({})).rejects.toThrow('the desktop saves through saveTo');
    await expect(client.copyWithEdit([], {})).rejects.toThrow('the desktop copies through copyWithTo');
    await expect(client.adoptEdits(9)).rejects.toMatchObject({ code: 'unsupported', message: 'no such save' });
    client.show(opened(4));
    await client.applyEdit([{ op: 'rotatePage' }]);
    const edits = {
      save: async <T,>(options: object, write: (token: number) => Promise<T>) => {
        const token = await client.copyEdits(options);
        const written = await write(token);
        await client.adoptEdits(token);
        return written;
      },
      copyWith: (ops: readonly { op: string }[], options: object) => client.copyWithEdit(ops, options),
    };
    expect(await client.saveTo(edits, 'new-file', { mode: 'fullRewrite' })).toEqual({ name: 'b.pdf', historyCleared: true, metadataNotUpdated: false });
    expect(answers[0]).toEqual(['save_document_as', { doc: 4, options: { rewrite: true, invalidateSignatures: false } }]);
    expect([client.current?.name, client.unsaved(), (await client.editHistory()).steps.length]).toEqual(['b.pdf', 0, 0]);
    expect(await client.saveTo(edits, 'overwrite', {})).toBeNull();
    expect(answers[1]).toEqual(['save_document', { doc: 4, options: { rewrite: false, invalidateSignatures: false }, overwrite: true }]);
    expect(await client.copyWithTo(edits, [{ op: 'x' }], {})).toBe('copy.pdf');
    expect(answers[2]).toEqual(['save_copy_with', { doc: 4, log: '{"v":1,"ops":[{"op":"x"}]}', options: { rewrite: false, invalidateSignatures: false } }]);
  });
});