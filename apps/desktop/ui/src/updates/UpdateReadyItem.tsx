// "Update ready" in the status bar, while an update waits: its arrival is announced,
// and its popover offers the restart that installs it.
import { textFor } from '../frame/texts';
import { StatusPopover } from '../frame/statusbar';
import { Button, IconButton } from '../widgets';
import { channelName, useUpdates, type Updates } from './updates';
import { updateText } from './texts';

export function UpdateReadyItem({ store }: { store: Updates }) {
  const info = useUpdates(store);
  if (!info || info.state.state !== 'ready') return null;
  const ready = updateText('ready', { version: info.state.version });
  const version = info.state.version;
  return (
    <>
      <span className="paper-visually-hidden" aria-live="polite">
        {ready}
      </span>
      <StatusPopover icon="download" text={updateText('readyItem')} label={ready}>
        {(close) => (
          <div className="updates-popover">
            <div className="updates-popover-head">
              <h3 className="updates-card-title">{ready}</h3>
              <IconButton icon="close" label={updateText('closeDetails')} onPress={close} />
            </div>
            <p>{updateText('readyChannel', { channel: channelName(info.channel), current: info.current })}</p>
            <p className="paper-field-help">{updateText('readyHelp')}</p>
            <Button variant="link" onPress={() => void store.openLink('whats-new')}>
              {updateText('whatsNew', { version })}
            </Button>
            <div className="updates-popover-actions">
              <Button onPress={close}>{updateText('later')}</Button>
              <Button variant="primary" onPress={() => void store.restart()}>
                {textFor('command.app.restart-to-update')}
              </Button>
            </div>
          </div>
        )}
      </StatusPopover>
    </>
  );
}
