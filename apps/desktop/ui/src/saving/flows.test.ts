import { describe, expect, it, vi } from 'vitest';
import type { EditController } from '../edits/controller';
import { DesktopEngineError } from '../wire/errors';
import { completePlan, saveFlows, type Question, type SaveEngine } from './flows';
import { questionKind, signatureLines } from './SaveQuestions';

function window_(plans: unknown[] = [{}]) {
  const toasts: string[] = [];
  const renames: [number, string][] = [];
  const controller = { plan: vi.fn(async () => plans.shift() ?? {}) } as unknown as EditController;
  const engine = {
    current: { doc: 1, name: 'a.pdf' } as { doc: number; name: string } | null,
    saveTo: vi.fn<SaveEngine['saveTo']>(async () => ({ name: 'a.pdf', historyCleared: false, metadataNotUpdated: false })),
    copyWithTo: vi.fn<SaveEngine['copyWithTo']>(async () => 'copy.pdf'),
  };
  const reload = vi.fn(async () => ({}));
  const flows = saveFlows({
    engine,
    edits: () => controller,
    reload,
    saveCopy: async () => 'copy.pdf',
    renamed: (doc, name) => renames.push([doc, name]),
    toast: (message) => toasts.push(message),
    now: () => new Date(Date.UTC(2026, 11, 29)),
    uuid: () => '00000000-0000-4000-8000-000000000001',
  });
  const asked = () => flows.question.get();
  const until = async (kind: Question['kind']) => vi.waitFor(() => expect(asked()?.kind).toBe(kind));
  return { flows, toasts, renames, controller, engine, reload, asked, until };
}

describe('save flows', () => {
  it('plans, writes and tells the new name', async () => {
    const made = window_();
    made.engine.saveTo.mockResolvedValueOnce({ name: 'b.pdf', historyCleared: false, metadataNotUpdated: true });
    expect(await made.flows.save('new-file')).toBe(true);
    expect(made.controller.plan).toHaveBeenCalledWith({ mode: 'auto', metadataDate: '2026-12-29T00:00:00.000Z', instanceId: '00000000-0000-4000-8000-000000000001' });
    expect(made.engine.saveTo.mock.calls[0]![1]).toBe('new-file');
    expect(made.renames).toEqual([[1, 'b.pdf']]);
    expect(made.toasts).toEqual(['Saved b.pdf', 'Modified date not updated, to keep the certification valid']);
    // A cancelled dialog says nothing.
    made.engine.saveTo.mockResolvedValueOnce(null);
    expect(await made.flows.save()).toBe(false);
    expect(made.toasts.length).toBe(2);
  });

  it('reads a plan without its lists as empty ones', () => {
    expect(completePlan({ refusal: null })).toMatchObject({ rewriteReasons: [], violations: [], wouldInvalidate: [], conformanceWarnings: [], metadata: 'none', refusal: undefined });
  });

  it('asks before removing signatures, and writes nothing when told no', async () => {
    const signed = { refusal: 'would-invalidate-signatures', wouldInvalidate: [{ kind: 'approval', field: 'Sig1' }] };
    const made = window_([signed, {}]);
    const saving = made.flows.save();
    await made.until('signatures');
    expect(made.asked()).toMatchObject({ signatures: [{ kind: 'approval', field: 'Sig1' }] });
    (made.asked() as Extract<Question, { kind: 'signatures' }>).answer(false);
    expect(await saving).toBe(false);
    expect(made.engine.saveTo).not.toHaveBeenCalled();
    expect(vi.mocked(made.controller.plan).mock.calls[1]![0]).toMatchObject({ invalidateSignatures: true });

    const again = window_([signed, { refusal: 'repaired-file' }]);
    expect(await again.flows.save()).toBe(false);
    expect(again.toasts).toEqual(["Couldn't save a.pdf: the file can't be saved this way. Your changes are still here."]);
  });

  it('names a certification first and numbers several signatures', () => {
    const signatures = [{ kind: 'approval' }, { kind: 'certification' }, { kind: 'docTimeStamp' }];
    expect(questionKind(signatures)).toBe('certification');
    expect(signatureLines(signatures)).toEqual(['The signature (1 of 3)', 'The certification (2 of 3)', 'The document timestamp (3 of 3)']);
    expect(signatureLines([{ kind: 'usageRights' }])).toEqual(['The usage rights']);
  });

  it('asks before breaking a claimed standard', async () => {
    const made = window_([{ conformanceWarnings: [{ message: 'PDF/A forbids encryption' }] }, { conformanceWarnings: [{ message: 'x' }] }]);
    const first = made.flows.save();
    await made.until('conformance');
    expect(made.asked()).toMatchObject({ warnings: ['PDF/A forbids encryption'] });
    (made.asked() as Extract<Question, { kind: 'conformance' }>).answer(true);
    expect(await first).toBe(true);
    const second = made.flows.save();
    await made.until('conformance');
    (made.asked() as Extract<Question, { kind: 'conformance' }>).answer(false);
    expect(await second).toBe(false);
  });

  it.each([
    ['base-changed', false, "Couldn't save over a.pdf: another app changed it, and your edits build on the version it replaced. Save as… keeps your edits; Reload shows the other app's version."],
    ['saved-reopened', true, 'Saved, and reopened the document from the saved file.'],
    ['write-refused', false, "Couldn't save a.pdf: permission to write it was refused. Your changes are still here."],
    ['disk-full', false, "Couldn't save a.pdf: the disk is full. Your changes are still here."],
    ['io', false, "Couldn't save a.pdf: something went wrong. Your changes are still here."],
  ])('tells a save that failed with %s', async (code, answer, text) => {
    const made = window_();
    made.engine.saveTo.mockRejectedValueOnce(new DesktopEngineError(code, 'x'));
    expect(await made.flows.save()).toBe(answer);
    expect(made.toasts).toEqual([text]);
  });

  it('turns a file changed on disk into the conflict question, and its answers into saves', async () => {
    const made = window_([{}, {}]);
    made.engine.saveTo.mockRejectedValueOnce(new DesktopEngineError('file-changed', 'x'));
    expect(await made.flows.save()).toBe(false);
    await made.until('conflict');
    expect(made.asked()).toMatchObject({ doc: 1, name: 'a.pdf' });
    (made.asked() as Extract<Question, { kind: 'conflict' }>).answer('overwrite');
    await vi.waitFor(() => expect(made.engine.saveTo.mock.calls.length).toBe(2));
    expect(made.engine.saveTo.mock.calls[1]![1]).toBe('overwrite');
  });

  it('asks about a background tab once it is shown, and a new question answers the old one no', async () => {
    const made = window_();
    made.flows.conflicted(2);
    expect(made.asked()).toBeNull();
    made.engine.current = { doc: 2, name: 'b.pdf' };
    made.flows.shownChanged();
    await made.until('conflict');
    const conflict = made.asked() as Extract<Question, { kind: 'conflict' }>;
    conflict.answer('reload');
    await vi.waitFor(() => expect(made.reload).toHaveBeenCalledWith(2));

    made.flows.conflicted(2);
    await made.until('conflict');
    const copying = made.flows.copyWith([{ op: 'rotatePage' }], [{ kind: 'approval' }]);
    await made.until('signatures');
    expect(made.reload).toHaveBeenCalledTimes(1);
    (made.asked() as Extract<Question, { kind: 'signatures' }>).answer(true);
    expect(await copying).toBe(true);
    expect(made.engine.copyWithTo.mock.calls[0]![2]).toMatchObject({ mode: 'fullRewrite', invalidateSignatures: true });
  });

  it('refuses a save asked while one runs', async () => {
    const made = window_();
    let finish = (_: null) => {};
    made.engine.saveTo.mockReturnValueOnce(new Promise((resolve) => (finish = resolve)));
    const first = made.flows.save();
    expect(await made.flows.save()).toBe(false);
    finish(null);
    expect(await first).toBe(false);
  });
});
