// The left rail beside the pages: a resizable column on wide windows, a drawer over the
// pages on narrow ones and a bottom sheet on phones, holding the pages and the outline.
import { useCallback, useEffect, useRef, useState, useSyncExternalStore, type KeyboardEvent, type PointerEvent, type ReactNode } from 'react';
import { Tab, TabList, TabPanel, Tabs } from '../widgets/aria';
import { kRailWidth, type Layout } from '../frame/layout';
import { textFor } from '../frame/texts';
import { IconButton } from '../widgets';

export type WindowClass = 'phone' | 'narrow' | 'wide';

const kPhone = '(max-width: 599px)';
const kNarrow = '(max-width: 1023px)';
const kRailStep = 16;

export function windowClass(scope: Window): WindowClass {
  if (scope.matchMedia?.(kPhone).matches) return 'phone';
  if (scope.matchMedia?.(kNarrow).matches) return 'narrow';
  return 'wide';
}

export function useWindowClass(scope: Window): WindowClass {
  return useSyncExternalStore(
    (changed) => {
      const queries = [kPhone, kNarrow].map((query) => scope.matchMedia?.(query));
      for (const query of queries) query?.addEventListener('change', changed);
      return () => queries.forEach((query) => query?.removeEventListener('change', changed));
    },
    () => windowClass(scope),
  );
}

export function useLayout(layout: Layout) {
  return useSyncExternalStore(layout.subscribe, layout.getState);
}

export interface RailPanel {
  id: string;
  label: string;
  content: ReactNode;
}

const isRtl = (element: Element) => element.ownerDocument.defaultView?.getComputedStyle(element).direction === 'rtl';

// The separator after the wide column: arrows step by 16 px, Home and End go to the ends,
// and a drag follows the pointer.
function RailResizer({ layout, width }: { layout: Layout; width: number }) {
  const drag = useRef<{ x: number; width: number; rtl: boolean } | null>(null);
  const keys = (event: KeyboardEvent<HTMLDivElement>) => {
    const sign = isRtl(event.currentTarget) ? -1 : 1;
    const to: Record<string, number> = {
      ArrowRight: width + sign * kRailStep,
      ArrowLeft: width - sign * kRailStep,
      Home: kRailWidth.min,
      End: kRailWidth.max,
    };
    if (!(event.key in to)) return;
    event.preventDefault();
    layout.setRailWidth(to[event.key]!);
  };
  const down = (event: PointerEvent<HTMLDivElement>) => {
    if (event.button !== 0) return;
    event.currentTarget.setPointerCapture?.(event.pointerId);
    drag.current = { x: event.clientX, width, rtl: isRtl(event.currentTarget) };
  };
  const move = (event: PointerEvent<HTMLDivElement>) => {
    const from = drag.current;
    if (!from) return;
    const travel = event.clientX - from.x;
    layout.setRailWidth(from.width + (from.rtl ? -travel : travel));
  };
  const up = () => void (drag.current = null);
  return (
    <div
      className="osmira-rail-resizer"
      role="separator"
      aria-orientation="vertical"
      aria-label={textFor('shell.rail.resize')}
      aria-valuemin={kRailWidth.min}
      aria-valuemax={kRailWidth.max}
      aria-valuenow={width}
      tabIndex={0}
      onKeyDown={keys}
      onPointerDown={down}
      onPointerMove={move}
      onPointerUp={up}
      onPointerCancel={up}
    />
  );
}

// A bottom sheet for phones, with a handle that sets its height.
export function Sheet({ title, closeLabel, onClose, children }: { title: string; closeLabel: string; onClose(): void; children: ReactNode }) {
  const [height, setHeight] = useState(60);
  const drag = useRef<{ y: number; height: number } | null>(null);
  const resize = (to: number) => setHeight(Math.min(95, Math.max(25, to)));
  return (
    <div className="osmira-sheet" role="dialog" aria-label={title} style={{ height: `${height}vh` }}>
      <div
        className="osmira-sheet-handle"
        role="separator"
        aria-orientation="horizontal"
        aria-label={textFor('phone.sheet.resize')}
        aria-valuemin={25}
        aria-valuemax={95}
        aria-valuenow={height}
        tabIndex={0}
        onKeyDown={(event) => {
          const by = event.key === 'ArrowUp' ? 5 : event.key === 'ArrowDown' ? -5 : 0;
          if (by === 0) return;
          event.preventDefault();
          resize(height + by);
        }}
        onPointerDown={(event) => {
          event.currentTarget.setPointerCapture?.(event.pointerId);
          drag.current = { y: event.clientY, height };
        }}
        onPointerMove={(event) => {
          const from = drag.current;
          if (from) resize(from.height + ((from.y - event.clientY) / (event.currentTarget.ownerDocument.defaultView?.innerHeight || 1)) * 100);
        }}
        onPointerUp={() => void (drag.current = null)}
      />
      <div className="osmira-sheet-header">
        <h2 className="osmira-sheet-title">{title}</h2>
        <IconButton icon="close" label={closeLabel} onPress={onClose} />
      </div>
      <div className="osmira-sheet-body">{children}</div>
    </div>
  );
}

export interface LeftRailProps {
  layout: Layout;
  panels: readonly RailPanel[];
  scope: Window;
}

// The narrow drawer over the pages. Closing, it slides out and its scrim fades, inert,
// and it leaves the page once its animations have run (at once when there are none).
function Drawer({ closing, onClose, onGone, children }: { closing: boolean; onClose(): void; onGone(): void; children: ReactNode }) {
  const drawer = useRef<HTMLElement>(null);
  useEffect(() => {
    if (!closing) return;
    let live = true;
    const gone = () => live && onGone();
    const running = drawer.current?.getAnimations?.() ?? [];
    if (running.length === 0) gone();
    else Promise.all(running.map((animation) => animation.finished)).then(gone, gone);
    return () => void (live = false);
  }, [closing, onGone]);
  return (
    <>
      <button
        type="button"
        className="osmira-rail-scrim"
        aria-label={textFor('shell.rail.close')}
        onClick={onClose}
        inert={closing}
        data-closing={closing || undefined}
      />
      <aside ref={drawer} className="osmira-rail-drawer" aria-label={textFor('reader.sidebar')} inert={closing} data-closing={closing || undefined}>
        {children}
      </aside>
    </>
  );
}

export function LeftRail({ layout, panels, scope }: LeftRailProps) {
  const { rail, focusMode } = useLayout(layout);
  const placement = useWindowClass(scope);
  const shown = rail.open && !focusMode && panels.length > 0;
  // A drawer that was shown stays, closing, until it has slid out.
  const drawerShown = shown && placement === 'narrow';
  const [drawer, setDrawer] = useState<'shown' | 'closing' | 'none'>(drawerShown ? 'shown' : 'none');
  const drawerNow = drawerShown ? 'shown' : drawer !== 'none' && placement === 'narrow' && panels.length > 0 ? 'closing' : 'none';
  if (drawerNow !== drawer) setDrawer(drawerNow);
  const gone = useCallback(() => setDrawer((now) => (now === 'closing' ? 'none' : now)), []);
  if (!shown && drawerNow !== 'closing') return null;
  const chosen = panels.some((panel) => panel.id === rail.tab) ? rail.tab! : panels[0]!.id;
  const close = () => layout.setRailOpen(false);
  // After a page is picked in a drawer or sheet, the pages come back into view.
  const pickedPage = placement === 'wide' ? undefined : close;
  const switcher = (
    <Tabs className="osmira-rail-tabs" selectedKey={chosen} onSelectionChange={(key) => layout.setRailTab(String(key))}>
      <TabList className="osmira-rail-tablist" aria-label={textFor('shell.rail.panels')}>
        {panels.map((panel) => (
          <Tab key={panel.id} id={panel.id} className="osmira-rail-tab">
            {panel.label}
          </Tab>
        ))}
      </TabList>
      {panels.map((panel) => (
        <TabPanel
          key={panel.id}
          id={panel.id}
          className="osmira-rail-panel"
          {...(panel.id === 'pages' && pickedPage
            ? {
                onClick: pickedPage,
                onKeyUp: (event: KeyboardEvent) => (event.key === 'Enter' || event.key === ' ') && pickedPage(),
              }
            : {})}
        >
          {panel.content}
        </TabPanel>
      ))}
    </Tabs>
  );
  if (placement === 'phone') {
    return (
      <Sheet title={textFor('phone.contents')} closeLabel={textFor('phone.contents.close')} onClose={close}>
        {switcher}
      </Sheet>
    );
  }
  if (placement === 'narrow') {
    return (
      <Drawer closing={drawerNow === 'closing'} onClose={close} onGone={gone}>
        {switcher}
      </Drawer>
    );
  }
  return (
    <div className="osmira-rail-wide">
      <aside className="osmira-rail-column" aria-label={textFor('reader.sidebar')} style={{ width: `${rail.width}px` }}>
        {switcher}
      </aside>
      <RailResizer layout={layout} width={rail.width} />
    </div>
  );
}

// Closes the rail after a pick, unless it sits beside the pages.
export function closeRailIfOver(layout: Layout, scope: Window): void {
  if (windowClass(scope) !== 'wide') layout.setRailOpen(false);
}
