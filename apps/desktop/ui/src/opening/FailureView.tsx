// What the window shows when a file can't be opened: the file, what went wrong in
// words of its own, the code itself, and a way on: another file, or the details copied
// for a report.
import { useEffect, useRef } from 'react';
import type { ReaderError } from '../frame/documentSlot';
import { Icon } from '../frame/icons';
import { textFor } from '../frame/texts';
import { Button } from '../widgets';

const kOwnText = new Set(['limit-exceeded', 'missing-root', 'not-pdf', 'unsupported-security-handler']);
const kRetry = new Set(['fetch-failed', 'out-of-memory', 'wasm-trap', 'worker-crashed', 'instance-reset', 'render-backend-unavailable', 'unknown']);

// A file the desktop could not read says why in the system's error number, which its
// message ends with.
const kByErrno: Readonly<Record<number, string>> = {
  1: 'permission', // EPERM
  2: 'missing', // ENOENT
  13: 'permission', // EACCES
  20: 'missing', // ENOTDIR: a part of the path is a file
  21: 'folder', // EISDIR
  40: 'loop', // ELOOP
};

function ioProblem(message: string): string {
  const errno = /\(os error (\d+)\)\s*$/.exec(message);
  const known = errno ? kByErrno[Number(errno[1])] : undefined;
  if (known) return known;
  return message.endsWith('not a regular file') ? 'special' : 'unreadable';
}

export function failureBody(code: string, message = ''): string {
  if (code === 'io') return textFor(`failure.body.${ioProblem(message)}`);
  if (code === 'empty-file') return textFor('failure.body.empty');
  if (code === 'needs-password' || code === 'password-required') return textFor('failure.body.password');
  if (kOwnText.has(code)) return textFor(`failure.body.${code}`);
  return textFor(kRetry.has(code) ? 'failure.body.retry' : 'failure.body.general');
}

export function failureTitle(name: string): string {
  return name ? textFor('failure.title.named', { name }) : textFor('failure.title');
}

export interface FailureViewProps {
  // The file's name, when known.
  name: string;
  error: ReaderError;
  onTryAnother(): void;
  copy(text: string): void;
}

export function FailureView({ name, error, onTryAnother, copy }: FailureViewProps) {
  const root = useRef<HTMLDivElement>(null);
  // "Try another file" takes the focus whenever the failure changes.
  useEffect(() => {
    root.current?.querySelector<HTMLElement>('[data-variant="primary"]')?.focus();
  }, [error.code, name]);
  return (
    <div className="osmira-failure" role="alert" ref={root}>
      <Icon name="warning" size={22} />
      <h2 className="osmira-failure-title">{failureTitle(name)}</h2>
      <p>{failureBody(error.code, error.message)}</p>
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
