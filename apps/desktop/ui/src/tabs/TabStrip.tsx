// The window's tabs above the document: one per document, the shown one selected.
// Arrow keys, Home and End move the focus along the strip and choose; Delete closes.
import { useRef, useSyncExternalStore, type KeyboardEvent } from 'react';
import { textFor } from '../frame/texts';
import type { DesktopTabs } from './tabs';
import './tabs.css';

export function TabStrip({ tabs }: { tabs: DesktopTabs }) {
  const state = useSyncExternalStore(tabs.subscribe, tabs.getState);
  const list = useRef<HTMLDivElement>(null);
  const focusTab = (id: number) => list.current?.querySelector<HTMLElement>(`[data-tab-id="${id}"]`)?.focus();
  const onKey = (event: KeyboardEvent, index: number) => {
    const count = state.tabs.length;
    const to = { ArrowRight: index + 1, ArrowLeft: index - 1, Home: 0, End: count - 1 }[event.key];
    if (to !== undefined) {
      event.preventDefault();
      const tab = state.tabs[Math.min(count - 1, Math.max(0, to))];
      if (!tab) return;
      if (tab.id !== state.active) tabs.notice.dismiss();
      void tabs.choose(tab.id);
      focusTab(tab.id);
    } else if (event.key === 'Delete') {
      event.preventDefault();
      const tab = state.tabs[index];
      if (!tab) return;
      const neighbour = state.tabs[index + 1] ?? state.tabs[index - 1];
      tabs.close(tab.id);
      if (neighbour) focusTab(neighbour.id);
    }
  };
  return (
    <div className="osmira-tab-strip" role="tablist" aria-label={textFor('tabs.label')} ref={list}>
      {state.tabs.map((tab, index) => {
        const selected = tab.id === state.active;
        return (
          <div key={tab.id} className="osmira-tab" data-selected={selected || undefined} data-missing={tab.missing || undefined}>
            <button
              type="button"
              role="tab"
              className="osmira-tab-choose"
              data-tab-id={tab.id}
              aria-selected={selected}
              tabIndex={selected || (state.active === null && index === 0) ? 0 : -1}
              title={tab.file.name}
              onClick={() => {
                if (!selected) tabs.notice.dismiss();
                void tabs.choose(tab.id);
              }}
              onKeyDown={(event) => onKey(event, index)}
            >
              <span className="osmira-tab-name">{tab.file.name}</span>
              {tab.missing && <span className="osmira-tab-detail">{textFor('tabs.notFound')}</span>}
            </button>
            <button
              type="button"
              className="osmira-tab-close"
              tabIndex={-1}
              aria-label={textFor('tabs.close', { name: tab.file.name })}
              onClick={() => tabs.close(tab.id)}
            >
              ×
            </button>
          </div>
        );
      })}
    </div>
  );
}
