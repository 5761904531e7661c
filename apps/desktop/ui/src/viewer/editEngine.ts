// The edits of the shown document as the viewer's client runs them, refused where the
// client does not edit, and what its protection forbids.
import type { Category, EditEngine } from '../edits/controller';
import { DesktopEngineError } from '../wire/errors';
import type { ViewerClient } from './viewerTypes';

const kCategories: readonly Category[] = ['organise', 'edit', 'comment', 'fill'];

// The categories a protection summary says the document forbids.
export function forbiddenOf(security: unknown): Category[] {
  const listed = (security as { forbidden?: unknown } | null)?.forbidden;
  return Array.isArray(listed) ? kCategories.filter((category) => listed.includes(category)) : [];
}

export function editEngine(client: ViewerClient): EditEngine {
  const refused = () => Promise.reject(new DesktopEngineError('unsupported', "this viewer's client doesn't edit"));
  return {
    applyEdit: (ops, options) => client.applyEdit?.(ops, options) ?? refused(),
    undoEdit: () => client.undoEdit?.() ?? refused(),
    redoEdit: () => client.redoEdit?.() ?? refused(),
    goToStep: (position) => client.goToStep?.(position) ?? refused(),
    editHistory: () => client.editHistory?.() ?? refused(),
    planSave: (options) => client.planSave?.(options) ?? refused(),
    copyEdits: (options) => client.copyEdits?.(options) ?? refused(),
    adoptEdits: (token) => client.adoptEdits?.(token) ?? refused(),
    copyWithEdit: (ops, options) => client.copyWithEdit?.(ops, options) ?? refused(),
  };
}
