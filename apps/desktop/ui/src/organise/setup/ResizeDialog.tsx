// "Resize pages": a paper size or a custom one, the content scaled to it or kept at its
// size against an anchor, with a picture of the page now and the new size.
import { useState, useSyncExternalStore } from 'react';
import { textFor } from '../../frame/texts';
import { RadioGroup, Select, TextField } from '../../widgets';
import type { OrganiseController } from '../controller';
import { FormDialog } from '../FormDialog';
import type { OrganisePages } from '../pages';
import { targetPositions } from './orientation';
import { kAnchors, kOffered, newSize, openingChoice, paperOf, resizeOps, type Anchor, type Paper, type ResizeChoice } from './resize';
import { parseLength, shownLength, toPoints, type Unit } from './units';

const kPreview = 120;
const kPreviewScale = 116;

const paperName = (paper: Paper | 'custom' | null) => textFor(`organise.resize.paper.${paper ?? 'custom'}`);

function Preview({ from, to, unit }: { from: { width: number; height: number }; to: { width: number; height: number } | null; unit: Unit }) {
  const largest = Math.max(from.width, from.height, to?.width ?? 0, to?.height ?? 0, 1);
  const scale = kPreviewScale / largest;
  const size = (box: { width: number; height: number }) => `${shownLength(box.width, unit)} × ${shownLength(box.height, unit)} ${unit}`;
  const rect = (box: { width: number; height: number }, dashed: boolean) => (
    <rect
      x={(kPreview - box.width * scale) / 2}
      y={(kPreview - box.height * scale) / 2}
      width={box.width * scale}
      height={box.height * scale}
      fill="none"
      stroke="currentColor"
      strokeWidth={1}
      {...(dashed ? { strokeDasharray: '4 3' } : {})}
    />
  );
  return (
    <svg className="osmira-organise-resize-preview" width={kPreview} height={kPreview} role="img" aria-label={textFor('organise.resize.preview', { from: size(from), to: to ? size(to) : '' })}>
      {rect(from, true)}
      {to && rect(to, false)}
    </svg>
  );
}

export function ResizeDialog({ controller, pages, unit }: { controller: OrganiseController; pages: OrganisePages; unit: Unit }) {
  const list = useSyncExternalStore(pages.subscribe, pages.get);
  const [positions] = useState(() => targetPositions(controller, list));
  const targets = positions.flatMap((at) => (list[at] ? [list[at]!] : []));
  const first = targets[0];
  const [choice, setChoice] = useState<ResizeChoice>(() => openingChoice(first));
  const [width, setWidth] = useState(() => (first ? shownLength(first.width, unit) : ''));
  const [height, setHeight] = useState(() => (first ? shownLength(first.height, unit) : ''));
  const typed = { width: parseLength(width), height: parseLength(height) };
  const custom = typed.width !== null && typed.height !== null ? { width: toPoints(typed.width, unit), height: toPoints(typed.height, unit) } : null;
  const size = newSize(choice, custom);
  const count = targets.length;
  const close = () => controller.open(null);
  const change = (part: Partial<ResizeChoice>) => setChoice({ ...choice, ...part });
  const sizes = new Set(targets.map((page) => `${Math.round(page.width)}x${Math.round(page.height)}`));
  const now = first ? `${shownLength(first.width, unit)} × ${shownLength(first.height, unit)} ${unit}` : '';
  const subtitle =
    sizes.size > 1
      ? textFor('organise.resize.subtitle.sizes', { count, sizes: sizes.size })
      : textFor(count === 1 ? 'organise.resize.subtitle.one' : 'organise.resize.subtitle.many', { count, paper: paperName(first ? paperOf(first.width, first.height) : null), size: now });
  const resize = () => {
    if (!size) return;
    close();
    void controller.edit({
      ops: resizeOps(targets, size, choice),
      label: controller.labelled('organise.resize.step', positions),
      result: controller.labelled('organise.resize.done', positions),
      pages: positions,
    });
  };
  const positive = (text: string) => {
    const value = parseLength(text);
    return value === null || value <= 0 ? { error: textFor('organise.setup.number') } : {};
  };
  return (
    <FormDialog
      title={textFor('organise.resize.title')}
      run={count === 1 ? textFor('organise.resize.run.one') : textFor('organise.resize.run.many', { count })}
      runnable={size !== null && count > 0}
      onRun={resize}
      onClose={close}
    >
      <p className="osmira-organise-subtitle">{subtitle}</p>
      <Select
        label={textFor('organise.resize.size')}
        value={choice.paper}
        onChange={(paper) => change({ paper: paper as Paper | 'custom' })}
        choices={kOffered.map((paper) => ({ value: paper, label: paperName(paper) }))}
      />
      {choice.paper === 'custom' ? (
        <>
          <TextField label={textFor('organise.resize.width', { unit })} value={width} onChange={setWidth} {...positive(width)} />
          <TextField label={textFor('organise.resize.height', { unit })} value={height} onChange={setHeight} {...positive(height)} />
        </>
      ) : (
        <RadioGroup
          label={textFor('organise.resize.orientation')}
          value={choice.landscape ? 'landscape' : 'portrait'}
          onChange={(value) => change({ landscape: value === 'landscape' })}
          orientation="horizontal"
          choices={[
            { value: 'portrait', label: textFor('organise.resize.portrait') },
            { value: 'landscape', label: textFor('organise.resize.landscape') },
          ]}
        />
      )}
      <RadioGroup
        label={textFor('organise.resize.content')}
        orientation="horizontal"
        value={choice.scale ? 'scale' : 'keep'}
        onChange={(value) => change({ scale: value === 'scale' })}
        choices={[
          { value: 'scale', label: textFor('organise.resize.scale') },
          { value: 'keep', label: textFor('organise.resize.keep') },
        ]}
      />
      <div className="osmira-organise-anchor">
      <RadioGroup
        label={textFor('organise.resize.anchor')}
        value={choice.anchor}
        isDisabled={choice.scale}
        onChange={(value) => change({ anchor: value as Anchor })}
        choices={kAnchors.map((anchor) => ({ value: anchor, label: textFor(`organise.resize.anchor.${anchor}`) }))}
      />
      </div>
      {first && <Preview from={first} to={size} unit={unit} />}
      <p className="osmira-organise-note">{textFor('organise.resize.note')}</p>
    </FormDialog>
  );
}
