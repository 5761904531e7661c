// The frame of every window: the preferences, the command registry with the core
// catalogue, the palette and shortcuts, the settings, the document slot, the toasts and
// the notice bar. Later parts are handed it by the window's start.
import { Fragment, type ReactNode } from 'react';
import type { AppContext } from '../context';
import { applyAppearance, watchColourScheme, watchSystemMotion } from './appearance';
import { catalogueCommand, kCatalogue } from './catalogue';
import { commandRegistry, type CommandDescriptor, type CommandRegistry } from './commands';
import { Modal } from './dialogs';
import { layout, type Layout } from './layout';
import { modeRegistry, type ModeRegistry } from './modes';
import { listenForHistoryButtons, listenForMenuCommands, reportMenuStates } from './menuBridge';
import { Palette, useRegistryVersion } from './palette';
import { webPlatform, type PlatformAdapter } from './platform';
import { preferencesStore, type Preferences, type PreferencesStore } from './preferences';
import { documentReader, type DocumentReader, type Opener } from './documentSlot';
import {
  AppearanceSection,
  GeneralSection,
  GraphicsSection,
  KeyboardSection,
  Settings,
  settingsRegistry,
  type GraphicsStatus,
  type SettingsRegistry,
} from './settings';
import { bindings, listenForShortcuts } from './shortcuts';
import { inspector, InspectorView, StatusBar, statusItems, type Inspector, type StatusItems } from './statusbar';
import { textFor } from './texts';
import { noticeBar, NoticeBar, toastQueue, ToastList, type Notices, type ToastHandle, type Toasts } from './toasts';
import { KeyChord } from '../widgets';
import './tokens.css';
import './frame.css';
import { invoke } from '../wire/client';
import { store, useStore } from '../state/store';

export interface Frame {
  readonly registry: CommandRegistry;
  readonly modes: ModeRegistry;
  readonly preferences: PreferencesStore;
  readonly reader: DocumentReader;
  readonly platform: PlatformAdapter;
  readonly layout: Layout;
  readonly toasts: Toasts;
  toast(message: string): ToastHandle;
  readonly notices: Notices;
  readonly settings: SettingsRegistry;
  readonly statusBar: StatusItems;
  readonly inspector: Inspector;
  // The opener the reader opens files with; until one is given, opening fails.
  provideOpener(opener: Opener): void;
  // Opens the palette; with a command that takes an argument, at that command's prompt.
  openPalette(command?: string): void;
  openSettings(section?: string): void;
  // Places a later part's dialogs beside the frame's own; gives a function that takes
  // them away.
  addDialogs(dialogs: ReactNode): () => void;
}

interface Overlays {
  // Open, or open at the prompt of the command named.
  readonly palette: boolean | string;
  readonly settings: string | null;
  readonly shortcuts: boolean;
}

function overlayState() {
  const state = store<Overlays>({ palette: false, settings: null, shortcuts: false });
  return {
    get: state.get,
    set: (change: Partial<Overlays>) => state.update((current) => ({ ...current, ...change })),
    subscribe: state.subscribe,
  };
}

// The dialogs later parts add, each a node that draws what it has open.
function dialogList() {
  const added = store<readonly { key: number; node: ReactNode }[]>([]);
  let next = 0;
  return {
    get: added.get,
    add(node: ReactNode) {
      const entry = { key: next++, node };
      added.update((list) => [...list, entry]);
      return () => added.update((list) => (list.includes(entry) ? list.filter((known) => known !== entry) : list));
    },
    subscribe: added.subscribe,
  };
}

export interface FrameOptions {
  scope?: Window;
  platform?: PlatformAdapter;
}

export function ShortcutList({ registry }: { registry: CommandRegistry }) {
  useRegistryVersion(registry);
  const shown = bindings(registry).filter((binding) => registry.availability(binding.command.id).state !== 'hidden');
  return (
    <table className="paper-shortcuts">
      <thead>
        <tr>
          <th scope="col">{textFor('shortcuts.command')}</th>
          <th scope="col">{textFor('shortcuts.keys')}</th>
        </tr>
      </thead>
      <tbody>
        {shown.map((binding) => (
          <tr key={`${binding.command.id} ${binding.text}`}>
            <td>{registry.title(binding.command.id)}</td>
            <td>
              <KeyChord chord={binding.text} />
            </td>
          </tr>
        ))}
      </tbody>
    </table>
  );
}

// A shortcut the native menu and the page both receive comes twice within this.
const kEchoWindow = 300;

const isModalOpen = (scope: Window) =>
  scope.document.querySelector('.paper-modal-overlay, [aria-modal="true"], [role="alertdialog"]') !== null;

export function installFrame(context: AppContext, { scope = window, platform = webPlatform(scope) }: FrameOptions = {}): Frame {
  const { shell } = context;
  const nativeMenus = platform.capabilities.hasNativeMenus;
  const registry = commandRegistry({ capabilities: { ...platform.capabilities }, ...(nativeMenus ? { echoWindow: kEchoWindow } : {}) });
  const modes = modeRegistry((mode) => registry.setMode(mode));
  const preferences = preferencesStore(shell);
  const toasts = toastQueue();
  const toast = (message: string) => toasts.add({ message });
  const notices = noticeBar();
  const settings = settingsRegistry();
  const status = statusItems();
  const side = inspector();
  const overlays = overlayState();
  const added = dialogList();
  let opener: Opener | null = null;
  const reader = documentReader({
    opener: (file, password) =>
      opener ? opener(file, password) : Promise.reject({ code: 'not-yet-supported', message: 'no document opener is installed' }),
    pick: () => platform.openFiles({ multiple: false }),
  });
  // A failure of a command goes where the window's own failures go: its error event.
  const failed = (reason: unknown) => {
    const message = reason instanceof Error ? reason.message : String(reason);
    scope.dispatchEvent(new ErrorEvent('error', { error: reason, message }));
  };

  const write = (change: Partial<Preferences>) => {
    preferences.update(change).catch((reason: unknown) => {
      const text = typeof reason === 'object' && reason !== null && 'message' in reason ? String(reason.message) : String(reason);
      toast(textFor('settings.saveFailed', { reason: text }));
    });
  };
  const preference = <K extends 'theme' | 'accent' | 'pageAppearance'>(key: K): Partial<CommandDescriptor> => ({
    delegated: false,
    run: (_context, value) => write({ [key]: value } as Partial<Preferences>),
    // An appearance never chosen is the original one, and the menus mark it so.
    checked: () => preferences.get()[key] ?? (key === 'pageAppearance' ? 'original' : false),
  });
  const own: Readonly<Record<string, Partial<CommandDescriptor>>> = {
    'palette.open': { delegated: false, keywords: ['commands', 'search'], run: () => overlays.set({ palette: true }) },
    'app.settings': { delegated: false, keywords: ['preferences', 'options'], run: () => overlays.set({ settings: 'general' }) },
    'help.shortcuts': { delegated: false, keywords: ['keys', 'keyboard'], run: () => overlays.set({ shortcuts: true }) },
    'view.theme': preference('theme'),
    'view.accent': preference('accent'),
    'view.page-appearance': preference('pageAppearance'),
  };
  for (const entry of kCatalogue) registry.register({ ...catalogueCommand(entry), ...own[entry.id] });
  preferences.subscribe(() => registry.refresh());

  let systemReduces = false;
  const appear = () => applyAppearance(scope, preferences.get(), systemReduces);
  preferences.subscribe(appear);
  watchSystemMotion(scope, shell, (reduces) => {
    systemReduces = reduces;
    appear();
  });
  watchColourScheme(scope, appear);
  appear();
  listenForShortcuts(scope, registry, {
    singleKeys: () => preferences.get().singleKeys,
    modalOpen: () => isModalOpen(scope),
    failed,
  });

  const graphicsStatus = () => invoke(shell, 'graphics_status').catch(() => null);
  settings.register({ id: 'general', titleKey: 'settings.general', content: () => <GeneralSection store={preferences} write={write} /> });
  settings.register({ id: 'appearance', titleKey: 'settings.appearance', content: () => <AppearanceSection store={preferences} write={write} /> });
  settings.register({
    id: 'keyboard',
    titleKey: 'settings.keyboard',
    content: () => <KeyboardSection store={preferences} write={write} list={<ShortcutList registry={registry} />} />,
  });
  settings.register({
    id: 'graphics',
    titleKey: 'settings.graphics',
    content: () => <GraphicsSection store={preferences} write={write} status={graphicsStatus} />,
  });

  const openSettings = (section = 'general') => overlays.set({ settings: section });
  // A start that fell back to other graphics says so once, in the first window that asks.
  graphicsStatus()
    .then((status) => (status?.fellBack ? invoke(shell, 'graphics_take_notice') : false))
    .then((take) => {
      if (take !== true) return;
      notices.show({
        tone: 'warning',
        message: textFor('graphics.notice'),
        action: { label: textFor('graphics.notice.open'), onPress: () => openSettings('graphics') },
      });
    })
    .catch(() => {});

  function FrameDialogs() {
    const open = useStore(overlays);
    const others = useStore(added);
    return (
      <>
        {others.map(({ key, node }) => (
          <Fragment key={key}>{node}</Fragment>
        ))}
        <Palette registry={registry} isOpen={open.palette !== false} {...(typeof open.palette === 'string' ? { command: open.palette } : {})} onClose={() => overlays.set({ palette: false })} onFailure={failed} />
        <Settings
          sections={settings}
          isOpen={open.settings !== null}
          section={open.settings ?? 'general'}
          onSectionChange={(id) => overlays.set({ settings: id })}
          onClose={() => overlays.set({ settings: null })}
        />
        <Modal
          isOpen={open.shortcuts}
          title={textFor('shortcuts.title')}
          size="wide"
          onOpenChange={(shown) => !shown && overlays.set({ shortcuts: false })}
        >
          <ShortcutList registry={registry} />
        </Modal>
      </>
    );
  }
  context.slots.fill('dialogs', <FrameDialogs />);
  context.slots.fill('notices', <NoticeBar notices={notices} />);
  context.slots.fill('notifications', <ToastList toasts={toasts} />);
  context.slots.fill('status', <StatusBar items={status} />);
  context.slots.fill('inspector', <InspectorView inspector={side} />);

  const frameLayout = layout();
  listenForHistoryButtons(scope, registry, () => isModalOpen(scope));
  if (nativeMenus) {
    reportMenuStates(scope, registry, {
      sources: [reader.subscribe, frameLayout.subscribe],
      send: (state) => void invoke(shell, 'menu_state', { state }).catch(() => {}),
    });
    void listenForMenuCommands(shell, scope, registry, (message, error) => console.warn(message, error));
  }

  return {
    registry,
    modes,
    preferences,
    reader,
    platform,
    layout: frameLayout,
    toasts,
    toast,
    notices,
    settings,
    statusBar: status,
    inspector: side,
    provideOpener(next) {
      opener = next;
    },
    openPalette: (command) => overlays.set({ palette: command ?? true }),
    openSettings,
    addDialogs: (dialogs) => added.add(dialogs),
  };
}
