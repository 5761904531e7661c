// The bar after a restored session: how many tabs came back, and how many files were
// not found. Its text enters the live region only after the bar is drawn, so that
// screen readers announce it.
import { useEffect, useState } from 'react';
import { Icon } from '../frame/icons';
import { textFor } from '../frame/texts';
import { Button, IconButton } from '../widgets';

export interface RestoreNoticeProps {
  tabs: number;
  missing: number;
  onShowMissing?: () => void;
  onDismiss(): void;
}

export function restoreText(tabs: number, missing: number): string {
  const parts = [textFor('restore.title'), textFor(tabs === 1 ? 'restore.tabs.one' : 'restore.tabs.other', { count: tabs })];
  if (missing > 0) parts.push(textFor(missing === 1 ? 'restore.missing.one' : 'restore.missing.other', { count: missing }));
  return parts.join(' ');
}

export function RestoreNotice({ tabs, missing, onShowMissing, onDismiss }: RestoreNoticeProps) {
  const [live, setLive] = useState<[string, string] | null>(null);
  useEffect(() => {
    const rest = restoreText(tabs, missing).slice(textFor('restore.title').length);
    setLive([textFor('restore.title'), rest]);
  }, [tabs, missing]);
  return (
    <div className="paper-notice osmira-restore-notice" data-tone={missing > 0 ? 'warning' : 'info'}>
      <Icon name={missing > 0 ? 'warning' : 'check'} />
      <div className="paper-notice-text" role="status">
        {live && (
          <>
            <strong>{live[0]}</strong>
            {live[1]}
          </>
        )}
      </div>
      <div className="paper-notice-actions">
        {onShowMissing && (
          <Button variant="ghost" onPress={onShowMissing}>
            {textFor(missing === 1 ? 'restore.showMissing.one' : 'restore.showMissing.other')}
          </Button>
        )}
        <IconButton icon="close" label={textFor('restore.dismiss')} onPress={onDismiss} />
      </div>
    </div>
  );
}
