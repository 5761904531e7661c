// The page-number field of the reader's bar: it shows the current page's label, takes
// a label or a number, and says so when no page has it, again on every try.
import { useEffect, useRef, useState, useSyncExternalStore, type CSSProperties } from 'react';
import { Input } from '../widgets/aria';
import { textFor } from '../frame/texts';
import { pageFromText, type PageLabels } from './pageLabels';

// The field grows with its text up to this many characters; a label can be far longer.
export const kPageInputChars = 12;

export interface PageSource {
  getState(): { currentPage: number; pageCount: number };
  subscribe(changed: () => void): () => void;
}

export interface PageNumberFieldProps {
  viewer: PageSource;
  labels: PageLabels | null;
  // Goes to the page at the index (the command `nav.go-to-page`).
  go(index: number): void;
}

const chars = (text: string) => ({ '--page-input-chars': Math.min(text.length, kPageInputChars) }) as CSSProperties;
const localeLower = (text: string) => text.toLocaleLowerCase();

export function PageNumberField({ viewer, labels, go }: PageNumberFieldProps) {
  const subscribe = (changed: () => void) => viewer.subscribe(changed);
  const page = useSyncExternalStore(subscribe, () => viewer.getState().currentPage);
  const total = useSyncExternalStore(subscribe, () => viewer.getState().pageCount);
  const [entry, setEntryState] = useState<string | null>(null);
  // Enter may come before the render of the last key typed.
  const typedRef = useRef<string | null>(null);
  const setEntry = (value: string | null) => {
    typedRef.current = value;
    setEntryState(value);
  };
  const [problem, setProblem] = useState<{ text: string; attempt: number } | null>(null);
  const input = useRef<HTMLInputElement>(null);
  const keepSelection = useRef(false);
  const statusId = 'paper-page-input-status';

  useEffect(() => setProblem(null), [page]);

  const label = labels ? labels.labelOf(page) : String(page + 1);
  const shown = entry ?? label;
  const commit = () => {
    const typed = (typedRef.current ?? '').trim();
    setEntry(null);
    if (typed === '') return setProblem(null);
    const found = pageFromText(typed, total, labels, localeLower);
    if (found !== null) {
      setProblem(null);
      go(found);
      return;
    }
    setProblem((before) => ({ text: textFor('page.missing', { value: typed, total }), attempt: (before?.attempt ?? 0) + 1 }));
    requestAnimationFrame(() => input.current?.select());
  };

  return (
    <div className="paper-page-input">
      <Input
        ref={input}
        className="paper-input paper-page-input-field"
        aria-label={textFor('page.label')}
        inputMode={labels ? 'text' : 'numeric'}
        style={chars(shown)}
        value={shown}
        {...(problem ? { 'aria-invalid': true, 'aria-describedby': statusId } : {})}
        onChange={(event) => {
          setEntry(event.target.value);
          setProblem(null);
        }}
        onFocus={(event) => event.target.select()}
        onPointerDown={(event) => {
          keepSelection.current = event.currentTarget.ownerDocument.activeElement !== event.currentTarget;
        }}
        onMouseUp={(event) => {
          if (keepSelection.current) event.preventDefault();
          keepSelection.current = false;
        }}
        onBlur={() => {
          setEntry(null);
          setProblem(null);
        }}
        onKeyDown={(event) => {
          if (event.key === 'Enter' && !event.nativeEvent.isComposing) {
            event.preventDefault();
            commit();
          } else if (event.key === 'Escape' && typedRef.current !== null) {
            event.preventDefault();
            event.stopPropagation();
            setEntry(null);
          }
        }}
      />
      <span className="paper-page-input-total">
        {labels && label !== String(page + 1) ? textFor('page.totalLabelled', { page: page + 1, total }) : textFor('page.total', { total })}
      </span>
      <span className="paper-visually-hidden" role="status" id={statusId}>
        {problem && <span key={problem.attempt}>{problem.text}</span>}
      </span>
    </div>
  );
}

// In the field's place while the document waits for its password.
export function LockedPageNumberField() {
  return (
    <div className="paper-page-input">
      <input
        className="paper-input paper-page-input-field"
        aria-label={textFor('page.label')}
        aria-disabled="true"
        readOnly
        value=""
        style={chars('')}
      />
      <span className="paper-page-input-total">{textFor('page.locked')}</span>
    </div>
  );
}
