// The settings section "privacy": the crash-report switch and a sample report to read.
import { useId, useState } from 'react';
import { textFor } from '../frame/texts';
import { Button, Switch } from '../widgets';
import type { Shell } from '../shell';
import { consoleLog, kCrashFailed, type FailureLog } from './question';
import { useCrashSettings, type CrashSettings, type CrashSettingsStore } from './settings';
import './crash.css';
import { invoke } from '../wire/client';

export function privacySummary(settings: CrashSettings | null): string {
  if (!settings) return '';
  return textFor(settings.enabled ? 'settings.privacy.summary.on' : 'settings.privacy.summary.off');
}

export interface PrivacySectionProps {
  store: CrashSettingsStore;
  shell: Pick<Shell, 'invoke'>;
  log?: FailureLog;
}

export function PrivacySection({ store, shell, log = consoleLog }: PrivacySectionProps) {
  const { settings, setEnabled } = useCrashSettings(store);
  const [sample, setSample] = useState<string | null>(null);
  const region = useId();
  if (!settings) return null;
  const toggle = () => {
    if (sample !== null) {
      setSample(null);
      return;
    }
    invoke(shell, 'crash_sample').then(
      (text) => (typeof text === 'string' ? setSample(text) : log(kCrashFailed, text)),
      (reason: unknown) => log(kCrashFailed, reason),
    );
  };
  return (
    <div className="paper-settings-fields">
      <Switch
        label={textFor('settings.privacy.crashReports')}
        description={textFor('settings.privacy.crashReports.help')}
        isSelected={settings.enabled}
        onChange={setEnabled}
      />
      <Button variant="ghost" onPress={toggle} aria-expanded={sample !== null} {...(sample !== null ? { 'aria-controls': region } : {})}>
        {textFor(sample === null ? 'settings.privacy.sample.show' : 'settings.privacy.sample.hide')}
      </Button>
      {sample !== null && (
        <pre id={region} className="crash-report-text" tabIndex={0} role="region" aria-label={textFor('settings.privacy.sample')}>
          {sample}
        </pre>
      )}
    </div>
  );
}
