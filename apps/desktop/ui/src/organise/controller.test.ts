import { describe, expect, it, vi } from 'vitest';
import type { Category } from '../edits/controller';
import type { EditOperation } from '../edits/session';
import type { ToastOptions } from '../frame/toasts';
import { store } from '../state/store';
import { OrganiseController } from './controller';
import type { OrganisePage } from './pages';

const page = (id: string, label = id): OrganisePage => ({ id, width: 612, height: 792, rotation: 0, label });

function organise({ labels = ['1', '2', '3', '4', '5'], violations = [] as unknown, forbidden = null as Category | null } = {}) {
  const pages = store<readonly OrganisePage[]>(labels.map((label, i) => page(`p${i + 1}`, label)));
  const applied: { ops: readonly EditOperation[]; label: string }[] = [];
  const toasts: ToastOptions[] = [];
  const dismissed: string[] = [];
  const undo = vi.fn(async () => null);
  const copyWith = vi.fn(async () => true);
  let answer: () => Promise<unknown> = async () => violations;
  const controller = new OrganiseController({
    pages,
    edits: {
      forbids: () => forbidden,
      apply: async (ops, label) => (applied.push({ ops, label }), true),
      undo,
    },
    wouldViolate: () => answer(),
    toast: (options) => (toasts.push(options), { dismiss: () => void dismissed.push(options.message) }),
    forbiddenText: (category) => `forbidden ${category}`,
    copies: { copyWith, copyTitle: 'Save a copy…' },
  });
  return { controller, pages, applied, toasts, dismissed, undo, copyWith, violate: (next: () => Promise<unknown>) => void (answer = next) };
}

describe('organise controller', () => {
  it('turns the selection in page order as one step labelled by its pages', async () => {
    const { controller, applied, toasts } = organise({ labels: ['i', 'ii', '1', '2', '3'] });
    controller.select(['p4', 'p1', 'p2']);
    expect(await controller.rotate(-90)).toBe(true);
    expect(applied).toEqual([
      { ops: [{ op: 'rotatePages', args: { pages: ['p1', 'p2', 'p4'], angle: -90, mode: 'turn' } }], label: 'Rotate pages i–ii, 2' },
    ]);
    expect(toasts).toEqual([]);
    controller.select([]);
    expect(await controller.rotate(90)).toBe(false);
  });

  it('deletes with retargeted references, says so with an Undo and clears the selection', async () => {
    const { controller, applied, toasts, undo } = organise();
    controller.select(['p3']);
    expect(await controller.delete()).toBe(true);
    expect(applied[0]).toEqual({ ops: [{ op: 'deletePages', args: { pages: ['p3'], references: 'retarget' } }], label: 'Delete page 3' });
    expect(toasts[0]?.message).toBe('Deleted 1 page.');
    toasts[0]?.action?.onPress();
    expect(undo).toHaveBeenCalledTimes(1);
    expect(controller.get().selected.size).toBe(0);
    controller.select(['p1', 'p2']);
    await controller.delete();
    expect(toasts.at(-1)?.message).toBe('Deleted 2 pages.');
  });

  it('refuses to delete every page, and deletes all but one', async () => {
    const { controller, applied, toasts } = organise();
    controller.selectAll();
    expect(await controller.delete()).toBe(false);
    expect(toasts.at(-1)?.message).toBe('A document keeps at least one page: select fewer to delete.');
    expect(applied).toEqual([]);
    controller.select(['p1', 'p2', 'p3', 'p4']);
    expect(await controller.delete()).toBe(true);
  });

  it('shows a forbidden category’s text in place of the last toast and applies nothing', async () => {
    const { controller, applied, toasts, dismissed } = organise({ forbidden: 'organise' });
    controller.select(['p1']);
    await controller.rotate(90);
    await controller.rotate(90);
    expect(toasts.map((t) => t.message)).toEqual(['forbidden organise', 'forbidden organise']);
    expect(dismissed).toEqual(['forbidden organise']);
    expect(applied).toEqual([]);
  });

  it.each([
    ['fails', () => Promise.reject(new Error('no engine'))],
    ['is not a list', async () => ({ restriction: 'docMdp' })],
    ['lists nothing it can read', async () => [null, 3, { class: 'pages' }]],
  ])('applies the change when asking about signatures %s', async (_what, answer) => {
    const { controller, applied, violate } = organise();
    violate(answer);
    controller.select(['p2']);
    expect(await controller.rotate(90)).toBe(true);
    expect(applied).toHaveLength(1);
  });

  it('asks before breaking a signature: Cancel applies nothing, the other answer applies', async () => {
    const violations = [{ class: 'pages', restriction: 'signedWidget', signature: { kind: 'approval', field: 'f1' } }];
    const { controller, applied } = organise({ labels: ['a', 'b', 'c'], violations });
    controller.select(['p2']);
    const cancelled = controller.rotate(90);
    await vi.waitFor(() => expect(controller.get().ask).toEqual({ kind: 'signed', action: 'rotate', page: 'b' }));
    controller.answer(false);
    expect(await cancelled).toBe(false);
    expect(applied).toEqual([]);
    const deleted = controller.delete();
    await vi.waitFor(() => expect(controller.get().ask).toMatchObject({ action: 'delete' }));
    controller.answer(true);
    expect(await deleted).toBe(true);
    expect(applied[0]?.ops[0]?.op).toBe('deletePages');
    expect(controller.get().ask).toBeNull();
  });

  it.each([
    ['docMdp', 'certification'],
    ['usageRights', 'usageRights'],
  ])('holds a change %s forbids behind the banner, with the copy and "Apply anyway…"', async (restriction, breaks) => {
    const violations = [
      { restriction, permission: 1, signature: { kind: 'certification', field: 'f1' } },
      { restriction: 'signedWidget', signature: { kind: 'certification', field: 'f1' } },
      { restriction: 'signedWidget', signature: { kind: 'approval' } },
    ];
    const { controller, applied, copyWith } = organise({ violations });
    controller.select(['p1']);
    const rotated = controller.rotate(90);
    await vi.waitFor(() => expect(controller.get().ask).toMatchObject({ kind: 'noPageChanges', breaks }));
    expect(await controller.saveCopy()).toBe(true);
    expect(copyWith).toHaveBeenCalledWith(
      [{ op: 'rotatePages', args: { pages: ['p1'], angle: 90, mode: 'turn' } }],
      [{ kind: 'certification', field: 'f1' }, { kind: 'approval' }],
    );
    expect(applied).toEqual([]);
    controller.answer(true);
    expect(await rotated).toBe(true);
    expect(applied).toHaveLength(1);
  });

  it('moves the selection as one block, keeps it selected and announces it with the new labels', async () => {
    const { controller, applied } = organise({ labels: ['i', 'ii', '1', '2', '3'] });
    controller.select(['p5']);
    expect(await controller.move(1)).toBe(true);
    expect(applied[0]).toEqual({ ops: [{ op: 'movePages', args: { pages: ['p5'], to: { after: 'p1' } } }], label: 'Move page 3' });
    expect(controller.get().announced).toBe('Moved page ii after page i.');
    expect([...controller.get().selected]).toEqual(['p5']);
    controller.select(['p4', 'p3']);
    await controller.move(0);
    expect(applied[1]?.ops[0]?.args).toEqual({ pages: ['p3', 'p4'], to: 'start' });
    expect(controller.get().announced).toBe('Moved pages i–ii to the start.');
    // Pages 3 and 4 after page 4 is where they are.
    expect(await controller.move(2)).toBe(false);
    expect(applied).toHaveLength(2);
  });

  it('drops pages that went from the selection, counts redraws and takes only the scale steps', () => {
    const { controller, pages } = organise();
    controller.select(['p1', 'p2']);
    pages.set(pages.get().filter((p) => p.id !== 'p2'));
    expect([...controller.get().selected]).toEqual(['p1']);
    controller.drew(['p1', 'p1', 'p3']);
    expect(controller.get().drawn).toEqual({ p1: 2, p3: 1 });
    controller.setScale(1.5);
    controller.setScale(3);
    expect(controller.get().scale).toBe(1.5);
  });

  it('duplicates the selection after its last page and says so with an Undo', async () => {
    const { controller, applied, toasts } = organise();
    controller.select(['p4', 'p2']);
    expect(await controller.duplicate()).toBe(true);
    expect(applied[0]).toEqual({ ops: [{ op: 'duplicatePages', args: { pages: ['p2', 'p4'], at: { after: 'p4' } } }], label: 'Duplicate pages 2, 4' });
    expect(toasts[0]).toMatchObject({ message: 'Duplicated 2 pages.', action: { label: 'Undo' } });
  });

  it('reverses the selection or every page, and nothing for one page', async () => {
    const { controller, applied } = organise();
    controller.select(['p2']);
    expect(await controller.reverse()).toBe(false);
    controller.select([]);
    await controller.reverse();
    controller.select(['p3', 'p1']);
    await controller.reverse();
    expect(applied.map((a) => [a.ops[0]?.args, a.label])).toEqual([
      [{ pages: ['p1', 'p2', 'p3', 'p4', 'p5'] }, 'Reverse pages 1–5'],
      [{ pages: ['p1', 'p3'] }, 'Reverse pages 1, 3'],
    ]);
  });

  it.each([
    // selection, count, size, where → at, size
    [['p2', 'p3'], 3, 'a4', 'after', { after: 'p3' }, { width: 595.28, height: 841.89 }],
    [['p2', 'p3'], 1, 'letter', 'before', { before: 'p2' }, { width: 612, height: 792 }],
    [[], 2, 'match', 'before', 'end', { width: 612, height: 792 }],
    [['p5'], 1, 'match', 'end', 'end', { width: 612, height: 792 }],
  ] as const)('inserts blank pages for %j ×%i %s %s', async (selection, count, size, where, at, dimensions) => {
    const { controller, applied, toasts } = organise();
    controller.select(selection);
    expect(await controller.insertBlank(count, size, where)).toBe(true);
    expect(applied[0]?.ops).toEqual([{ op: 'insertBlankPages', args: { at, count, size: dimensions, rotate: 0 } }]);
    expect(applied[0]?.label).toBe(count === 1 ? 'Insert a blank page' : `Insert ${count} blank pages`);
    expect(toasts[0]?.message).toBe(count === 1 ? 'Inserted a blank page.' : `Inserted ${count} blank pages.`);
  });

  it('refuses a blank count outside 1 to 100, and selects the pages it inserted', async () => {
    const { controller, applied, pages } = organise();
    for (const count of [0, 101, 1.5, Number.NaN]) expect(await controller.insertBlank(count, 'letter', 'end')).toBe(false);
    expect(applied).toEqual([]);
    expect(await controller.insertBeside('p2', 'after')).toBe(true);
    expect(applied[0]?.ops[0]?.args).toMatchObject({ at: { after: 'p2' }, count: 1 });
    pages.set([...pages.get().slice(0, 2), page('n1'), ...pages.get().slice(2)]);
    expect([...controller.get().selected]).toEqual(['n1']);
  });
});

