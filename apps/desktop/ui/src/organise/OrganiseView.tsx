// What organise mode draws: the grid of pages in place of the reading view, the banner
// of a change the file's certification or usage rights forbid, the question before a
// change that breaks a signature, and the toolbar in the document's bar.
import { useEffect, useRef, useSyncExternalStore } from 'react';
import type { CommandRegistry } from '../frame/commands';
import { useRegistryVersion } from '../frame/palette';
import { Confirmation } from '../frame/dialogs';
import { plural, textFor } from '../frame/texts';
import { Button, IconButton, Notice } from '../frame/widgets';
import { RestrictionDetails } from '../saving/RestrictionDetails';
import { kScaleSteps, type OrganiseController } from './controller';
import type { PageGrid } from './grid';
import type { OrganisePages } from './pages';

const useController = (controller: OrganiseController) => useSyncExternalStore(controller.subscribe, controller.get);

function GridPlace({ grid }: { grid: PageGrid }) {
  const place = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const parent = place.current;
    if (!parent) return;
    parent.append(grid.element);
    const watch = typeof ResizeObserver === 'function' ? new ResizeObserver(() => grid.resized()) : null;
    watch?.observe(grid.element);
    grid.resized();
    return () => {
      watch?.disconnect();
      grid.element.remove();
    };
  }, [grid]);
  return <div className="osmira-organise-place" ref={place} />;
}

function Banner({ controller, copyTitle }: { controller: OrganiseController; copyTitle: string | null }) {
  const { ask } = useController(controller);
  if (ask?.kind !== 'noPageChanges') return null;
  return (
    <div className="osmira-organise-banner">
      <Notice
        tone="warning"
        actions={
          <>
            {copyTitle && <Button onPress={() => void controller.saveCopy()}>{copyTitle}</Button>}
            <Button onPress={() => controller.answer(true)}>{textFor('organise.banner.apply')}</Button>
            <RestrictionDetails violations={ask.violations} />
            <IconButton icon="close" label={textFor('organise.banner.close')} onPress={() => controller.answer(false)} />
          </>
        }
      >
        {textFor(`organise.banner.${ask.breaks}`)}
      </Notice>
    </div>
  );
}

function SignedQuestion({ controller }: { controller: OrganiseController }) {
  const { ask } = useController(controller);
  const signed = ask?.kind === 'signed' ? ask : null;
  const yes = textFor(`organise.signed.${signed?.action ?? 'rotate'}`);
  return (
    <Confirmation
      open={signed !== null}
      title={textFor('organise.signed.title', { page: signed?.page ?? '' })}
      description={textFor('organise.signed.body', { page: signed?.page ?? '', action: yes })}
      no={textFor('organise.signed.cancel')}
      yes={yes}
      yesVariant="danger"
      onAnswer={(answer) => controller.answer(answer)}
    />
  );
}

export function OrganiseView({ controller, grid, copyTitle }: { controller: OrganiseController; grid: PageGrid; copyTitle: string | null }) {
  const { announced } = useController(controller);
  return (
    <div className="osmira-organise">
      <Banner controller={controller} copyTitle={copyTitle} />
      <GridPlace grid={grid} />
      <div className="paper-visually-hidden" aria-live="polite">
        {announced}
      </div>
      <SignedQuestion controller={controller} />
    </div>
  );
}

// The count the toolbar notes: the selection's, or the document's without one.
export function selectionNote(selected: number, total: number): string {
  return selected > 0 ? plural('organise.note.selected', selected) : plural('organise.note.pages', total);
}

function ScaleControl({ controller }: { controller: OrganiseController }) {
  const { scale } = useController(controller);
  const at = (kScaleSteps as readonly number[]).indexOf(scale);
  const to = (step: number) => {
    const next = kScaleSteps[at + step];
    if (next !== undefined) controller.setScale(next);
  };
  return (
    <div className="osmira-organise-scale" role="group" aria-label={textFor('organise.scale')}>
      <IconButton icon="minus" label={textFor('organise.scale.smaller')} isDisabled={at <= 0} onPress={() => to(-1)} />
      <span className="osmira-organise-scale-value">{`${Math.round(scale * 100)}%`}</span>
      <IconButton icon="plus" label={textFor('organise.scale.larger')} isDisabled={at >= kScaleSteps.length - 1} onPress={() => to(1)} />
    </div>
  );
}

export interface ToolbarProps {
  controller: OrganiseController;
  pages: OrganisePages;
  registry: CommandRegistry;
  run(id: string): void;
}

function CommandButton({ registry, id, icon, run }: { registry: CommandRegistry; id: string; icon: string; run(id: string): void }) {
  const found = registry.availability(id);
  if (found.state === 'hidden') return null;
  return <IconButton icon={icon} label={registry.title(id)} isDisabled={found.state === 'disabled'} onPress={() => run(id)} />;
}

export function OrganiseToolbar({ controller, pages, registry, run }: ToolbarProps) {
  const { selected } = useController(controller);
  const list = useSyncExternalStore(pages.subscribe, pages.get);
  useRegistryVersion(registry);
  return (
    <div className="osmira-organise-toolbar" role="toolbar" aria-label={textFor('organise.toolbar')}>
      <CommandButton registry={registry} id="pages.rotate-left" icon="rotate-left" run={run} />
      <CommandButton registry={registry} id="pages.rotate-right" icon="rotate-right" run={run} />
      <CommandButton registry={registry} id="pages.delete" icon="delete" run={run} />
      <span className="osmira-organise-note">{selectionNote(selected.size, list.length)}</span>
      <ScaleControl controller={controller} />
    </div>
  );
}
