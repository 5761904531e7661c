// The window's network activity view: the indicator in the status bar, the panel in the
// inspector "network", and the command that opens it, within the window's frame; the
// panel's note reads the update and crash settings where those parts are installed.
import { useSyncExternalStore } from 'react';
import type { AppContext } from '../context';
import type { CrashReporting } from '../crash/install';
import type { Frame } from '../frame/frame';
import { textFor } from '../frame/texts';
import type { Updates } from '../updates/updates';
import { consoleLog, type FailureLog } from '../crash/question';
import { kNetworkFailed, networkActivity, reportText, type Flags, type NetworkActivity } from './activity';
import { NetworkIndicator, NetworkPanel } from './NetworkPanel';

const kPanel = 'network';
export interface NetworkParts {
  readonly frame: Frame;
  readonly updates?: Updates;
  readonly crash?: CrashReporting;
}

export function installNetworkActivity(context: AppContext, { frame, updates, crash: reporting }: NetworkParts, log: FailureLog = consoleLog): NetworkActivity {
  const store = networkActivity(context.shell, log);
  const crash = reporting?.settings;

  const flags = (): Flags => {
    const info = updates?.get();
    const settings = crash?.get();
    return { updatesOn: !!info && info.off === null, crashReportsOn: !!settings && settings.available && settings.enabled };
  };
  // The flags as one value that changes only when one of them does.
  let lastFlags = flags();
  const currentFlags = () => {
    const next = flags();
    if (next.updatesOn !== lastFlags.updatesOn || next.crashReportsOn !== lastFlags.crashReportsOn) lastFlags = next;
    return lastFlags;
  };
  const subscribeFlags = (changed: () => void) => {
    const stops = [updates?.subscribe(changed), crash?.subscribe(changed)];
    return () => stops.forEach((stop) => stop?.());
  };

  const copy = () =>
    frame.platform.copyText(reportText(store.get(), currentFlags())).then(
      (copied) => (copied.ok ? void frame.toast(textFor('shell.copied')) : log(kNetworkFailed, copied.reason)),
      (reason: unknown) => log(kNetworkFailed, reason),
    );

  function Panel() {
    const shown = useSyncExternalStore(subscribeFlags, currentFlags);
    return <NetworkPanel store={store} flags={shown} onCopy={() => void copy()} />;
  }
  const side = frame.inspector;
  function Indicator() {
    const open = useSyncExternalStore(side.subscribe, () => side.current()?.id === kPanel);
    return <NetworkIndicator store={store} open={open} onToggle={() => side.toggle(kPanel)} />;
  }

  frame.inspector.register({
    id: kPanel,
    title: textFor('network.title'),
    subtitle: textFor('network.session.subtitle'),
    closeLabel: textFor('network.close'),
    content: () => <Panel />,
  });
  frame.statusBar.add({ id: kPanel, node: <Indicator /> });
  frame.registry.provideActions({ 'privacy.network-activity': () => frame.inspector.show(kPanel) });

  void store.start();
  return store;
}
