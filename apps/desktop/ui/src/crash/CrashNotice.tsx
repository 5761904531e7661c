// The bar that asks about a report of the document view or of this window. Its text
// enters the live region only after the bar is drawn, so that screen readers announce
// it rather than find it already there.
import { useEffect, useState } from 'react';
import { Icon } from '../frame/icons';
import { textFor } from '../frame/texts';
import { Button } from '../widgets';
import './crash.css';

export interface CrashNoticeProps {
  process: 'engine' | 'webview';
  onSend(): void;
  onViewReport(): void;
  onDismiss(): void;
}

export function CrashNotice({ process, onSend, onViewReport, onDismiss }: CrashNoticeProps) {
  const text = textFor(process === 'engine' ? 'crash.notice' : 'crash.notice.webview');
  const [live, setLive] = useState('');
  useEffect(() => setLive(text), [text]);
  return (
    <div className="paper-notice crash-notice" data-tone="warning">
      <Icon name="warning" />
      <div className="paper-notice-text" role="status">
        {live}
      </div>
      <div className="paper-notice-actions">
        <Button onPress={onViewReport}>{textFor('crash.viewReport')}</Button>
        <Button onPress={onDismiss}>{textFor('crash.dontSend')}</Button>
        <Button variant="primary" onPress={onSend}>
          {textFor('crash.notice.send')}
        </Button>
      </div>
    </div>
  );
}
