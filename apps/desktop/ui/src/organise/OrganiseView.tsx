// What organise mode draws: the grid of pages in place of the reading view, the banner
// of a change the file's certification or usage rights forbid, the question before a
// change that breaks a signature, and the toolbar in the document's bar.
import { useEffect, useRef, useSyncExternalStore } from 'react';
import { Menu, Popover } from '../widgets/aria';
import { ChordMenuItem } from '../reader/PageMenu';
import type { CommandRegistry } from '../frame/commands';
import { useRegistryVersion } from '../frame/palette';
import { Confirmation } from '../frame/dialogs';
import { plural, textFor } from '../frame/texts';
import { Button, IconButton, MenuButton, Notice } from '../widgets';
import { useStore, type Store } from '../state/store';
import { RestrictionDetails } from '../saving/RestrictionDetails';
import { kScaleSteps, type OrganiseController } from './controller';
import type { PageGrid } from './grid';
import type { OrganisePage, OrganisePages } from './pages';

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

// A menu of commands as they stand now; without one offered, no menu at all.
function CommandMenu({ registry, label, icon, ids, run }: { registry: CommandRegistry; label: string; icon?: string; ids: readonly string[]; run(id: string): void }) {
  const items = ids.flatMap((id) => {
    const found = registry.availability(id);
    return found.state === 'hidden' ? [] : [{ id, label: registry.title(id), isDisabled: found.state === 'disabled' }];
  });
  if (items.length === 0) return null;
  return <MenuButton label={label} {...(icon ? { icon } : {})} items={items} onAction={run} />;
}

export const kInsertMenu = ['pages.insert-blank', 'pages.insert-from-file', 'pages.replace'];
export const kMoreMenu = ['pages.duplicate', 'pages.reverse', 'pages.select-all', 'pages.extract', 'document.merge', 'document.merge-add-files', 'document.split'];
export const kSetupMenu = ['pages.crop', 'pages.resize', 'pages.edit-boxes', 'pages.make-landscape', 'pages.make-portrait', 'pages.edit-labels'];

export function OrganiseToolbar({ controller, pages, registry, run }: ToolbarProps) {
  const { selected } = useController(controller);
  const list = useSyncExternalStore(pages.subscribe, pages.get);
  useRegistryVersion(registry);
  return (
    <div className="osmira-organise-toolbar" role="toolbar" aria-label={textFor('organise.toolbar')}>
      <CommandMenu registry={registry} label={textFor('organise.insert')} icon="insert-page" ids={kInsertMenu} run={run} />
      <CommandButton registry={registry} id="pages.rotate-left" icon="rotate-left" run={run} />
      <CommandButton registry={registry} id="pages.rotate-right" icon="rotate-right" run={run} />
      <CommandButton registry={registry} id="pages.delete" icon="delete" run={run} />
      <span className="osmira-organise-divider" role="separator" aria-orientation="vertical" />
      <CommandButton registry={registry} id="pages.move-to" icon="move-to-page" run={run} />
      <CommandMenu registry={registry} label={textFor('organise.more')} icon="more" ids={kMoreMenu} run={run} />
      <CommandMenu registry={registry} label={textFor('organise.setup')} ids={kSetupMenu} run={run} />
      <span className="osmira-organise-note">{selectionNote(selected.size, list.length)}</span>
      <ScaleControl controller={controller} />
    </div>
  );
}

export interface MenuEntry {
  readonly id: string;
  readonly title: string;
  readonly enabled: boolean;
  readonly chord?: string;
  readonly destructive?: boolean;
}

export const kInsertBefore = 'organise.insert-before';
export const kInsertAfter = 'organise.insert-after';

// The tile menu's items in their order, read as it opens: the two inserts beside the
// page, then the page commands that are offered, the deletion last.
export function menuEntries(registry: CommandRegistry, selected: number, mac: boolean): MenuEntry[] {
  const command = (id: string, chord?: string, title?: string, destructive?: boolean): MenuEntry[] => {
    const found = registry.availability(id);
    if (found.state === 'hidden') return [];
    return [{ id, title: title ?? registry.title(id), enabled: found.state === 'available', ...(chord ? { chord } : {}), ...(destructive ? { destructive } : {}) }];
  };
  const deletable = registry.availability('pages.delete');
  return [
    { id: kInsertBefore, title: textFor('organise.menu.insertBefore'), enabled: deletable.state === 'available' },
    { id: kInsertAfter, title: textFor('organise.menu.insertAfter'), enabled: deletable.state === 'available' },
    ...command('pages.rotate-left', 'Shift+R'),
    ...command('pages.rotate-right', 'R'),
    ...command('pages.duplicate'),
    ...command('pages.move-to'),
    ...kSetupMenu.flatMap((id) => command(id)),
    ...command('pages.delete', mac ? 'Backspace' : 'Delete', selected === 1 ? textFor('organise.menu.delete.one') : textFor('organise.menu.delete.many', { count: selected }), true),
  ];
}

export type MenuPlace = { x: number; y: number; page: string } | null;

export function TileMenu({ place, entries, onAction }: { place: Store<MenuPlace>; entries(): MenuEntry[]; onAction(id: string, page: string): void }) {
  const at = useStore(place);
  const anchor = useRef<HTMLSpanElement>(null);
  const items = at ? entries() : [];
  return (
    <>
      <span ref={anchor} aria-hidden="true" style={{ position: 'fixed', left: at?.x ?? 0, top: at?.y ?? 0, width: 0, height: 0 }} />
      {at && (
        <Popover className="paper-popover" triggerRef={anchor} placement="bottom start" offset={0} isOpen onOpenChange={(open) => !open && place.set(null)}>
          <Menu
            className="paper-menu osmira-organise-menu"
            aria-label={textFor('organise.menu')}
            autoFocus="first"
            disabledKeys={items.filter((item) => !item.enabled).map((item) => item.id)}
            onAction={(key) => onAction(String(key), at.page)}
            onClose={() => place.set(null)}
          >
            {items.map((item) => (
              <ChordMenuItem key={item.id} item={item} />
            ))}
          </Menu>
        </Popover>
      )}
    </>
  );
}

// What the selected pages share: one value, or "Mixed".
export function shared<T>(values: readonly T[], show: (value: T) => string): string {
  const shown = values.map(show);
  return shown.length > 0 && shown.every((value) => value === shown[0]) ? shown[0]! : textFor('organise.inspector.mixed');
}

// The page's own size, as it is before its rotation turns it.
export function sizeText(page: OrganisePage): string {
  const [width, height] = page.rotation % 180 === 0 ? [page.width, page.height] : [page.height, page.width];
  return `${Math.round(width)} × ${Math.round(height)} pt`;
}

export function SelectedPages({ controller, pages, registry, run }: ToolbarProps) {
  const { selected } = useController(controller);
  const list = useSyncExternalStore(pages.subscribe, pages.get);
  useRegistryVersion(registry);
  const positions = list.flatMap((page, at) => (selected.has(page.id) ? [at] : []));
  const chosen = positions.map((at) => list[at]!);
  if (chosen.length === 0) return null;
  const deletable = registry.availability('pages.delete');
  return (
    <div className="osmira-organise-inspector">
      <h3>{controller.labelled('organise.inspector.heading', positions)}</h3>
      <dl>
        <div>
          <dt>{textFor('organise.inspector.rotation')}</dt>
          <dd>
            <CommandButton registry={registry} id="pages.rotate-left" icon="rotate-left" run={run} />
            <span className="osmira-organise-rotation">{shared(chosen, (page) => `${page.rotation}°`)}</span>
            <CommandButton registry={registry} id="pages.rotate-right" icon="rotate-right" run={run} />
          </dd>
        </div>
        <div>
          <dt>{textFor('organise.inspector.size')}</dt>
          <dd className="osmira-organise-size">{shared(chosen, sizeText)}</dd>
        </div>
        <div>
          <dt>{textFor('organise.inspector.labels')}</dt>
          <dd>{controller.compact(positions)}</dd>
        </div>
      </dl>
      <div className="osmira-organise-inspector-actions">
        <Button isDisabled={registry.availability('pages.duplicate').state !== 'available'} onPress={() => run('pages.duplicate')}>
          {registry.title('pages.duplicate')}
        </Button>
        {deletable.state !== 'hidden' && (
          <Button variant="danger" isDisabled={deletable.state === 'disabled'} onPress={() => run('pages.delete')}>
            {chosen.length === 1 ? textFor('organise.menu.delete.one') : textFor('organise.menu.delete.many', { count: chosen.length })}
          </Button>
        )}
      </div>
    </div>
  );
}
