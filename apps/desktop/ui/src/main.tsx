import './styles.css';
import { bootstrap } from './bootstrap';
// The styles cascade in the order the modules start: the frame's and the reader's come
// before those of the parts that refine them.
import { installFrame } from './frame/frame';
import { installReader } from './reader/install';
import { installCrashReporting } from './crash/install';
import { webPlatform } from './frame/platform';
import { installUpdates } from './updates/install';
import { installNetworkActivity } from './network/install';
import { desktopPlatform } from './opening/desktopPlatform';
import { desktopShell, detachedBridge, pageBridge } from './shell';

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
