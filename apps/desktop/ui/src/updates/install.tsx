// The window's update panels: the settings sections "updates" and "about", "Update
// ready" in the status bar, and the commands "Check for updates" and "Restart to
// update", within the window's frame.
import type { AppContext } from '../context';
import type { CrashReporting } from '../crash/install';
import type { Frame } from '../frame/frame';
import { textFor } from '../frame/texts';
import { AboutSection, aboutSummary } from './AboutSection';
import { UpdateReadyItem } from './UpdateReadyItem';
import { UpdatesSection } from './UpdatesSection';
import { consoleLog, type FailureLog } from '../crash/question';
import { updates, updatesSummary, type Updates } from './updates';

export interface UpdatesParts {
  readonly frame: Frame;
  // Its sections come after the crash reporting's, where that part is installed.
  readonly crash?: CrashReporting;
}

export function installUpdates(context: AppContext, { frame, crash }: UpdatesParts, log: FailureLog = consoleLog): Updates {
  const { shell } = context;
  const store = updates(shell, { log, toast: (message) => void frame.toast(message) });

  const sections = () => {
    const info = store.get();
    frame.settings.register({
      id: 'updates',
      titleKey: 'settings.updates',
      summary: updatesSummary(info),
      content: () => <UpdatesSection store={store} />,
    });
    frame.settings.register({
      id: 'about',
      titleKey: 'settings.about',
      summary: aboutSummary(info),
      content: () => <AboutSection store={store} shell={shell} log={log} />,
    });
  };
  // After the crash reporting's "privacy", so that "about" is the last section.
  void (crash?.ready ?? Promise.resolve()).then(() => {
    sections();
    store.subscribe(sections);
  });
  frame.statusBar.add({ id: 'update-ready', node: <UpdateReadyItem store={store} /> });

  // Both commands wait for the information, which only the desktop program gives.
  let checkAction: (() => void) | null = null;
  let restartCommand: (() => void) | null = null;
  store.subscribe(() => {
    const info = store.get();
    if (!info) return;
    checkAction ??= frame.registry.provideActions({
      'app.check-for-updates': () => {
        frame.openSettings('updates');
        return store.checkNow();
      },
    });
    const ready = info.state.state === 'ready';
    if (ready && !restartCommand) {
      restartCommand = frame.registry.register({
        id: 'app.restart-to-update',
        title: textFor('command.app.restart-to-update'),
        // Beside "Check for updates", wherever the menus put it.
        group: frame.registry.command('app.check-for-updates')?.group ?? 'Help',
        keywords: ['install', 'update'],
        run: () => store.restart(),
      });
    } else if (!ready && restartCommand) {
      restartCommand();
      restartCommand = null;
    }
  });

  void store.start();
  return store;
}
