// The settings: sections registered by id, shown in a modal with the list of sections
// beside the chosen one. The frame's own sections change the preferences; every change
// writes the whole record, and a refused write leaves the record the program confirmed.
import { useEffect, useState, useSyncExternalStore, type ReactNode } from 'react';
import { Tab, TabList, TabPanel, Tabs } from '../widgets/aria';
import { Modal } from './dialogs';
import type { GraphicsChoice, Preferences, PreferencesStore } from './preferences';
import { kAccents, kGraphicsChoices, kThemes } from './preferences';
import { PageAppearanceFields } from './PageAppearanceFields';
import { kCatalogue } from './catalogue';
import { formatList, textFor } from './texts';
import { RadioGroup, Select, Switch } from '../widgets';
import { store, useStore } from '../state/store';

export interface SettingsSection {
  readonly id: string;
  // The key of its title's text.
  readonly titleKey: string;
  // Shown under the title in the list of sections.
  readonly summary?: string;
  readonly content: () => ReactNode;
}

export interface SettingsRegistry {
  register(section: SettingsSection): () => void;
  list(): readonly SettingsSection[];
  subscribe(changed: () => void): () => void;
}

export function settingsRegistry(): SettingsRegistry {
  const sections = store<readonly SettingsSection[]>([]);
  return {
    register(section) {
      sections.update((list) => {
        const at = list.findIndex((known) => known.id === section.id);
        return at < 0 ? [...list, section] : list.map((known, i) => (i === at ? section : known));
      });
      return () => sections.update((list) => (list.includes(section) ? list.filter((known) => known !== section) : list));
    },
    list: sections.get,
    subscribe: sections.subscribe,
  };
}

export function usePreferences(store: PreferencesStore): Preferences {
  return useStore(store);
}

export interface SettingsProps {
  sections: SettingsRegistry;
  isOpen: boolean;
  section: string;
  onSectionChange(id: string): void;
  onClose(): void;
}

export function Settings({ sections, isOpen, section, onSectionChange, onClose }: SettingsProps) {
  const list = useSyncExternalStore(sections.subscribe, sections.list);
  const chosen = list.some((known) => known.id === section) ? section : list[0]?.id;
  return (
    <Modal isOpen={isOpen} title={textFor('settings.title')} size="wide" onOpenChange={(open) => !open && onClose()}>
      {chosen !== undefined && (
        <Tabs
          className="paper-settings"
          orientation="vertical"
          selectedKey={chosen}
          onSelectionChange={(key) => onSectionChange(String(key))}
        >
          <TabList className="paper-settings-sections" aria-label={textFor('settings.sections')} items={list}>
            {(known) => (
              <Tab id={known.id} className="paper-settings-tab">
                <span>{textFor(known.titleKey)}</span>
                {known.summary && <span className="paper-settings-summary">{known.summary}</span>}
              </Tab>
            )}
          </TabList>
          {list.map((known) => (
            <TabPanel key={known.id} id={known.id} className="paper-settings-panel">
              <h3 className="paper-settings-heading">{textFor(known.titleKey)}</h3>
              {known.content()}
            </TabPanel>
          ))}
        </Tabs>
      )}
    </Modal>
  );
}

type Write = (change: Partial<Preferences>) => void;

const choices = <T extends string>(values: readonly T[], prefix: string) =>
  values.map((value) => ({ value, label: textFor(`${prefix}.${value}`) }));

export function GeneralSection({ store, write }: { store: PreferencesStore; write: Write }) {
  const p = usePreferences(store);
  return (
    <div className="paper-settings-fields">
      <RadioGroup
        label={textFor('settings.openIn')}
        value={p.openIn}
        choices={choices(['tabs', 'windows'] as const, 'settings.openIn')}
        onChange={(openIn) => write({ openIn })}
      />
      <Switch label={textFor('settings.allowDuplicates')} isSelected={p.allowDuplicates} onChange={(v) => write({ allowDuplicates: v })} />
      <Switch label={textFor('settings.reopenLast')} isSelected={p.reopenLast} onChange={(v) => write({ reopenLast: v })} />
      <Switch label={textFor('settings.rememberRecent')} isSelected={p.rememberRecent} onChange={(v) => write({ rememberRecent: v })} />
      <Switch label={textFor('settings.reloadOnChange')} isSelected={p.reloadOnChange} onChange={(v) => write({ reloadOnChange: v })} />
    </div>
  );
}

// The titles the menus give the values of a choices command.
function menuChoices<T extends string>(id: string, values: readonly T[]) {
  const titles = new Map(kCatalogue.find((entry) => entry.id === id)?.choices?.map((c) => [c.value, c.title]));
  return values.map((value) => ({ value, label: titles.get(value) ?? value }));
}

export function AppearanceSection({ store, write }: { store: PreferencesStore; write: Write }) {
  const p = usePreferences(store);
  return (
    <div className="paper-settings-fields">
      <Select label={textFor('settings.theme')} value={p.theme} choices={menuChoices('view.theme', kThemes)} onChange={(theme) => write({ theme })} />
      <Select label={textFor('settings.accent')} value={p.accent} choices={menuChoices('view.accent', kAccents)} onChange={(accent) => write({ accent })} />
      <PageAppearanceFields value={p.pageAppearance ?? 'original'} onChange={(pageAppearance) => write({ pageAppearance })} />
      <RadioGroup
        label={textFor('settings.motion')}
        value={p.motion}
        choices={choices(['system', 'reduce'] as const, 'settings.motion')}
        onChange={(motion) => write({ motion })}
      />
    </div>
  );
}

export function KeyboardSection({ store, write, list }: { store: PreferencesStore; write: Write; list: ReactNode }) {
  const p = usePreferences(store);
  return (
    <div className="paper-settings-fields">
      <Switch
        label={textFor('settings.singleKeys')}
        description={textFor('settings.singleKeys.help')}
        isSelected={p.singleKeys}
        onChange={(singleKeys) => write({ singleKeys })}
      />
      {list}
    </div>
  );
}

export interface GraphicsStatus {
  readonly applies: boolean;
  readonly running: GraphicsChoice;
  readonly set: readonly string[];
  readonly fellBack: boolean;
}

export function GraphicsSection({
  store,
  write,
  status,
}: {
  store: PreferencesStore;
  write: Write;
  status: () => Promise<GraphicsStatus | null>;
}) {
  const p = usePreferences(store);
  const [answer, setAnswer] = useState<GraphicsStatus | null>(null);
  useEffect(() => {
    let live = true;
    status().then((found) => live && setAnswer(found));
    return () => {
      live = false;
    };
  }, [status]);
  return (
    <div className="paper-settings-fields">
      <RadioGroup
        label={textFor('settings.graphics.choice')}
        value={p.graphics}
        choices={choices(kGraphicsChoices, 'settings.graphics')}
        onChange={(graphics) => write({ graphics })}
        description={textFor('settings.graphics.nextStart')}
      />
      {answer && (
        <div className="paper-graphics-status" role="status">
          <p>{textFor('settings.graphics.running', { mode: textFor(`settings.graphics.${answer.running}`) })}</p>
          {answer.fellBack && <p>{textFor('settings.graphics.fellBack')}</p>}
          {answer.set.length > 0 && <p>{textFor('settings.graphics.set', { switches: formatList(answer.set) })}</p>}
        </div>
      )}
    </div>
  );
}
