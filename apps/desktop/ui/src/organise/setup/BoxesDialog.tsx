// "Page boxes": the five boxes of the first target page, in points, set on every target.
import { useState, useSyncExternalStore } from 'react';
import { textFor } from '../../frame/texts';
import { Switch, TextField } from '../../widgets';
import type { OrganiseController } from '../controller';
import { FormDialog } from '../FormDialog';
import { useSetupRead } from './reading';
import type { OrganisePages } from '../pages';
import { boxesValid, boxOps, boxProblem, changedBoxes, fieldsOf, kBoxes, kOwnBoxes, readBoxes, type BoxName, type Fields, type Own, type ReadBoxes } from './boxes';
import { targetPositions } from './orientation';

const kSides = ['left', 'bottom', 'right', 'top'] as const;

export function BoxesDialog({ controller, pages, boxesOf }: { controller: OrganiseController; pages: OrganisePages; boxesOf(index: number): Promise<unknown> }) {
  const list = useSyncExternalStore(pages.subscribe, pages.get);
  const [positions] = useState(() => targetPositions(controller, list));
  const [read, setRead] = useState<ReadBoxes | null>(null);
  const [fields, setFields] = useState<Fields | null>(null);
  const [same, setSame] = useState<Record<Own, boolean>>({ bleed: true, trim: true, art: true });
  useSetupRead(controller, () => boxesOf(positions[0] ?? 0), readBoxes, (boxes) => {
    setRead(boxes);
    setFields(fieldsOf(boxes));
    setSame({ bleed: !boxes.own.bleed, trim: !boxes.own.trim, art: !boxes.own.art });
  });
  if (!read || !fields) return null;
  const close = () => controller.open(null);
  const changed = changedBoxes(read, fields, same);
  const runnable = Object.keys(changed).length > 0 && boxesValid(fields, same);
  const ids = positions.map((at) => list[at]!.id);
  const apply = () => {
    if (!runnable) return;
    close();
    void controller.edit({
      ops: boxOps(ids, changed),
      label: controller.labelled('organise.boxes.step', positions),
      result: controller.labelled('organise.boxes.done', positions),
      pages: positions,
    });
  };
  const first = list[positions[0] ?? 0]?.label ?? '1';
  const selected = controller.get().selected.size;
  const subtitle = selected > 1 ? textFor('organise.boxes.subtitle.many', { page: first, count: selected }) : textFor('organise.boxes.subtitle.one', { page: first });
  const set = (box: BoxName, side: number, value: string) => {
    const next = [...fields[box]] as [string, string, string, string];
    next[side] = value;
    setFields({ ...fields, [box]: next });
  };
  return (
    <FormDialog title={textFor('organise.boxes.title')} run={textFor('organise.boxes.run')} runnable={runnable} onRun={apply} onClose={close} size="wide">
      <p className="osmira-organise-subtitle">{subtitle}</p>
      <p className="osmira-organise-note">{textFor('organise.boxes.note')}</p>
      {kBoxes.map((box) => {
        const own = (kOwnBoxes as readonly string[]).includes(box) ? (box as Own) : null;
        const hidden = own !== null && same[own];
        const problem = hidden ? null : boxProblem(box, fields);
        const name = textFor(`organise.boxes.${box}`);
        return (
          <fieldset key={box} className="osmira-organise-box">
            <legend>{name}</legend>
            {own && <Switch label={textFor('organise.boxes.same')} isSelected={same[own]} onChange={(on) => setSame({ ...same, [own]: on })} />}
            {!hidden && (
              <div className="osmira-organise-box-fields">
                {kSides.map((side, i) => (
                  <TextField
                    key={side}
                    label={textFor('organise.boxes.field', { box: name, side: textFor(`organise.boxes.${side}`) })}
                    value={fields[box][i]!}
                    onChange={(value) => set(box, i, value)}
                  />
                ))}
              </div>
            )}
            {problem && <p className="paper-field-error">{problem}</p>}
          </fieldset>
        );
      })}
    </FormDialog>
  );
}
