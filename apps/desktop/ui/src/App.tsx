// The application root: the rail, the workspace (the page's main landmark), the
// inspector beside it, the status bar below them, the notice area, the "Notifications" region and the dialogs, each a slot.
import { useEffect, useSyncExternalStore } from 'react';
import { I18nProvider } from './widgets/aria';
import type { SlotName, Slots } from './slots';

function useSlot(slots: Slots, slot: SlotName) {
  return useSyncExternalStore(slots.subscribe, () => slots.get(slot));
}

export interface AppProps {
  slots: Slots;
  // Called once the root is in the document.
  onMounted?: () => void;
}

export function App({ slots, onMounted }: AppProps) {
  useEffect(() => {
    onMounted?.();
  }, [onMounted]);
  return (
    <I18nProvider locale="en">
      <div className="app">
        <nav className="rail" aria-label="Tools">
          {useSlot(slots, 'rail')}
        </nav>
        <main className="workspace">{useSlot(slots, 'workspace')}</main>
        <div className="inspector">{useSlot(slots, 'inspector')}</div>
        <div className="status">{useSlot(slots, 'status')}</div>
        <div className="notices">{useSlot(slots, 'notices')}</div>
        <section className="notifications" aria-label="Notifications" aria-live="polite">
          {useSlot(slots, 'notifications')}
        </section>
        {useSlot(slots, 'dialogs')}
      </div>
    </I18nProvider>
  );
}
