import { describe, expect, it } from 'vitest';
import { DesktopEngineError } from '../wire/errors';
import { EditSession, type EditOperation, type EditRequest } from './session';

interface Page {
  id: string;
  width: number;
  height: number;
  rotate: number;
}

type Answer = Record<string, unknown>;

// A document with an undo stack, as the engine keeps one: each applied log turns,
// deletes or moves pages, and undo and redo put back the page list it had. Requests
// are recorded by kind; `next` overrides the answer (or failure) of the coming requests.
class FakeEngine {
  pages: Page[];
  done: { before: Page[]; after: Page[]; touched: string[] }[] = [];
  undone: { before: Page[]; after: Page[]; touched: string[] }[] = [];
  kinds: string[] = [];
  logs: string[] = [];
  next: ((request: EditRequest) => Answer | Error | undefined)[] = [];

  constructor(count: number) {
    this.pages = Array.from({ length: count }, (_, i) => ({ id: `p${i + 1}`, width: 600, height: 800, rotate: 0 }));
  }

  get initial() {
    return this.pages.map(({ id, width, height, rotate }) => ({ id, width, height, rotation: rotate }));
  }

  send = async (request: EditRequest): Promise<unknown> => {
    this.kinds.push(request.kind);
    const override = this.next.shift()?.(request);
    if (override instanceof Error) throw override;
    if (override) return override;
    return this.answer(request);
  };

  report(changed: boolean, touched: string[], extra: Answer = {}): Answer {
    return { changed, reversal: null, touched, pageOrder: null, pages: this.pages.map((p) => ({ ...p })), createdOutlineItems: [], createdAnnotations: [], outlineRepaired: false, ...extra };
  }

  private answer(request: EditRequest): Answer {
    if (request.kind === 'apply') {
      this.logs.push(request.log);
      const { ops } = JSON.parse(request.log) as { ops: EditOperation[] };
      if (ops.some((op) => op.op === 'sanitise')) return this.report(false, [], { sanitised: { removed: ['js'] } });
      if (ops.every((op) => op.op === 'setEncryption' || op.op === 'removeEncryption')) return this.report(false, []);
      const before = this.pages.map((p) => ({ ...p }));
      const touched: string[] = [];
      for (const { op, args } of ops) {
        const a = args as Record<string, unknown>;
        if (op === 'rotatePage') {
          this.pages = this.pages.map((p) => (p.id === a.page ? { ...p, rotate: a.rotate as number, width: p.height, height: p.width } : p));
          touched.push(a.page as string);
        } else if (op === 'deletePages') {
          this.pages = this.pages.filter((p) => !(a.pages as string[]).includes(p.id));
          touched.push(...(a.pages as string[]));
        } else if (op === 'movePages') {
          const moving = this.pages.filter((p) => (a.pages as string[]).includes(p.id));
          const rest = this.pages.filter((p) => !(a.pages as string[]).includes(p.id));
          rest.splice(a.to as number, 0, ...moving);
          this.pages = rest;
          touched.push(...(a.pages as string[]));
        }
      }
      this.done.push({ before, after: this.pages.map((p) => ({ ...p })), touched });
      this.undone = [];
      return this.report(true, touched);
    }
    if (request.kind === 'undo' || request.kind === 'redo') {
      const [from, to] = request.kind === 'undo' ? [this.done, this.undone] : [this.undone, this.done];
      const entry = from.pop();
      if (!entry) return this.report(false, []);
      to.push(entry);
      this.pages = (request.kind === 'undo' ? entry.before : entry.after).map((p) => ({ ...p }));
      return this.report(true, entry.touched, { reversal: 'applied' });
    }
    return this.report(false, [], { security: { pending: false } });
  }
}

const rotate = (page: string, by = 90): EditOperation[] => [{ op: 'rotatePage', args: { page, rotate: by } }];
const view = (n: number): EditOperation[] => [{ op: 'setInitialView', args: { pageMode: `m${n}` } }];

function session(engine = new FakeEngine(10)) {
  return { engine, edits: new EditSession({ send: engine.send, pages: engine.initial, now: () => 7 }) };
}

describe('EditSession', () => {
  it('applies, undoes and redoes in step with the engine, its pages in their current order', async () => {
    const { engine, edits } = session();
    const turned = await edits.apply(rotate('p3'), 'Rotate page 3');
    expect(turned.pages).toEqual([{ index: 2, id: 'p3', width: 800, height: 600, rotation: 90 }]);
    expect(turned.order).toBeUndefined();
    const deleted = await edits.apply([{ op: 'deletePages', args: { pages: ['p1'] } }], 'Delete page 1');
    // The deleted page is no longer there to draw; the rest moved up.
    expect(deleted.pages).toEqual([]);
    expect(deleted.order?.map((p) => p.id)).toEqual(['p2', 'p3', 'p4', 'p5', 'p6', 'p7', 'p8', 'p9', 'p10']);
    // The turned page is shown at its index now.
    expect(edits.view().steps.map((s) => [s.label, s.pages])).toEqual([
      ['Rotate page 3', [1]],
      ['Delete page 1', []],
    ]);
    expect(edits.unsaved).toBe(2);

    const back = await edits.step(-1);
    expect(back.order?.length).toBe(10);
    expect(back.reverted).toEqual([{ step: expect.objectContaining({ label: 'Delete page 1' }), way: 'undo', outcome: 'applied', warnings: [] }]);
    expect([edits.view().position, edits.unsaved, edits.view().steps[0]!.pages]).toEqual([1, 1, [2]]);
    await edits.step(1);
    expect([edits.view().position, edits.unsaved, edits.pages.length]).toEqual([2, 2, 9]);
    expect(engine.kinds).toEqual(['apply', 'apply', 'undo', 'redo']);
    await expect(edits.step(1)).rejects.toThrow('there is no step to redo');
    await edits.goTo(0);
    await expect(edits.step(-1)).rejects.toThrow('there is no step to undo');
    expect(engine.pages.every((p) => p.rotate === 0)).toBe(true);
  });

  it("gives an edit's warnings in their own words and carries them with its step through undo and redo", async () => {
    const { engine, edits } = session();
    // The desktop sends each diagnostic as a record; its JSON text reads the same.
    const held = { code: 'attachment-still-held', message: 'a deleted attachment stays in the document', data: {} };
    const answered = engine as unknown as { answer(request: EditRequest): Answer };
    engine.next.push((request) => ({ ...answered.answer(request), warnings: [held, JSON.stringify({ message: 'plain words' }), 7, {}] }));
    const applied = await edits.apply(rotate('p1'), 'Delete attachment');
    expect(applied.warnings).toEqual(['a deleted attachment stays in the document', 'plain words']);
    await edits.apply(rotate('p2'), 'Rotate page 2');
    expect((await edits.apply(rotate('p3'), 'Rotate page 3')).warnings).toEqual([]);

    // The engine's own undo and redo answer no warnings.
    const back = await edits.goTo(0);
    expect(back.reverted.map((r) => [r.step.label, r.way, r.warnings])).toEqual([
      ['Rotate page 3', 'undo', []],
      ['Rotate page 2', 'undo', []],
      ['Delete attachment', 'undo', ['a deleted attachment stays in the document', 'plain words']],
    ]);
    const again = await edits.step(1);
    expect(again.reverted.map((r) => [r.way, r.warnings])).toEqual([['redo', ['a deleted attachment stays in the document', 'plain words']]]);
    // A new edit drops the redo tail, and the warnings kept for it.
    await edits.apply(rotate('p4'), 'Rotate page 4');
    await edits.goTo(0);
    expect((await edits.goTo(2)).reverted.map((r) => r.warnings)).toEqual([['a deleted attachment stays in the document', 'plain words'], []]);
  });

  it('keeps 500 steps, counting the dropped one, and undoes all of them', async () => {
    const { engine, edits } = session(new FakeEngine(1));
    for (let n = 0; n < 501; n++) await edits.apply(view(n), 'View');
    expect([edits.view().steps.length, edits.view().dropped, edits.view().position, edits.view().steps[0]!.id]).toEqual([500, 1, 500, 2]);
    const back = await edits.goTo(0);
    expect(back.reverted.length).toBe(500);
    expect(edits.view().position).toBe(0);
    // The engine keeps the first step: it was never undone.
    expect(engine.done.length).toBe(1);
  });

  it('counts unsaved steps from the saved point, and loses it with the redo tail', async () => {
    const { edits } = session();
    for (const page of ['p1', 'p2', 'p3']) await edits.apply(rotate(page), page);
    await edits.saved(false);
    expect(edits.unsaved).toBe(0);
    await edits.step(-1);
    expect(edits.unsaved).toBe(1);
    await edits.apply(rotate('p4'), 'p4');
    expect(edits.view().unsaved).toBe(3);
    expect((await edits.saved(true)).steps).toEqual([]);
    expect(edits.unsaved).toBe(0);
    // Ids are never given twice.
    expect((await edits.apply(rotate('p5'), 'p5')).history.steps[0]!.id).toBe(5);
  });

  it('removes a step the engine skips; going to 5 of 5 then ends at 4', async () => {
    const { engine, edits } = session();
    for (const page of ['p1', 'p2', 'p3', 'p4', 'p5']) await edits.apply(rotate(page), page);
    await edits.goTo(0);
    engine.next = [undefined, undefined, () => engine.report(true, [], { reversal: 'skipped' })].map((f) => f ?? (() => undefined));
    const moved = await edits.goTo(5);
    expect(moved.reverted.map((r) => r.outcome)).toEqual(['applied', 'applied', 'skipped', 'applied', 'applied']);
    expect([edits.view().position, edits.view().steps.map((s) => s.label)]).toEqual([4, ['p1', 'p2', 'p4', 'p5']]);
  });

  it('holds protection and sanitising steps as the engine does', async () => {
    const { engine, edits } = session();
    await edits.apply([{ op: 'setEncryption', args: { userPassword: 'secret' } }], 'Protect');
    await edits.apply([{ op: 'sanitise', args: {} }], 'Sanitise');
    await edits.apply([{ op: 'sanitise', args: {} }], 'Sanitise again');
    expect(edits.view().position).toBe(3);
    engine.kinds = [];
    // The older sanitise is still in effect: the engine keeps what it holds.
    await edits.step(-1);
    expect(engine.kinds).toEqual([]);
    await edits.step(-1);
    expect(engine.kinds).toEqual(['cancelRewrite']);
    await edits.step(-1);
    expect(engine.kinds).toEqual(['cancelRewrite', 'cancelEncryption']);
    await edits.step(1);
    expect(engine.kinds.at(-1)).toBe('redoProtection');
    await edits.step(1);
    expect(engine.kinds.at(-1)).toBe('apply');
    expect(engine.logs.at(-1)).toContain('sanitise');
    // The password's log was never kept: a replay cannot send it again.
    await expect(edits.replay()).rejects.toMatchObject({ code: 'edit-diverged', cause: expect.objectContaining({ message: 'a step has no op log' }) });
  });

  it('gives an order-only step no pages to draw, only the new order', async () => {
    const { edits } = session(new FakeEngine(3));
    const moved = await edits.apply([{ op: 'movePages', args: { pages: ['p3'], to: 0 } }], 'Move');
    expect([moved.pages, moved.order?.map((p) => p.id)]).toEqual([[], ['p3', 'p1', 'p2']]);
    const back = await edits.step(-1);
    expect([back.pages, back.order?.map((p) => p.id)]).toEqual([[], ['p1', 'p2', 'p3']]);
  });

  it('replays unsaved steps into a restarted engine and undoes what was undone', async () => {
    let engine = new FakeEngine(10);
    const edits = new EditSession({ send: (request) => engine.send(request), pages: engine.initial });
    await edits.apply(rotate('p3'), 'p3');
    await edits.apply(rotate('p5'), 'p5');
    await edits.step(-1);
    engine = new FakeEngine(10);
    const replayed = await edits.replay();
    expect(engine.kinds).toEqual(['apply', 'apply', 'undo']);
    expect([edits.view().position, edits.view().steps.length]).toEqual([1, 2]);
    expect(replayed?.pages.length).toBe(10);
    expect(engine.pages.map((p) => p.rotate)).toEqual([0, 0, 90, 0, 0, 0, 0, 0, 0, 0]);
  });

  it('refuses to replay from a point the file does not hold, and diverges', async () => {
    const { edits } = session();
    await edits.apply(rotate('p1'), 'p1');
    await edits.saved(false);
    await edits.step(-1);
    await expect(edits.replay()).rejects.toMatchObject({ code: 'edit-diverged', cause: expect.objectContaining({ message: 'edits the file holds were undone' }) });
    await expect(edits.apply(rotate('p2'), 'p2')).rejects.toMatchObject({ code: 'edit-diverged' });

    const lost = session().edits;
    await lost.apply(rotate('p1'), 'p1');
    await lost.saved(false);
    await lost.step(-1);
    await lost.apply(rotate('p2'), 'p2');
    await expect(lost.replay()).rejects.toMatchObject({ cause: expect.objectContaining({ message: 'the file holds no point the history can go on from' }) });

    // Nothing unsaved: the reopened file is the history's end.
    const clean = session().edits;
    await clean.apply(rotate('p1'), 'p1');
    await clean.saved(false);
    expect(await clean.replay()).toBeNull();
    expect([clean.view().steps.length, clean.view().dropped, clean.unsaved]).toEqual([0, 1, 0]);
  });

  it('rolls a failed move back newest first, and diverges when that fails too', async () => {
    const { engine, edits } = session();
    for (const page of ['p1', 'p2', 'p3']) await edits.apply(rotate(page), page);
    engine.kinds = [];
    engine.next = [() => undefined, () => new DesktopEngineError('engine-failed', 'gone')];
    await expect(edits.goTo(0)).rejects.toThrow('gone');
    expect(engine.kinds).toEqual(['undo', 'undo', 'redo']);
    expect(edits.view().position).toBe(3);
    expect(engine.pages.map((p) => p.rotate).slice(0, 3)).toEqual([90, 90, 90]);

    // A null reversal is a failure of its own, rolled back the same way.
    engine.next = [() => undefined, () => engine.report(false, [])];
    await expect(edits.goTo(0)).rejects.toThrow('the document has nothing to undo');
    expect(edits.view().position).toBe(3);

    engine.next = [() => undefined, () => new Error('gone'), () => new Error('still gone')];
    await expect(edits.goTo(0)).rejects.toMatchObject({ code: 'edit-diverged' });
    expect(edits.view().diverged).toBe(true);
    await expect(edits.apply(rotate('p4'), 'p4')).rejects.toMatchObject({ code: 'edit-diverged' });
    await expect(edits.step(-1)).rejects.toMatchObject({ code: 'edit-diverged' });
  });

  it('keeps what can be redone when the permissions refuse an edit, and drops it on other failures', async () => {
    const { engine, edits } = session();
    await edits.apply(rotate('p1'), 'p1');
    await edits.apply(rotate('p2'), 'p2');
    await edits.step(-1);
    engine.next = [() => Object.assign(new Error('no'), { kind: 'edit-refused' })];
    await expect(edits.apply(rotate('p3'), 'p3')).rejects.toMatchObject({ code: 'edit-refused' });
    expect(edits.view().steps.length).toBe(2);
    engine.next = [() => Object.assign(new Error('broken'), { kind: 'invalid-argument' })];
    // A failure of one call does not stop the ones queued behind it.
    const [failed, after] = await Promise.allSettled([edits.apply(rotate('p3'), 'p3'), edits.history()]);
    expect(failed.status).toBe('rejected');
    expect(after.status === 'fulfilled' && after.value.steps.length).toBe(1);
    // An engine that says the session diverged is believed.
    engine.next = [() => Object.assign(new Error('lost'), { kind: 'edit-diverged' })];
    await expect(edits.apply(rotate('p4'), 'p4')).rejects.toMatchObject({ code: 'edit-diverged' });
    expect(edits.isDiverged).toBe(true);
  });

  it('reads answers that lack parts without losing its place', async () => {
    const { engine, edits } = session(new FakeEngine(3));
    engine.next = [() => ({ changed: true, touched: 'p1' })];
    const odd = await edits.apply(rotate('p1'), 'no pages');
    expect([odd.pages, odd.order, edits.pages.length, edits.view().position]).toEqual([[], undefined, 3, 1]);
    // Page ids no page list holds are left out of the view.
    engine.next = [() => ({ changed: true, touched: ['p2', 'ghost'], pages: [{ id: 'p2', width: 1, height: 2, rotate: 0 }] })];
    await edits.apply([{ op: 'deletePages', args: {} }], 'strange');
    expect(edits.view().steps.map((s) => s.pages)).toEqual([[], [0]]);
  });

  it('takes a step number as a whole step within the history', async () => {
    const { engine, edits } = session(new FakeEngine(3));
    await edits.apply(rotate('p1'), 'p1');
    await edits.apply(rotate('p2'), 'p2');
    for (const [target, position] of [
      [2.7, 2],
      [-3, 0],
      [Number.NaN, 0],
      [99, 2],
    ] as const) {
      await edits.goTo(target);
      expect(edits.view().position).toBe(position);
    }
    expect(engine.kinds).toEqual(['apply', 'apply', 'undo', 'undo', 'redo', 'redo']);
  });
});
