// The settings page "Updates": the status card, the automatic switch, the channel, the
// manual check and what a check sends.
import { Notice, ProgressBar, RadioGroup, Switch, Button } from '../widgets';
import { textFor } from '../frame/texts';
import { channelName, isBusy, lastCheckedText, useUpdates, type Channel, type UpdateInfo, type Updates } from './updates';
import { updateText } from './texts';
import './updates.css';

export function StatusCard({ info, onRestart }: { info: UpdateInfo; onRestart(): void }) {
  const { state } = info;
  switch (state.state) {
    case 'ready':
      return (
        <div className="updates-card">
          <h4 className="updates-card-title">{updateText('ready', { version: state.version })}</h4>
          <p className="paper-field-help">{updateText('readyHelp')}</p>
          <Button variant="primary" onPress={onRestart}>
            {textFor('command.app.restart-to-update')}
          </Button>
        </div>
      );
    case 'downloading': {
      const title = updateText('downloading', { version: state.version });
      return (
        <div className="updates-card">
          <h4 className="updates-card-title">{title}</h4>
          <ProgressBar label={title} {...(state.percent !== null ? { value: state.percent / 100 } : {})} />
          <p className="paper-field-help">{updateText('downloadingHelp', { current: info.current })}</p>
        </div>
      );
    }
    case 'checking':
      return (
        <div className="updates-card">
          <ProgressBar label={updateText('checking')} />
        </div>
      );
    default: {
      const title =
        info.off !== null
          ? updateText('off')
          : updateText(info.lastChecked === null ? 'current' : 'upToDate', { version: info.current });
      return (
        <div className="updates-card">
          {state.state === 'failed' && <Notice tone="danger">{updateText('failed')}</Notice>}
          <h4 className="updates-card-title">{title}</h4>
          {info.off === 'user' && <p className="paper-field-help">{updateText('offHelp', { current: info.current })}</p>}
        </div>
      );
    }
  }
}

function Sends({ store }: { store: Updates }) {
  return (
    <section className="updates-sends" aria-labelledby="updates-sends-label">
      <h4 className="updates-card-title" id="updates-sends-label">
        {updateText('sends')}
      </h4>
      <p className="paper-field-help">
        {updateText('sendsHelp')}{' '}
        <Button variant="link" onPress={() => void store.openLink('privacy')}>
          {updateText('privacy')}
        </Button>
      </p>
      <Button onPress={() => void store.resetId()}>{updateText('resetId')}</Button>
    </section>
  );
}

function ChannelField({ info, store }: { info: UpdateInfo; store: Updates }) {
  if (info.nightly) {
    return (
      <div className="paper-field">
        <span className="paper-field-label">{updateText('channel')}</span>
        <span>{updateText('channel.nightly')}</span>
        <p className="paper-field-help">{updateText('channel.nightlyHelp')}</p>
      </div>
    );
  }
  return (
    <RadioGroup<Channel>
      label={updateText('channel')}
      value={info.channel}
      orientation="horizontal"
      isDisabled={info.managed}
      description={updateText('nightlyNote')}
      choices={[
        { value: 'beta', label: updateText('channel.beta') },
        {
          value: 'stable',
          label: updateText(info.stableAvailable ? 'channel.stable' : 'channel.stableNotYet'),
          isDisabled: !info.stableAvailable,
        },
      ]}
      onChange={(channel) => void store.setChannel(channel)}
    />
  );
}

export function UpdatesSection({ store }: { store: Updates }) {
  const info = useUpdates(store);
  if (!info) return null;
  if (info.off === 'package-manager') {
    return (
      <div className="paper-settings-fields">
        <h4 className="updates-card-title">{updateText('packageManager')}</h4>
        <p className="paper-field-help">{updateText('packageManagerHelp')}</p>
        <Sends store={store} />
      </div>
    );
  }
  return (
    <div className="paper-settings-fields">
      {info.managed && (
        <div className="updates-managed">
          <span className="paper-badge" data-tone="neutral">
            {updateText('managed')}
          </span>
          <p className="paper-field-help">
            {info.off === 'policy' ? updateText('managedOff') : updateText('managedChannel', { channel: channelName(info.channel) })}
          </p>
        </div>
      )}
      <StatusCard info={info} onRestart={() => void store.restart()} />
      <Switch
        label={updateText('automatic')}
        description={updateText('automatic.help')}
        isSelected={info.enabled && !info.managed}
        isDisabled={info.managed}
        onChange={(enabled) => void store.setEnabled(enabled)}
      />
      <ChannelField info={info} store={store} />
      <div className="updates-last-checked">
        <span>{lastCheckedText(info.lastChecked)}</span>
        <Button isDisabled={isBusy(info) || !info.canCheck} onPress={() => void store.checkNow()}>
          {updateText('checkNow')}
        </Button>
      </div>
      <Sends store={store} />
    </div>
  );
}
