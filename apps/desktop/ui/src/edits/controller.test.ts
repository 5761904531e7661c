import { describe, expect, it, vi } from 'vitest';
import { DesktopEngineError } from '../wire/errors';
import { EditController, type EditEngine } from './controller';
import type { EditStep, HistoryView } from './history';
import type { ApplyResult, EditOperation, MoveResult } from './session';

// An engine client whose history is a list of labels and a position; each call waits
// for `release` when `held` is set, so that the queue can be seen at work.
function engine() {
  const steps: EditStep[] = [];
  let position = 0;
  let nextId = 1;
  const calls: string[] = [];
  const view = (): HistoryView => ({ steps: [...steps], position, dropped: 0, unsaved: position, diverged: false });
  const gates: (() => void)[] = [];
  let held = false;
  const gate = () => (held ? new Promise<void>((resolve) => gates.push(resolve)) : Promise.resolve());
  // A step labelled "Warned" said something besides its result.
  const warned = (label: string | undefined) => (label === 'Warned' ? ['an annotation still holds the file'] : []);
  const moved = (reverted: MoveResult['reverted'] = []): MoveResult => ({ pages: [], history: view(), reverted });
  const client: EditEngine = {
    applyEdit: vi.fn(async (ops: readonly EditOperation[], { label }: { label?: string }): Promise<ApplyResult> => {
      calls.push(`apply ${label}`);
      await gate();
      steps.splice(position);
      steps.push({ id: nextId++, label: label ?? '', pages: [], pageIds: [], at: 0 });
      position = steps.length;
      void ops;
      return { pages: [], history: view(), createdOutlineItems: [], createdAnnotations: [], outlineRepaired: false, warnings: warned(label) };
    }),
    undoEdit: vi.fn(async () => {
      calls.push('undo');
      await gate();
      position--;
      return moved([{ step: steps[position]!, way: 'undo', outcome: 'partial', warnings: warned(steps[position]!.label) }]);
    }),
    redoEdit: vi.fn(async () => {
      calls.push('redo');
      position++;
      return moved([{ step: steps[position - 1]!, way: 'redo', outcome: 'applied', warnings: warned(steps[position - 1]!.label) }]);
    }),
    goToStep: vi.fn(async (to: number) => {
      calls.push(`goTo ${to}`);
      position = to;
      return moved();
    }),
    editHistory: vi.fn(async () => view()),
    planSave: vi.fn(async (options) => options),
    copyEdits: vi.fn(async (options) => {
      calls.push(`save ${options.mode ?? 'auto'}`);
      return 7;
    }),
    adoptEdits: vi.fn(async () => {}),
    copyWithEdit: vi.fn(async (_ops, options) => {
      calls.push(`copy ${options.mode ?? 'auto'}`);
      return 'copy.pdf';
    }),
  };
  return {
    client,
    calls,
    hold: () => void (held = true),
    release: () => {
      held = false;
      for (const open of gates.splice(0)) open();
    },
  };
}

const rotate: EditOperation[] = [{ op: 'rotatePage', args: { page: 'p1', rotate: 90 } }];
const removal: EditOperation[] = [{ op: 'removeMetadata', args: {} }];

describe('EditController', () => {
  it('runs edits one after another, busy meanwhile, and takes the history each answer reports', async () => {
    const made = engine();
    const edits = new EditController(made.client, () => 5);
    edits.reset({});
    made.hold();
    const first = edits.apply(rotate, 'First');
    const second = edits.apply(rotate, 'Second');
    expect(edits.getState().busy).toBe(true);
    await Promise.resolve();
    expect(made.calls).toEqual(['apply First']);
    made.release();
    await first;
    made.release();
    await second;
    expect(made.calls).toEqual(['apply First', 'apply Second']);
    expect(edits.getState()).toMatchObject({ busy: false, lastMs: 0, notice: null, history: { position: 2 } });
    // An undo that went partly is the notice; nothing is asked at position 0.
    await edits.undo();
    expect(edits.getState().notice).toEqual({ reverted: expect.objectContaining({ way: 'undo', outcome: 'partial' }), warnings: [] });
    await edits.goTo(0);
    expect(await edits.undo()).toBeNull();
    expect(await edits.goTo(0)).toBeNull();
    expect(made.calls.slice(2)).toEqual(['undo', 'goTo 0']);
  });

  it("makes an edit's warnings its notice, and a redo's those of the step it did again, but not an undo's", async () => {
    const made = engine();
    const edits = new EditController(made.client);
    edits.reset({});
    await edits.apply(rotate, 'Warned');
    const first = edits.getState().notice;
    expect(first).toEqual({ reverted: null, warnings: ['an annotation still holds the file'] });
    await edits.undo();
    expect(edits.getState().notice?.warnings).toEqual([]);
    await edits.redo();
    // Told again: a new notice, though its words are the same.
    expect(edits.getState().notice).toEqual({ reverted: null, warnings: ['an annotation still holds the file'] });
    expect(edits.getState().notice).not.toBe(first);
    await edits.apply(rotate, 'Quiet');
    expect(edits.getState().notice).toBeNull();
  });

  it('refuses edits of a closed or blocked document', async () => {
    const made = engine();
    const edits = new EditController(made.client);
    await expect(edits.apply(rotate, 'x')).rejects.toThrow("the document can't be edited: no-document");
    edits.reset({});
    made.hold();
    const running = edits.apply(rotate, 'running');
    const queued = edits.apply(rotate, 'queued');
    await vi.waitFor(() => expect(made.calls).toEqual(['apply running']));
    edits.reset({});
    made.release();
    // The answer for the document before is not this one's history.
    await running;
    expect(edits.getState().history.position).toBe(0);
    await expect(queued).rejects.toThrow('the document was closed');
    edits.follow({ steps: [], position: 0, dropped: 0, unsaved: 0, diverged: true });
    await expect(edits.apply(rotate, 'x')).rejects.toThrow("the document can't be edited: diverged");
  });

  it('names the first forbidden category of the operations', () => {
    const edits = new EditController(engine().client);
    edits.reset({}, ['organise']);
    expect(edits.forbids([{ op: 'deletePages' }])).toBe('organise');
    expect(edits.forbids([{ op: 'setEncryption' }])).toBeNull();
    edits.permit(['comment', 'fill']);
    expect(edits.forbids([{ op: 'setInitialView' }, { op: 'sign', args: { target: { kind: 'field' } } }])).toBe('fill');
    expect(edits.forbids([{ op: 'sign', args: { target: { kind: 'new' } } }])).toBe('comment');
  });

  it('rewrites the file while a metadata removal must reach it', async () => {
    const made = engine();
    const edits = new EditController(made.client);
    edits.reset({});
    await edits.apply(removal, 'Remove metadata');
    expect(await edits.plan({ mode: 'auto' })).toEqual({ mode: 'fullRewrite' });
    expect(await edits.plan({ mode: 'incremental' })).toEqual({ mode: 'incremental' });
    // Undone, the removal no longer needs one; gone from the history, it does again.
    await edits.undo();
    expect(await edits.plan({})).toEqual({});
    edits.follow({ steps: [], position: 0, dropped: 1, unsaved: 1, diverged: false });
    expect(await edits.plan({})).toEqual({ mode: 'fullRewrite' });
    expect(edits.saveOptions({}, removal)).toEqual({ mode: 'fullRewrite' });
    edits.reset({});
    expect(await edits.plan({})).toEqual({});
  });

  it('saves a removal of metadata by a rewrite once, and then as it may', async () => {
    const made = engine();
    const edits = new EditController(made.client);
    edits.reset({});
    await edits.apply(removal, 'Remove metadata');
    const states: boolean[] = [];
    edits.subscribe((state) => states.push(state.saving));
    expect(await edits.save({ mode: 'auto' }, async (token) => `wrote ${token}`)).toBe('wrote 7');
    expect(states).toContain(true);
    expect(edits.getState().saving).toBe(false);
    await edits.save({}, async () => null);
    await edits.copyWith([{ op: 'setInitialView' }], {});
    await edits.copyWith(removal, {});
    expect(made.calls.slice(-4)).toEqual(['save fullRewrite', 'save auto', 'copy auto', 'copy fullRewrite']);
    edits.follow({ ...edits.getState().history, diverged: true });
    await expect(edits.save({}, async () => null)).rejects.toThrow("the document can't be saved: diverged");
  });

  it('follows a failure with the history, then tells it, then passes it on', async () => {
    const made = engine();
    const edits = new EditController(made.client);
    edits.reset({});
    const told: unknown[] = [];
    edits.onFailed((failure) => told.push([failure.call, failure.label, (failure.error as Error).message, vi.mocked(made.client.editHistory).mock.calls.length]));
    vi.mocked(made.client.applyEdit).mockRejectedValueOnce(new DesktopEngineError('edit-refused', 'no'));
    await expect(edits.apply(rotate, 'Turn')).rejects.toThrow('no');
    expect(told).toEqual([['apply', 'Turn', 'no', 1]]);
    // A queued operation is built at its turn, from what the one before left.
    let built = 0;
    await Promise.all([edits.apply(rotate, 'a'), edits.apply(() => ((built = edits.getState().history.position), rotate), 'b')]);
    expect(built).toBe(1);
  });
});
