// The settings page "About": the version and channel, and the licences.
import { useState } from 'react';
import type { Shell } from '../shell';
import { Button } from '../widgets';
import { consoleLog, type FailureLog } from '../crash/question';
import { channelName, useUpdates, type UpdateInfo, type Updates } from './updates';
import { aboutText } from './texts';
import { invoke } from '../wire/client';

export const kLicencesFailed = 'the licences failed';

export function aboutSummary(info: UpdateInfo | null): string {
  return info ? aboutText('version', { version: info.current }) : aboutText('title');
}

export interface AboutSectionProps {
  store: Updates;
  shell: Pick<Shell, 'invoke'>;
  log?: FailureLog;
}

export function AboutSection({ store, shell, log = consoleLog }: AboutSectionProps) {
  const info = useUpdates(store);
  const [noLicences, setNoLicences] = useState(false);
  const open = () =>
    invoke(shell, 'open_licences').then(
      (opened) => opened === false && setNoLicences(true),
      (reason: unknown) => log(kLicencesFailed, reason),
    );
  const licence = aboutText('licence');
  return (
    <div className="paper-settings-fields">
      {info && (
        <p className="about-version">
          {aboutText('version', { version: info.current })} · {aboutText('channel', { channel: channelName(info.channel) })}
        </p>
      )}
      {licence && <p>{licence}</p>}
      <div>
        <Button onPress={() => void open()}>{aboutText('licences')}</Button>
      </div>
      {noLicences && <p className="paper-field-help">{aboutText('noLicences')}</p>}
    </div>
  );
}
