// What the client reads of the operations it sends.
import type { EditOperation, EditSource } from '../edits/session';

// The operations' names joined, for a step given no label of its own.
export function defaultLabel(ops: readonly EditOperation[]): string {
  return ops.map((op) => op.op).join(', ');
}

// The other open files that operations read pages from.
export function namedSources(ops: readonly EditOperation[]): EditSource[] {
  const found: EditSource[] = [];
  for (const { args } of ops) {
    if (typeof args !== 'object' || args === null) continue;
    const { source, sources } = args as { source?: unknown; sources?: unknown };
    if (source !== undefined && source !== null) found.push(source);
    if (Array.isArray(sources)) {
      for (const entry of sources) {
        const named = typeof entry === 'object' && entry !== null && 'source' in entry ? (entry as { source: unknown }).source : entry;
        if (named !== undefined && named !== null) found.push(named);
      }
    }
  }
  return found;
}
