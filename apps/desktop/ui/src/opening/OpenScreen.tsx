// The reader's empty state: the open screen with its PDF check, and the overlay shown
// while the desktop program reports a drag over the window.
import { useEffect, useRef, useState, type ReactNode } from 'react';
import type { DocumentReader } from '../frame/documentSlot';
import type { FileHandle } from '../frame/platform';
import { Icon } from '../frame/icons';
import { textFor } from '../frame/texts';
import { Button, KeyChord } from '../widgets';
import { looksLikePdf } from './opening';

export interface OpenScreenProps {
  reader: Pick<DocumentReader, 'getState' | 'open'>;
  // The platform's "open files", with one file.
  pick(): Promise<FileHandle[]>;
  // The platform's reading of files out of pasted data.
  fromTransfer(data: DataTransfer | null): Promise<FileHandle[]>;
  scope?: Window;
  children?: ReactNode;
  focusHeading?: boolean;
}

export function OpenScreen({ reader, pick, fromTransfer, scope = window, children, focusHeading = false }: OpenScreenProps) {
  const [problem, setProblem] = useState<string | null>(null);
  const attempts = useRef(0);
  const heading = useRef<HTMLHeadingElement>(null);

  const attempt = async (files: Promise<FileHandle[]>) => {
    let handles: FileHandle[];
    try {
      handles = await files;
    } catch {
      setProblem(textFor('open.unreadable'));
      return;
    }
    const handle = handles[0];
    if (!handle) return;
    const mine = ++attempts.current;
    let outcome: 'pdf' | 'other' | 'unreadable';
    try {
      outcome = (await looksLikePdf(handle)) ? 'pdf' : 'other';
    } catch {
      outcome = 'unreadable';
    }
    // Only the latest attempt counts, and only while nothing is open.
    if (mine !== attempts.current || reader.getState().phase !== 'empty') return;
    setProblem(outcome === 'pdf' ? null : textFor(outcome === 'other' ? 'open.notPdf' : 'open.unreadable'));
    if (outcome === 'pdf') void reader.open(handle);
  };
  const latest = useRef(attempt);
  latest.current = attempt;

  useEffect(() => {
    if (focusHeading) heading.current?.focus();
  }, [focusHeading]);

  useEffect(() => {
    const onPaste = (event: ClipboardEvent) => {
      const data = event.clipboardData;
      if (!data || !Array.from(data.types ?? []).includes('Files')) return;
      event.preventDefault();
      void latest.current(fromTransfer(data));
    };
    scope.addEventListener('paste', onPaste);
    return () => scope.removeEventListener('paste', onPaste);
  }, [scope, fromTransfer]);

  return (
    <section className="paper-open" aria-labelledby="paper-open-heading">
      <h1 id="paper-open-heading" className="paper-open-heading" tabIndex={-1} ref={heading}>
        {textFor('open.heading')}
      </h1>
      <div className="paper-open-zone">
        <Icon name="file" size={22} />
        <p className="paper-open-drop">{textFor('open.drop')}</p>
        <p className="paper-open-hint">
          {textFor('open.paste')} <KeyChord chord="Mod+V" />
        </p>
        <Button variant="primary" onPress={() => void attempt(pick())}>
          {textFor('open.choose')}
        </Button>
        {problem && (
          <p role="alert" className="paper-open-problem">
            <Icon name="warning" size={16} />
            {problem}
          </p>
        )}
      </div>
      {children}
    </section>
  );
}

export function DropOverlay({ children }: { children: ReactNode }) {
  return (
    <div className="paper-open-overlay" aria-hidden="true">
      {children}
    </div>
  );
}
