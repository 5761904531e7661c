// The edit commands of the window: Undo, Redo and Go to step over the shown document's
// history, and turning the page being read. Each says why it cannot run when it cannot.
import { catalogueCommand, kCatalogue } from '../frame/catalogue';
import type { CommandDescriptor, Parsed } from '../frame/commands';
import { textFor } from '../frame/texts';
import type { Category, ControllerState, EditController } from './controller';
import type { EditOperation } from './session';

// What the commands read of the window.
export interface EditTarget {
  readonly edits: Pick<EditController, 'getState' | 'forbids' | 'apply' | 'undo' | 'redo' | 'goTo'>;
  // Whether a document is shown to edit.
  shown(): boolean;
  // The page being read: its 1-based number and its id, or none.
  currentPage(): { number: number; id: string } | null;
  // A page's rotation as the latest edit left it, or none when the page is gone.
  rotationOf(id: string): number | null;
}

// A label as the middle of a sentence: "Rotate page 3" reads "rotate page 3", while
// "PDF export" keeps its capitals.
export function inSentence(label: string): string {
  return /^\p{Lu}\p{Ll}/u.test(label) ? label[0]!.toLowerCase() + label.slice(1) : label;
}

export function forbiddenText(category: Category): string {
  return textFor(`edit.forbidden.${category}`);
}

// The reason no edit can run now, if there is one.
function blockedReason(target: EditTarget, state: ControllerState): string | null {
  if (!target.shown() || state.blocked === 'no-document') return textFor('edit.noDocument');
  if (state.blocked === 'diverged') return textFor('edit.diverged');
  return null;
}

// A whole step number from 0 to the kept steps, typed in ASCII digits.
export function parseStep(text: string, total: number): Parsed<number> {
  const trimmed = text.trim();
  const value = /^[0-9]+$/.test(trimmed) ? Number(trimmed) : Number.NaN;
  if (Number.isSafeInteger(value) && value <= total) return { ok: true, value, summary: textFor('edit.goToStep.summary', { step: value }) };
  return { ok: false, error: textFor('edit.goToStep.refused', { value: trimmed, total }) };
}

export const normalisedTurn = (degrees: number) => (((degrees % 360) + 360) % 360) as 0 | 90 | 180 | 270;

const entry = (id: string) => kCatalogue.find((known) => known.id === id);

function fromCatalogue(id: string, own: Partial<CommandDescriptor>): CommandDescriptor {
  const known = entry(id);
  const base: CommandDescriptor = known ? catalogueCommand(known) : { id, title: id };
  return { ...base, delegated: false, ...own };
}

export function editCommands(target: EditTarget): CommandDescriptor[] {
  const state = () => target.edits.getState();
  const history = () => state().history;
  const stepTitle = (key: 'undo' | 'redo', label: string | undefined) =>
    label === undefined ? textFor(`edit.${key}`) : textFor(`edit.${key}Step`, { step: inSentence(label) });
  const rotate = (id: string, by: 90 | -90): CommandDescriptor =>
    fromCatalogue(id, {
      keywords: ['turn', 'page', 'rotate'],
      icon: by > 0 ? 'rotate-right' : 'rotate-left',
      home: ['edit-menu'],
      enabled: () => {
        const blocked = blockedReason(target, state());
        if (blocked) return blocked;
        const forbidden = target.edits.forbids([{ op: 'rotatePage' }]);
        return forbidden ? forbiddenText(forbidden) : true;
      },
      run: (context) => {
        // A mode with pages of its own to turn (organise mode's selection) answers first.
        const own = context.actions[id];
        if (own) return own(undefined);
        const page = target.currentPage();
        if (!page) return undefined;
        // Built at its turn: the turns queued before it have changed the rotation.
        const ops = (): EditOperation[] | null => {
          const rotation = target.rotationOf(page.id);
          return rotation === null ? null : [{ op: 'rotatePage', args: { page: page.id, rotate: normalisedTurn(rotation + by) } }];
        };
        return target.edits.apply(ops, textFor('edit.rotatePage', { page: page.number }));
      },
    });
  return [
    fromCatalogue('edit.undo', {
      title: () => stepTitle('undo', history().steps[history().position - 1]?.label),
      enabled: () => blockedReason(target, state()) ?? (history().position > 0 || state().busy ? true : textFor('edit.nothingToUndo')),
      run: () => target.edits.undo(),
    }),
    fromCatalogue('edit.redo', {
      title: () => stepTitle('redo', history().steps[history().position]?.label),
      shortcuts: [
        { other: 'Mod+Y', scope: 'global' },
        { other: 'Mod+Shift+Z', scope: 'global' },
      ],
      enabled: () =>
        blockedReason(target, state()) ?? (history().position < history().steps.length || state().busy ? true : textFor('edit.nothingToRedo')),
      run: () => target.edits.redo(),
    }),
    {
      id: 'edit.go-to-step',
      title: textFor('edit.goToStep'),
      group: entry('edit.undo')?.group ?? 'Edit',
      keywords: ['history', 'undo', 'redo'],
      args: { prompt: textFor('edit.goToStep.prompt'), parse: (text) => parseStep(text, history().steps.length) },
      enabled: () => blockedReason(target, state()) ?? true,
      run: (_context, step) => target.edits.goTo(step as number),
    },
    rotate('pages.rotate-right', 90),
    rotate('pages.rotate-left', -90),
  ];
}
