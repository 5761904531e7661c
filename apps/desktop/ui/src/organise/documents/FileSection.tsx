// What a dialog shows of a file it brings pages from: its name and size, its password
// field, or why it can't be read; and a way to choose another.
import { useEffect, useRef, useState } from 'react';
import { shortSize } from '../../attachments/model';
import { Button, Switch, TextField } from '../../widgets';
import type { Shown } from './controller';
import { docText } from './texts';

export function FileSection({ shown, choose, unlock }: { shown: Shown | null; choose?: () => void; unlock(password: string): void }) {
  const [password, setPassword] = useState('');
  const [show, setShow] = useState(false);
  const field = useRef<HTMLDivElement>(null);
  const wrong = shown?.status === 'password' && shown.wrong;
  // Focused as well as selected, so that the next try is typed over the wrong one.
  useEffect(() => {
    const input = wrong ? field.current?.querySelector('input') : null;
    input?.focus();
    input?.select();
  }, [wrong, shown]);
  if (!shown) {
    return choose ? <Button onPress={choose}>{docText('file.choose')}</Button> : null;
  }
  const facts =
    shown.status === 'ready'
      ? shown.pages.length === 1
        ? docText('file.pages.one', { size: shortSize(shown.size) })
        : docText('file.pages', { count: shown.pages.length, size: shortSize(shown.size) })
      : shown.status === 'password'
        ? shortSize(shown.size)
        : '';
  return (
    <div className="osmira-documents-file">
      <p className="osmira-documents-file-name">{shown.name}</p>
      {facts && <p className="osmira-documents-file-facts">{facts}</p>}
      {shown.status === 'unreadable' && (
        <p role="alert">
          {docText('file.unreadable')} {shown.error}
        </p>
      )}
      {shown.status === 'password' && (
        <div ref={field} className="osmira-documents-password">
          <TextField
            label={docText('file.protected')}
            type={show ? 'text' : 'password'}
            value={password}
            onChange={setPassword}
            autoFocus
            {...(wrong ? { error: docText('file.wrong') } : {})}
          />
          <Switch label={docText('file.showPassword')} isSelected={show} onChange={setShow} />
          <Button onPress={() => unlock(password)}>{docText('file.open')}</Button>
        </div>
      )}
      {choose && <Button onPress={choose}>{docText('file.another')}</Button>}
    </div>
  );
}
