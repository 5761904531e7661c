// The XMP tab's pending edits: at most one per namespace and name; a replacement of the
// whole packet stands alone, and a property edit drops a pending replacement.
import type { EditOperation } from '../../edits/session';
import type { XmpValue } from './values';

export type XmpEdit =
  | { kind: 'set'; namespace: string; prefix: string; name: string; value: XmpValue }
  | { kind: 'remove'; namespace: string; name: string }
  | { kind: 'replace'; xml: string };

const sameProperty = (a: XmpEdit, b: { namespace: string; name: string }) => a.kind !== 'replace' && a.namespace === b.namespace && a.name === b.name;

export function withEdit(edits: readonly XmpEdit[], edit: XmpEdit): XmpEdit[] {
  if (edit.kind === 'replace') return [edit];
  return [...edits.filter((known) => known.kind !== 'replace' && !sameProperty(known, edit)), edit];
}

// The edits without any for this property (a value typed back, a removal kept).
export function withoutProperty(edits: readonly XmpEdit[], property: { namespace: string; name: string }): XmpEdit[] {
  return edits.filter((known) => !sameProperty(known, property));
}

export const editFor = (edits: readonly XmpEdit[], property: { namespace: string; name: string }) => edits.find((known) => sameProperty(known, property));

export function xmpOperations(edits: readonly XmpEdit[]): EditOperation[] {
  return edits.map((edit) => {
    switch (edit.kind) {
      case 'set':
        return { op: 'setXmpProperty', args: { namespace: edit.namespace, prefix: edit.prefix, name: edit.name, value: edit.value } };
      case 'remove':
        return { op: 'removeXmpProperty', args: { namespace: edit.namespace, name: edit.name } };
      case 'replace':
        return { op: 'replaceXmpPacket', args: { xml: edit.xml } };
    }
  });
}
