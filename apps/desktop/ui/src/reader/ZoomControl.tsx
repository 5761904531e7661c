// The zoom of the reader's bar: the percentage shown, steps out and in, and a menu of
// preset percentages and the fits, the one in force marked.
import { useSyncExternalStore } from 'react';
import { Button, Menu, MenuItem, MenuTrigger, Popover, Separator } from '../widgets/aria';
import { textFor } from '../frame/texts';
import { IconButton } from '../widgets';
import type { Zoom } from '../viewer/layout';

export const kZoomPresets: readonly number[] = [50, 75, 100, 125, 150, 200, 300, 400];
const kFits = ['fit-width', 'fit-page', 'actual-size'] as const;

export interface ZoomSource {
  getState(): { zoom: Zoom; percent: number };
  subscribe(changed: () => void): () => void;
  setZoom(zoom: Zoom): void;
}

// The percentage as the bar shows it: whole numbers, "%" after a thin space.
export const zoomText = (percent: number) => `${Math.round(percent)} %`;

// The menu's item for the zoom in force: its fit, else the preset it equals.
export function chosenZoom(zoom: Zoom, percent: number): string | null {
  if (typeof zoom === 'string') return zoom;
  const preset = kZoomPresets.find((value) => Math.abs(value - percent) < 0.5);
  return preset === undefined ? null : String(preset);
}

export function ZoomControl({ viewer, run }: { viewer: ZoomSource; run(id: string): void }) {
  const subscribe = (changed: () => void) => viewer.subscribe(changed);
  const percent = useSyncExternalStore(subscribe, () => viewer.getState().percent);
  const zoom = useSyncExternalStore(subscribe, () => viewer.getState().zoom);
  const chosen = chosenZoom(zoom, percent);
  const pick = (key: string) => {
    if ((kFits as readonly string[]).includes(key)) viewer.setZoom(key as Zoom);
    else viewer.setZoom(Number(key));
  };
  return (
    <div className="osmira-zoom" role="group" aria-label={textFor('zoom.label')}>
      <IconButton icon="minus" label={textFor('zoom.out')} onPress={() => run('view.zoom-out')} />
      <MenuTrigger>
        <Button className="paper-button osmira-zoom-level" aria-label={textFor('zoom.level', { percent: zoomText(percent) })}>
          {zoomText(percent)}
        </Button>
        <Popover className="paper-popover">
          <Menu
            className="paper-menu osmira-zoom-menu"
            aria-label={textFor('zoom.label')}
            selectionMode="single"
            selectedKeys={chosen === null ? [] : [chosen]}
            onAction={(key) => pick(String(key))}
          >
            {kZoomPresets.map((value) => (
              <MenuItem key={value} id={String(value)} className="paper-menu-item" textValue={zoomText(value)}>
                {zoomText(value)}
              </MenuItem>
            ))}
            <Separator className="osmira-tab-menu-separator" />
            {kFits.map((fit) => (
              <MenuItem key={fit} id={fit} className="paper-menu-item">
                {textFor(`zoom.${fit}`)}
              </MenuItem>
            ))}
          </Menu>
        </Popover>
      </MenuTrigger>
      <IconButton icon="plus" label={textFor('zoom.in')} onPress={() => run('view.zoom-in')} />
    </div>
  );
}
