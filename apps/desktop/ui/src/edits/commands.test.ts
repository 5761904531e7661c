import { describe, expect, it } from 'vitest';
import { commandRegistry } from '../frame/commands';
import { EditController, type EditEngine } from './controller';
import { editCommands, inSentence, parseStep } from './commands';
import type { EditStep, HistoryView } from './history';
import type { EditOperation } from './session';

// Pages that turn as rotatePage says, one history step per edit.
function window_(shown = true) {
  const rotation = new Map([['p1', 0]]);
  const steps: EditStep[] = [];
  let position = 0;
  const sent: unknown[] = [];
  const view = (): HistoryView => ({ steps: [...steps], position, dropped: 0, unsaved: position, diverged: false });
  const engine: EditEngine = {
    async applyEdit(ops: readonly EditOperation[], { label }) {
      sent.push(ops[0]!.args);
      await new Promise((resolve) => setTimeout(resolve, 0));
      const { page, rotate } = ops[0]!.args as { page: string; rotate: number };
      rotation.set(page, rotate);
      steps.splice(position);
      steps.push({ id: steps.length + 1, label: label ?? '', pages: [0], pageIds: [page], at: 0 });
      position = steps.length;
      return { pages: [], history: view(), createdOutlineItems: [], createdAnnotations: [], outlineRepaired: false, warnings: [] };
    },
    undoEdit: async () => ({ pages: [], history: { ...view(), position: --position }, reverted: [] }),
    redoEdit: async () => ({ pages: [], history: { ...view(), position: ++position }, reverted: [] }),
    goToStep: async (to) => ({ pages: [], history: { ...view(), position: (position = to) }, reverted: [] }),
    editHistory: async () => view(),
    planSave: async () => ({}),
    copyEdits: async () => 1,
    adoptEdits: async () => {},
    copyWithEdit: async () => 'copy.pdf',
  };
  const edits = new EditController(engine);
  edits.reset(shown ? {} : null);
  const registry = commandRegistry();
  for (const command of editCommands({
    edits,
    shown: () => shown,
    currentPage: () => ({ number: 1, id: 'p1' }),
    rotationOf: (id) => rotation.get(id) ?? null,
  }))
    registry.register(command);
  edits.subscribe(() => registry.refresh());
  return { registry, edits, sent, rotation };
}

describe('edit commands', () => {
  it.each([
    ['Rotate page 3', 'rotate page 3'],
    ['PDF export', 'PDF export'],
    ['A', 'A'],
    ['Éditer', 'éditer'],
  ])('puts the label %j into a sentence as %j', (label, expected) => {
    expect(inSentence(label)).toBe(expected);
  });

  it.each([
    ['2', true],
    [' 0 ', true],
    ['', false],
    ['1.5', false],
    ['-1', false],
    ['1e3', false],
    ['٣', false],
    ['3', false],
  ])('takes %j as a step of two: %s', (text, ok) => {
    const parsed = parseStep(text, 2);
    expect(parsed.ok).toBe(ok);
    if (!parsed.ok) expect(parsed.error).toBe(`There is no step ${text.trim()}. Enter a step from 0 (the file as opened) to 2.`);
    else expect(parsed.summary).toBe(`Step ${Number(text)}`);
  });

  it('says why each command cannot run, and names the step to undo', async () => {
    const closed = window_(false).registry;
    for (const id of ['edit.undo', 'edit.redo', 'edit.go-to-step', 'pages.rotate-right']) {
      expect(closed.availability(id)).toEqual({ state: 'disabled', reason: 'Open a document first.' });
    }
    const { registry, edits } = window_();
    expect(registry.availability('edit.undo')).toEqual({ state: 'disabled', reason: 'There is nothing to undo.' });
    expect(registry.title('edit.undo')).toBe('Undo');
    await registry.run('pages.rotate-right', undefined, 'palette');
    expect(registry.title('edit.undo')).toBe('Undo rotate page 1');
    await registry.run('edit.undo', undefined, 'keys');
    expect([registry.title('edit.redo'), registry.availability('edit.undo')]).toEqual(['Redo rotate page 1', { state: 'disabled', reason: 'There is nothing to undo.' }]);
    await expect(registry.run('edit.go-to-step', '9', 'palette')).rejects.toThrow('There is no step 9. Enter a step from 0 (the file as opened) to 1.');
    edits.permit(['organise']);
    expect(registry.availability('pages.rotate-left')).toEqual({
      state: 'disabled',
      reason: "This file's permissions don't allow inserting, rotating or deleting pages. Enter its permissions password (Protection in the status bar) to lift its limits.",
    });
    edits.follow({ ...edits.getState().history, diverged: true });
    expect(registry.availability('edit.go-to-step')).toEqual({
      state: 'disabled',
      reason: "A change couldn't be shown or undone. Open the file again to go on editing.",
    });
  });

  it('turns the page twenty times when asked twenty times at once, each from the turn before', async () => {
    const { registry, edits, sent, rotation } = window_();
    await Promise.all(Array.from({ length: 20 }, () => registry.run('pages.rotate-right', undefined, 'keys')));
    expect(edits.getState().history.steps.length).toBe(20);
    expect(sent.slice(0, 5)).toEqual([90, 180, 270, 0, 90].map((rotate) => ({ page: 'p1', rotate })));
    expect(rotation.get('p1')).toBe(0);
  });
});
