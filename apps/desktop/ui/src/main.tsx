import './styles.css';
import { bootstrap } from './bootstrap';
import { installCrashReporting } from './crash/install';
import { installFrame } from './frame/frame';
import { webPlatform } from './frame/platform';
import { installNetworkActivity } from './network/install';
import { installReader } from './reader/install';
import { desktopPlatform } from './opening/desktopPlatform';
import { desktopShell, detachedBridge, pageBridge } from './shell';
import { installUpdates } from './updates/install';

const bridge = pageBridge();
const root = document.getElementById('app');
if (root) {
  bootstrap({
    scope: window,
    shell: desktopShell(bridge),
    root,
    install: (context) => {
      const frame = installFrame(context, {
        platform: desktopPlatform(webPlatform(window), bridge === detachedBridge ? null : context.shell, (message, error) =>
          console.warn(message, error),
        ),
      });
      const crash = installCrashReporting(context, { frame });
      const updates = installUpdates(context, { frame, crash });
      installNetworkActivity(context, { frame, crash, updates });
      // Automation can ask for a window without the reader, to check the desktop's own opens.
      const automation = (window as Window & { __osmiraAutomation?: { noReader?: boolean } }).__osmiraAutomation;
      const reading = automation?.noReader ? undefined : installReader(context, { frame });
      return { frame, ...(reading ? { reading } : {}) };
    },
    // The program defines this only when it was built for automation and runs under it.
    automation: '__osmiraAutomation' in window,
  });
}
