// A notice in a tone, announced as an alert when it warns.
import type { ReactNode } from 'react';
import { Icon } from '../frame/icons';

export type Tone = 'info' | 'warning' | 'danger' | 'success';

export interface NoticeProps {
  tone?: Tone;
  children: ReactNode;
  actions?: ReactNode;
}

export function Notice({ tone = 'info', children, actions }: NoticeProps) {
  return (
    <div className="paper-notice" data-tone={tone} role={tone === 'danger' || tone === 'warning' ? 'alert' : 'status'}>
      <Icon name={tone === 'info' || tone === 'success' ? 'info' : 'warning'} />
      <div className="paper-notice-text">{children}</div>
      {actions && <div className="paper-notice-actions">{actions}</div>}
    </div>
  );
}
