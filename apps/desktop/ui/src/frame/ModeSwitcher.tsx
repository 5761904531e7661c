// The switcher between the window's modes, offered once there are two to choose from.
import { useSyncExternalStore } from 'react';
import type { ModeRegistry } from './modes';
import { switchable } from './modes';
import { textFor } from './texts';
import { ToggleButton } from '../widgets';

export function ModeSwitcher({ modes }: { modes: ModeRegistry }) {
  const state = useSyncExternalStore(modes.subscribe, modes.getState);
  const offered = switchable(state);
  if (offered.length === 0) return null;
  return (
    <div className="osmira-mode-switcher" role="group" aria-label={textFor('mode.switcher')}>
      {offered.map((mode) => (
        <ToggleButton key={mode.id} isSelected={state.current === mode.id} onChange={() => modes.switchTo(mode.id)}>
          <span title={mode.title}>{mode.label}</span>
        </ToggleButton>
      ))}
    </div>
  );
}
