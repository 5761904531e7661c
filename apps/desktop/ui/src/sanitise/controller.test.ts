import { describe, expect, it, vi } from 'vitest';
import type { HistoryView } from '../edits/history';
import type { ToastOptions } from '../frame/toasts';
import { SanitiseController, signatureCount, type SanitiseParts } from './controller';
import { kCategories, kReportKey, type Category } from './report';

const kFindings: Record<Category, unknown[]> = {
  metadata: [{ kind: 'info' }, { kind: 'xmp', object: 9 }],
  annotations: [{ kind: 'annotation', subtype: 'Text', index: 0, object: 12 }],
  attachments: [{ kind: 'embedded-file', object: 14 }],
  'active-content': [{ kind: 'action', subtype: 'JavaScript', trigger: 'OpenAction' }],
  'hidden-content': [{ kind: 'layer-content', index: 0 }],
  history: [{ kind: 'revision', index: 0 }],
};

// A preview as the engine answers it: the findings of the categories asked.
function answer(categories: readonly Category[], extra: Record<string, unknown> = {}) {
  const value: Record<string, unknown> = { schema: 'osmirapdf.sanitise/1', categories, kept: [], hiddenKept: [], warnings: [] };
  for (const category of kCategories) value[kReportKey[category]] = categories.includes(category) ? kFindings[category] : [];
  return { ...value, ...extra };
}

interface Fake {
  parts: SanitiseParts;
  toasts: ToastOptions[];
  previews: Category[][];
  history: { value: HistoryView };
  timers: { run: () => void; ms: number; cancelled: boolean }[];
  flushTimers(): Promise<void>;
}

function fake(change: Partial<SanitiseParts> = {}): Fake {
  const toasts: ToastOptions[] = [];
  const previews: Category[][] = [];
  const history = { value: { steps: [], position: 0, dropped: 0, unsaved: 0, diverged: false } as HistoryView };
  const timers: Fake['timers'] = [];
  const parts: SanitiseParts = {
    shownDoc: () => 1,
    fileName: () => 'report.PDF',
    preview: async (categories) => {
      previews.push([...categories]);
      return answer(categories);
    },
    wouldViolate: async () => [],
    apply: async (ops) => {
      const categories = (ops[0]!.args as { categories: Category[] }).categories;
      const step = { id: 7, label: 'Sanitise', pages: [], pageIds: [], at: 0 };
      history.value = { ...history.value, steps: [step], position: 1 };
      return { pages: [], history: history.value, createdOutlineItems: [], createdAnnotations: [], outlineRepaired: false, warnings: [], sanitised: JSON.stringify(answer(categories)) };
    },
    undo: vi.fn(async () => {
      history.value = { ...history.value, position: 0 };
    }),
    history: () => history.value,
    toast: (options) => void toasts.push(options),
    copyText: async () => ({ ok: true }),
    saveExport: async (name) => ({ saved: true, name }),
    now: () => 0,
    later: (run, ms) => {
      const timer = { run, ms, cancelled: false };
      timers.push(timer);
      return () => void (timer.cancelled = true);
    },
    ...change,
  };
  return {
    parts,
    toasts,
    previews,
    history,
    timers,
    async flushTimers() {
      for (const timer of timers.splice(0)) if (!timer.cancelled) timer.run();
      await new Promise((settle) => setTimeout(settle, 0));
    },
  };
}

const ready = (controller: SanitiseController) => {
  const { dialog } = controller.state.get();
  if (dialog.kind !== 'ready') throw new Error(`the dialog is ${dialog.kind}`);
  return dialog;
};

describe('looking through the file', () => {
  it('previews the categories together, then hidden content alone, and starts at the sharing preset', async () => {
    const made = fake({ wouldViolate: async () => [{ signature: { kind: 'approval', field: 'f1' } }, { signature: { kind: 'approval', field: 'f1' } }, { signature: { kind: 'certification' } }] });
    const controller = new SanitiseController(made.parts);
    await controller.open();
    expect(made.previews).toEqual([['history', 'metadata', 'attachments', 'active-content', 'annotations'], ['hidden-content']]);
    const dialog = ready(controller);
    expect(dialog.selection).toEqual(['metadata', 'attachments', 'active-content', 'hidden-content', 'history']);
    expect(dialog.preset).toBe('sharing');
    expect(dialog.signatures).toBe(2);
    expect(dialog.preview.findings['hidden-content']).toHaveLength(1);
  });

  it('looks at each category alone when the combined look fails, and leaves out the ones that fail', async () => {
    const made = fake();
    const preview = made.parts.preview;
    made.parts.preview = async (categories) => {
      if (categories.length > 1 || categories[0] === 'attachments') throw Object.assign(new Error('x'), { code: 'sanitise-limit' });
      if (categories[0] === 'hidden-content') return answer([], { warnings: [{ code: 'hidden-content-kept' }] });
      return preview(categories);
    };
    const controller = new SanitiseController(made.parts);
    await controller.open();
    const dialog = ready(controller);
    expect(Object.fromEntries(dialog.unavailable)).toEqual({
      attachments: 'the file is too large or too deeply nested to sanitise.',
      'hidden-content': 'this app can’t remove hidden content yet.',
    });
    expect(dialog.selection).toEqual(['metadata', 'active-content', 'history']);
    expect(dialog.preview.findings.metadata).toHaveLength(2);
    controller.tick('attachments', true);
    expect(ready(controller).selection).toEqual(['metadata', 'active-content', 'history']);
  });

  it('fails as a whole only when history alone can’t be previewed', async () => {
    const made = fake({ preview: () => Promise.reject(Object.assign(new Error('x'), { code: 'encrypted-base' })) });
    const controller = new SanitiseController(made.parts);
    await controller.open();
    expect(controller.state.get().dialog).toEqual({ kind: 'failed', doc: 1, reason: 'Osmira PDF couldn’t look through this file: a password-protected file can’t be changed here.' });
  });

  it('drops the answers of an earlier opening', async () => {
    let release: () => void = () => {};
    const made = fake();
    const preview = made.parts.preview;
    made.parts.preview = (categories) => new Promise((settle) => (release = () => settle(preview(categories))));
    const controller = new SanitiseController(made.parts);
    const first = controller.open();
    controller.close();
    made.parts.preview = preview;
    release();
    await first;
    expect(controller.state.get().dialog.kind).toBe('closed');
  });
});

describe('the selection while ready', () => {
  it('is previewed 150 ms after the last change, one preview at a time, and kept only while it stands', async () => {
    const made = fake();
    const controller = new SanitiseController(made.parts);
    await controller.open();
    await made.flushTimers();
    expect(ready(controller).chosen?.categories).toEqual(['metadata', 'attachments', 'active-content', 'hidden-content', 'history']);
    made.previews.length = 0;
    controller.tick('metadata', false);
    controller.tick('attachments', false);
    expect(ready(controller).chosen).toBeNull();
    expect(made.timers.filter((timer) => !timer.cancelled).map((timer) => timer.ms)).toEqual([150]);
    // A change while the preview runs: the answer is not kept, and another preview follows.
    let release: () => void = () => {};
    const preview = made.parts.preview;
    made.parts.preview = (categories) => new Promise((settle) => (release = () => settle(preview(categories))));
    await made.flushTimers();
    controller.choosePreset('everything');
    await made.flushTimers();
    made.parts.preview = preview;
    release();
    await new Promise((settle) => setTimeout(settle, 0));
    expect(made.previews).toEqual([
      ['active-content', 'hidden-content', 'history'],
      ['metadata', 'annotations', 'attachments', 'active-content', 'hidden-content', 'history'],
    ]);
    expect(ready(controller).chosen?.categories).toHaveLength(6);
  });

  it('cancels the pending preview when closing', async () => {
    const made = fake();
    const controller = new SanitiseController(made.parts);
    await controller.open();
    controller.tick('annotations', true);
    controller.close();
    expect(made.timers.every((timer) => timer.cancelled)).toBe(true);
  });
});

describe('removing', () => {
  it('applies one sanitise step, scans again, opens the report, keeps it through a save and forgets it once undone', async () => {
    const made = fake();
    const apply = vi.spyOn(made.parts, 'apply');
    const controller = new SanitiseController(made.parts);
    controller.showDocument(1);
    await controller.open();
    controller.choosePreset('everything');
    await controller.remove();
    expect(apply).toHaveBeenCalledWith([{ op: 'sanitise', args: { categories: ['metadata', 'annotations', 'attachments', 'active-content', 'hidden-content', 'history'] } }], 'Sanitise');
    const { dialog, report, reportOpen } = controller.state.get();
    expect(dialog.kind).toBe('closed');
    expect(reportOpen).toBe(true);
    // The fake's scan finds the same findings again.
    expect(report?.left).toBe(6);
    expect(made.toasts.map((toast) => [toast.message, toast.action?.label])).toEqual([['6 items removed', 'Undo']]);
    // A save folds the step into the file: the report stays, and comes back with its document.
    controller.followHistory({ ...made.history.value, steps: [], position: 0 });
    controller.showDocument(2);
    expect(controller.state.get().report).toBeNull();
    controller.showDocument(1);
    expect(controller.state.get()).toMatchObject({ report: { step: 7 }, reportOpen: false });
    // Undo acts only on its own document, there only while the step is the last in effect.
    made.parts.shownDoc = () => 2;
    made.toasts[0]!.action!.onPress();
    made.parts.shownDoc = () => 1;
    made.toasts[0]!.action!.onPress();
    await new Promise((settle) => setTimeout(settle, 0));
    expect(made.parts.undo).toHaveBeenCalledTimes(1);
    controller.followHistory(made.history.value);
    expect(controller.state.get().report).toBeNull();
    // Undo again when the step is no longer the last in effect does nothing.
    made.toasts[0]!.action!.onPress();
    expect(made.parts.undo).toHaveBeenCalledTimes(1);
  });

  it('keeps a removal that ends while another document shows for its own document', async () => {
    const made = fake();
    const controller = new SanitiseController(made.parts);
    controller.showDocument(1);
    await controller.open();
    const apply = made.parts.apply;
    made.parts.apply = async (ops, label) => {
      const result = await apply(ops, label);
      controller.showDocument(2);
      return result;
    };
    await controller.remove();
    expect(controller.state.get()).toMatchObject({ dialog: { kind: 'closed' }, report: null, reportOpen: false });
    controller.showDocument(1);
    expect(controller.state.get().report?.step).toBe(7);
  });

  it.each([
    ['a refusal', () => Promise.reject(Object.assign(new Error('the batch stopped (sanitise-incomplete)'), { code: 'engine' })), 'Nothing was removed: something stayed after the removal, so nothing was removed.'],
    ['an answer without a report', async () => ({ pages: [], history: { steps: [{ id: 1, label: 'Sanitise', pages: [], pageIds: [], at: 0 }], position: 1, dropped: 0, unsaved: 1, diverged: false }, createdOutlineItems: [], createdAnnotations: [], outlineRepaired: false, warnings: [] }), 'Nothing was removed: the sanitise reported nothing'],
  ])('keeps the dialog with the reason after %s', async (_name, apply, text) => {
    const made = fake({ apply });
    const controller = new SanitiseController(made.parts);
    await controller.open();
    await controller.remove();
    expect(ready(controller)).toMatchObject({ busy: false, error: text });
    expect(controller.state.get().report).toBeNull();
  });

  it('leaves what the scan found unknown when it fails, and exports only a report that was saved', async () => {
    const made = fake({ saveExport: async () => ({ saved: false, reason: 'cancelled' }) });
    const controller = new SanitiseController(made.parts);
    await controller.open();
    made.parts.preview = () => Promise.reject(new Error('gone'));
    await controller.remove();
    expect(controller.state.get().report?.left).toBeNull();
    await controller.exportReport('json');
    expect(made.toasts.map((toast) => toast.message)).toEqual(['5 items removed']);
    made.parts.saveExport = () => Promise.reject(new Error('disk full'));
    await controller.exportReport('text');
    made.parts.saveExport = async (name) => ({ saved: true, name });
    await controller.exportReport('text');
    expect(made.toasts.map((toast) => toast.message).slice(1)).toEqual(['The report couldn’t be saved', 'Report saved']);
  });
});

it('counts each signature once, and nothing in an answer that is no list', () => {
  expect(signatureCount([{ signature: { kind: 'approval', field: 'a' } }, { signature: { kind: 'approval', field: 'b' } }, { restriction: 'x' }])).toBe(2);
  expect(signatureCount({ signature: {} })).toBe(0);
});
