// What the window shows when a file can't be opened: why, by the failure's code, the
// code itself, and a way on: another file, or the details copied for a report.
import { useEffect, useRef } from 'react';
import type { ReaderError } from '../frame/reader';
import { Icon } from '../frame/icons';
import { textFor } from '../frame/texts';
import { Button } from '../frame/widgets';

const kOwnText = new Set(['limit-exceeded', 'missing-root', 'not-pdf', 'unsupported-security-handler']);
const kRetry = new Set(['fetch-failed', 'out-of-memory', 'wasm-trap', 'worker-crashed', 'instance-reset', 'render-backend-unavailable', 'unknown']);

export function failureBody(code: string): string {
  if (kOwnText.has(code)) return textFor(`failure.body.${code}`);
  return textFor(kRetry.has(code) ? 'failure.body.retry' : 'failure.body.general');
}

export interface FailureViewProps {
  error: ReaderError;
  onTryAnother(): void;
  copy(text: string): void;
}

export function FailureView({ error, onTryAnother, copy }: FailureViewProps) {
  const root = useRef<HTMLDivElement>(null);
  // "Try another file" takes the focus whenever the failure changes.
  useEffect(() => {
    root.current?.querySelector<HTMLElement>('[data-variant="primary"]')?.focus();
  }, [error.code]);
  return (
    <div className="osmira-failure" role="alert" ref={root}>
      <Icon name="warning" size={22} />
      <h2 className="osmira-failure-title">{textFor('failure.title')}</h2>
      <p>{failureBody(error.code)}</p>
      <p className="osmira-failure-code">
        <code>{error.code}</code>
      </p>
      <div className="osmira-failure-actions">
        <Button variant="primary" onPress={onTryAnother}>
          {textFor('failure.tryAnother')}
        </Button>
        <Button onPress={() => copy(`${error.code}: ${error.message}`)}>{textFor('failure.copy')}</Button>
      </div>
    </div>
  );
}
