import './styles.css';
import { bootstrap } from './bootstrap';
import { installCrashReporting } from './crash/install';
import { installFrame } from './frame/frame';
import { webPlatform } from './frame/platform';
import { installNetworkActivity } from './network/install';
import { desktopPlatform } from './opening/desktopPlatform';
import { installReader } from './opening/install';
import { desktopShell, detachedBridge, pageBridge } from './shell';
import { installUpdates } from './updates/install';

const bridge = pageBridge();
const root = document.getElementById('app');
if (root) {
  bootstrap({
    scope: window,
    shell: desktopShell(bridge),
    root,
    installers: [
      (context) =>
        void installFrame(context, {
          platform: desktopPlatform(webPlatform(window), bridge === detachedBridge ? null : context.shell, (message, error) =>
            console.warn(message, error),
          ),
        }),
      (context) => void installCrashReporting(context),
      (context) => void installUpdates(context),
      // After the two it takes its note's settings from.
      (context) => void installNetworkActivity(context),
      // Automation can ask for a window without the reader, to check the desktop's own opens.
      (context) => {
        const automation = (window as Window & { __osmiraAutomation?: { noReader?: boolean } }).__osmiraAutomation;
        if (!automation?.noReader) installReader(context);
      },
    ],
    // The program defines this only when it was built for automation and runs under it.
    automation: '__osmiraAutomation' in window,
  });
}
