import { describe, expect, it } from 'vitest';
import type { Shell } from '../../shell';
import { engineWithSources, SourceDocuments, sourcesOf } from './sources';

function desktop(answer: (command: string, args: Record<string, unknown>) => unknown = () => null) {
  const invoked: [string, unknown][] = [];
  const shell = {
    invoke: async <T,>(command: string, args?: Record<string, unknown>) => {
      invoked.push([command, args]);
      return (await answer(command, args ?? {})) as T;
    },
    listen: async () => () => {},
  } as unknown as Shell;
  return { shell, invoked, closed: () => invoked.filter(([command]) => command === 'close_document').map(([, args]) => (args as { doc: number }).doc) };
}

const added = (command: string, args: Record<string, unknown>) => (command === 'add_source' ? { id: `d${String(args.source)}`, pages: ['p1', 'p2'] } : null);

describe('the source documents', () => {
  it('registers a source once per target, finds it in operations and registers it again for a replay', async () => {
    const { shell, invoked } = desktop(added);
    const sources = new SourceDocuments(shell);
    expect(await sources.add(1, 5)).toEqual({ id: 'd5', pages: ['p1', 'p2'] });
    await sources.add(1, 5);
    await sources.add(1, 6);
    const ops = [
      { op: 'insertPagesFrom', args: { source: 'd5', pages: ['p1'], at: 'end' } },
      { op: 'mergeDocuments', args: { sources: [{ source: 'd6', title: 'x' }] } },
    ];
    expect(sources.needed(1, ops)).toEqual([5, 6]);
    expect(sources.needed(2, ops)).toEqual([]);
    invoked.length = 0;
    await sources.restore(1, ['d6']);
    expect(invoked).toEqual([['add_source', { doc: 1, source: 6 }]]);
  });

  it('closes a source only when no reservation or target holds it, and ignores a failed close', async () => {
    const { shell, closed } = desktop((command, args) => {
      if (command === 'close_document' && args.doc === 9) throw { kind: 'unknown-document', message: 'gone' };
      return added(command, args);
    });
    const sources = new SourceDocuments(shell);
    const end = sources.reserve([7, 7]);
    await sources.release(7);
    expect(closed()).toEqual([]);
    end();
    end();
    await sources.release(7);
    await sources.add(1, 8);
    await sources.add(2, 8);
    await sources.release(8);
    await sources.closeAll(1);
    expect(closed()).toEqual([7]);
    await sources.closeAll(2);
    await expect(sources.release(9)).resolves.toBeUndefined();
    expect(closed()).toEqual([7, 8, 9]);
  });

  it('tells a wrong password by its code, and reads a title or none', async () => {
    const { shell } = desktop((command, args) => {
      if (command === 'unlock_document') {
        if (args.password !== 'u') throw { kind: 'wrong-password', message: 'wrong' };
        return { doc: 3, name: 'a.pdf', size: 10, needsPassword: false, pages: [{ width: 612, height: 792 }] };
      }
      if (command === 'document_properties') return args.doc === 1 ? '{"metadata":{"title":"  "},"properties":{"title":"Info title"}}' : 'not json';
      return null;
    });
    const sources = new SourceDocuments(shell);
    const locked = { doc: 3, name: 'a.pdf', size: 10, needsPassword: true, pages: [] };
    await expect(sources.unlock(locked, 'x')).rejects.toMatchObject({ code: 'wrong-password' });
    expect(await sources.unlock(locked, 'u')).toMatchObject({ doc: 3, needsPassword: false, pages: [{ width: 612, height: 792 }] });
    expect([await sources.title(1), await sources.title(2)]).toEqual(['Info title', null]);
  });

  it('closes the sources of a document whose edits are dropped', async () => {
    const { shell, closed } = desktop(added);
    const engine = engineWithSources(shell);
    await sourcesOf(engine)!.add(4, 11);
    engine.dropEdits(4);
    await Promise.resolve();
    expect(closed()).toEqual([11]);
  });
});
