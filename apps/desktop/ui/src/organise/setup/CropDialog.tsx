// "Crop pages": margins taken from each edge of the target pages, checked as they are
// typed against every target page.
import { useState, useSyncExternalStore, type KeyboardEvent } from 'react';
import { textFor } from '../../frame/texts';
import { Button, Notice, RadioGroup, TextField } from '../../widgets';
import type { OrganiseController } from '../controller';
import { FormDialog } from '../FormDialog';
import type { OrganisePages } from '../pages';
import { checkCrop, cropOps, kEdges, type Edge } from './crop';
import { steppedLength, type Unit } from './units';

const kZero: Readonly<Record<Edge, string>> = { top: '0', bottom: '0', left: '0', right: '0' };

export function CropDialog({ controller, pages, unit }: { controller: OrganiseController; pages: OrganisePages; unit: Unit }) {
  const { selected } = useSyncExternalStore(controller.subscribe, controller.get);
  const list = useSyncExternalStore(pages.subscribe, pages.get);
  const [typed, setTyped] = useState<Readonly<Record<Edge, string>>>(kZero);
  const [scope, setScope] = useState<'selection' | 'all'>('selection');
  const chosen = selected.size > 0;
  const positions = list.flatMap((page, at) => (chosen && scope === 'selection' && !selected.has(page.id) ? [] : [at]));
  const targets = positions.map((at) => list[at]!);
  const check = checkCrop(typed, unit, targets);
  const close = () => controller.open(null);
  const count = targets.length;
  const crop = () => {
    if (check.kind !== 'ok') return;
    close();
    void controller.edit({
      ops: cropOps(targets, check.margins),
      label: controller.labelled('organise.crop.step', positions),
      result: controller.labelled('organise.crop.done', positions),
      pages: positions,
    });
  };
  const errorOf = (edge: Edge) =>
    check.kind === 'none-visible' ? textFor('organise.crop.noArea') : check.kind === 'typo' && check.edges.includes(edge) ? textFor('organise.setup.number') : undefined;
  const step = (edge: Edge) => (event: KeyboardEvent) => {
    if (event.key !== 'ArrowUp' && event.key !== 'ArrowDown') return;
    event.preventDefault();
    setTyped({ ...typed, [edge]: steppedLength(typed[edge], unit, event.key === 'ArrowUp' ? 1 : -1, event.shiftKey) });
  };
  const line =
    check.kind === 'ok'
      ? check.line === 'differ'
        ? textFor('organise.crop.differ')
        : textFor('organise.crop.area', { area: check.area ?? '', page: check.page ?? '' })
      : check.kind === 'none-visible'
        ? textFor('organise.crop.noArea')
        : null;
  return (
    <FormDialog
      title={textFor('organise.crop.title')}
      run={count === 1 ? textFor('organise.crop.run.one') : textFor('organise.crop.run.many', { count })}
      runnable={check.kind === 'ok'}
      onRun={crop}
      onClose={close}
    >
      <fieldset className="osmira-organise-edges">
        <legend>{textFor('organise.crop.edges', { unit })}</legend>
        {kEdges.map((edge) => {
          const error = errorOf(edge);
          return (
            <div key={edge} onKeyDown={step(edge)}>
              <TextField label={textFor(`organise.crop.${edge}`)} value={typed[edge]} onChange={(value) => setTyped({ ...typed, [edge]: value })} {...(error ? { error } : {})} />
            </div>
          );
        })}
        <Button onPress={() => setTyped(kZero)}>{textFor('organise.crop.reset')}</Button>
      </fieldset>
      {chosen && (
        <RadioGroup
          label={textFor('organise.crop.applyTo')}
          value={scope}
          onChange={(value) => setScope(value as 'selection' | 'all')}
          choices={[
            { value: 'selection', label: selected.size === 1 ? textFor('organise.crop.thisPage') : textFor('organise.crop.selected', { count: selected.size }) },
            { value: 'all', label: list.length === 1 ? textFor('organise.crop.onlyPage') : textFor('organise.crop.all', { count: list.length }) },
          ]}
        />
      )}
      {line && <p className="osmira-organise-crop-line">{line}</p>}
      <Notice tone="warning">
        <strong>{textFor('organise.crop.warning')}</strong> {textFor('organise.crop.warning.body')}
      </Notice>
    </FormDialog>
  );
}
