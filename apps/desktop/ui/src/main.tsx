import './styles.css';
import { bootstrap } from './bootstrap';
import { desktopShell, pageBridge } from './shell';

const bridge = pageBridge();
const root = document.getElementById('app');
if (root) {
  bootstrap({
    scope: window,
    shell: desktopShell(bridge),
    root,
    // The program defines this only when it was built for automation and runs under it.
    automation: '__osmiraAutomation' in window,
  });
}
