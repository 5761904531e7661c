// The two dialogs of organise mode: moving the selection to a page named by its label or
// number, and inserting blank pages of a size at a place.
import { useState, useSyncExternalStore } from 'react';
import { FormDialog } from './FormDialog';
import { textFor } from '../frame/texts';
import { RadioGroup, TextField } from '../widgets';
import { kMostBlankPages, type BlankSize, type BlankWhere, type OrganiseController } from './controller';
import { dropTarget, planMove } from './pageList';
import { CropDialog } from './setup/CropDialog';
import { ResizeDialog } from './setup/ResizeDialog';
import { LabelsDialog } from './setup/LabelsDialog';
import { BoxesDialog } from './setup/BoxesDialog';
import type { Unit } from './setup/units';
import type { OrganisePage, OrganisePages } from './pages';

export type MovePosition = 'after' | 'before' | 'start' | 'end';

// A page typed by its label exactly, else by its number from 1 to the count.
export function pageNamed(text: string, pages: readonly OrganisePage[]): { ok: true; position: number } | { ok: false; error: string } {
  const labelled = pages.findIndex((page) => page.label === text);
  if (labelled >= 0) return { ok: true, position: labelled };
  const typed = text.trim();
  const number = /^[0-9]+$/.test(typed) ? Number(typed) : Number.NaN;
  if (Number.isSafeInteger(number) && number >= 1 && number <= pages.length) return { ok: true, position: number - 1 };
  return { ok: false, error: textFor('organise.move.missing', { page: typed }) };
}

// Where the selection would land, as a target among the pages that stay, or why not.
export function moveTarget(
  pages: readonly OrganisePage[],
  selected: ReadonlySet<string>,
  position: MovePosition,
  text: string,
): { ok: true; target: number } | { ok: false; error?: string } {
  const order = pages.map((page) => page.id);
  const rest = order.filter((id) => !selected.has(id)).length;
  if (position === 'start') return { ok: true, target: 0 };
  if (position === 'end') return { ok: true, target: rest };
  if (text.trim() === '') return { ok: false };
  const named = pageNamed(text, pages);
  if (!named.ok) return named;
  return { ok: true, target: dropTarget(order, selected, named.position, position) };
}

// The count of blank pages: whole digits from 1 to 100.
export function blankCount(text: string): number | null {
  if (!/^[0-9]+$/.test(text)) return null;
  const count = Number(text);
  return count >= 1 && count <= kMostBlankPages ? count : null;
}

const useController = (controller: OrganiseController) => useSyncExternalStore(controller.subscribe, controller.get);


function MoveForm({ controller, pages }: { controller: OrganiseController; pages: OrganisePages }) {
  const { selected } = useController(controller);
  const list = useSyncExternalStore(pages.subscribe, pages.get);
  const [position, setPosition] = useState<MovePosition>('after');
  const [text, setText] = useState('');
  const placed = moveTarget(list, selected, position, text);
  const plan = placed.ok ? planMove(list.map((page) => page.id), selected, placed.target) : null;
  const labels = new Map(list.map((page) => [page.id, page.label]));
  const close = () => controller.open(null);
  const move = () => {
    if (!plan || !placed.ok) return;
    close();
    void controller.move(placed.target);
  };
  return (
    <FormDialog title={textFor('organise.move.title')} run={textFor('organise.move.run')} runnable={plan !== null} onRun={move} onClose={close}>
        <RadioGroup
          label={textFor('organise.move.position')}
          value={position}
          onChange={(value) => setPosition(value as MovePosition)}
          choices={(['after', 'before', 'start', 'end'] as const).map((value) => ({ value, label: textFor(`organise.move.${value}`) }))}
        />
        {(position === 'after' || position === 'before') && (
          <TextField
            label={textFor('organise.move.page')}
            value={text}
            onChange={setText}
            autoFocus
            description={textFor('organise.move.hint', { count: list.length })}
            {...(!placed.ok && placed.error ? { error: placed.error } : {})}
          />
        )}
        {plan && <p className="osmira-organise-order">{textFor('organise.move.order', { order: plan.order.map((id) => labels.get(id) ?? '').join(', ') })}</p>}
    </FormDialog>
  );
}

function BlankForm({ controller }: { controller: OrganiseController }) {
  const { selected } = useController(controller);
  const chosen = selected.size > 0;
  const [text, setText] = useState('1');
  const [size, setSize] = useState<BlankSize>(chosen ? 'match' : 'letter');
  const [where, setWhere] = useState<BlankWhere>('after');
  const count = blankCount(text);
  const close = () => controller.open(null);
  const insert = () => {
    if (count === null) return;
    close();
    void controller.insertBlank(count, chosen ? size : size === 'match' ? 'letter' : size, chosen ? where : 'end');
  };
  const sizes = (['match', 'letter', 'a4'] as const).filter((value) => chosen || value !== 'match');
  return (
    <FormDialog title={textFor('organise.blank.title')} run={textFor('organise.blank.run')} runnable={count !== null} onRun={insert} onClose={close}>
        <TextField
          label={textFor('organise.blank.count')}
          value={text}
          onChange={setText}
          autoFocus
          {...(count === null ? { error: textFor('organise.blank.countRefused') } : {})}
        />
        <RadioGroup
          label={textFor('organise.blank.size')}
          value={chosen || size !== 'match' ? size : 'letter'}
          onChange={(value) => setSize(value as BlankSize)}
          choices={sizes.map((value) => ({ value, label: textFor(`organise.blank.${value}`) }))}
        />
        {chosen && (
          <RadioGroup
            label={textFor('organise.blank.where')}
            value={where}
            onChange={(value) => setWhere(value as BlankWhere)}
            choices={(['before', 'after', 'end'] as const).map((value) => ({ value, label: textFor(`organise.blank.${value}`) }))}
          />
        )}
    </FormDialog>
  );
}

export interface DialogReads {
  ranges(): Promise<unknown>;
  boxesOf(index: number): Promise<unknown>;
}

export function OrganiseDialogs({ controller, pages, unit, reads }: { controller: OrganiseController; pages: OrganisePages; unit: Unit; reads: DialogReads }) {
  const { dialog } = useController(controller);
  if (dialog === 'move') return <MoveForm controller={controller} pages={pages} />;
  if (dialog === 'crop') return <CropDialog controller={controller} pages={pages} unit={unit} />;
  if (dialog === 'labels') return <LabelsDialog controller={controller} pages={pages} ranges={reads.ranges} />;
  if (dialog === 'boxes') return <BoxesDialog controller={controller} pages={pages} boxesOf={reads.boxesOf} />;
  if (dialog === 'resize') return <ResizeDialog controller={controller} pages={pages} unit={unit} />;
  if (dialog === 'blank') return <BlankForm controller={controller} />;
  return null;
}
