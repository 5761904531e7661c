// The find bar: the query, which settles for 150 ms before it searches, the count, the
// steps, the options, the note of what was searched, and a live region that repeats the
// count at most once a second.
import { useCallback, useEffect, useId, useRef, useState, useSyncExternalStore, type KeyboardEvent } from 'react';
import { IconButton, ToggleButton } from '../widgets';
import { textFor } from '../frame/texts';
import type { FindController, FindState } from '../viewer/findController';

export const kFindSettleMs = 150;
export const kAnnounceEveryMs = 1000;

export function findCount(state: FindState): string {
  if (state.query.trim() === '') return '';
  if (state.total === 0) return state.done ? textFor('find.none') : textFor('find.pending');
  if (!state.done) return textFor('find.more', { total: state.total });
  return textFor('find.count', { current: (state.current ?? 0) + 1, total: state.total });
}

export function findNote(state: FindState): string {
  if (state.query.trim() === '') return '';
  const searched = state.done
    ? textFor('find.searched', { pages: state.pageCount })
    : textFor('find.searching', { searched: state.searched, pages: state.pageCount });
  const without = state.pagesWithoutText;
  if (without === 0) return searched;
  return `${searched} · ${without === 1 ? textFor('find.noText.one') : textFor('find.noText', { pages: without })}`;
}

// The count for the live region: a change waits until a second after the last one told.
function useAnnounced(text: string): string {
  const [told, setTold] = useState(text);
  const last = useRef(-Infinity);
  useEffect(() => {
    if (text === told) return;
    const wait = last.current + kAnnounceEveryMs - performance.now();
    const tell = () => {
      last.current = performance.now();
      setTold(text);
    };
    if (wait <= 0) return tell();
    const timer = setTimeout(tell, wait);
    return () => clearTimeout(timer);
  }, [text, told]);
  return told;
}

// A search changes its state after every batch of pages, hundreds of times over a long
// document: only the texts that show it follow each change, not the bar's controls.
function useFindState(find: FindController): FindState {
  return useSyncExternalStore(
    useCallback((changed: () => void) => find.subscribe(changed), [find]),
    () => find.getState(),
  );
}

function FindCount({ find, id }: { find: FindController; id: string }) {
  return (
    <span className="paper-find-count" id={id} aria-hidden="true">
      {findCount(useFindState(find))}
    </span>
  );
}

function FindNote({ find }: { find: FindController }) {
  const state = useFindState(find);
  const none = state.done && state.total === 0 && state.query.trim() !== '';
  return (
    <span className="paper-find-note" {...(none ? { 'data-none': '' } : {})}>
      {findNote(state)}
    </span>
  );
}

function FindAnnouncement({ find }: { find: FindController }) {
  const announced = useAnnounced(findCount(useFindState(find)));
  return (
    <span className="paper-visually-hidden" aria-live="polite">
      {announced}
    </span>
  );
}

export interface FindBarProps {
  find: FindController;
  // Each rise asks for the field's focus again.
  focusRequest: number;
  onClose(): void;
  onNext(): void;
  onPrevious(): void;
  // Where the focus goes on closing when what had it before has gone.
  returnFocus?: () => HTMLElement | null;
}

export function FindBar({ find, focusRequest, onClose, onNext, onPrevious, returnFocus }: FindBarProps) {
  const noMatches = useSyncExternalStore(
    useCallback((changed: () => void) => find.subscribe(changed), [find]),
    () => find.getState().total === 0,
  );
  const [text, setText] = useState(() => find.getState().query);
  const [matchCase, setMatchCase] = useState(() => find.getState().options.matchCase ?? false);
  const [wholeWords, setWholeWords] = useState(() => find.getState().options.wholeWords ?? false);
  const field = useRef<HTMLInputElement>(null);
  const countId = useId();
  const options = { matchCase, wholeWords };

  useEffect(() => {
    const timer = setTimeout(() => {
      if (text !== find.getState().query) find.find(text, options);
    }, kFindSettleMs);
    return () => clearTimeout(timer);
    // The options search at once when they change; only the text settles.
  }, [text, find]);

  // The focus goes back where it was when the bar closes, or to the pages when that is
  // gone (a page that scrolled away) or was nothing.
  const fallback = useRef(returnFocus);
  fallback.current = returnFocus;
  useEffect(() => {
    const doc = field.current?.ownerDocument;
    const before = doc?.activeElement as HTMLElement | null;
    return () => {
      const kept = before && before.isConnected && before !== field.current && before !== doc?.body;
      (kept ? before : fallback.current?.())?.focus({ preventScroll: true });
    };
  }, []);

  // Enter steps to the next match, Shift+Enter to the previous one; a query typed
  // since the last search is searched at once instead of after the pause.
  const onFieldKey = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key !== 'Enter' || event.nativeEvent.isComposing || event.altKey || event.ctrlKey || event.metaKey) return;
    event.preventDefault();
    if (text !== find.getState().query) find.find(text, options);
    else if (event.shiftKey) onPrevious();
    else onNext();
  };

  useEffect(() => {
    field.current?.focus();
    field.current?.select();
  }, [focusRequest]);

  const toggle = (change: { matchCase?: boolean; wholeWords?: boolean }) => {
    if (change.matchCase !== undefined) setMatchCase(change.matchCase);
    if (change.wholeWords !== undefined) setWholeWords(change.wholeWords);
    find.find(text, { ...options, ...change });
  };

  return (
    <div
      role="search"
      className="paper-find-bar"
      aria-label={textFor('find.label')}
      data-shortcut-scope="find-field"
      onKeyDown={(event) => {
        if (event.key !== 'Escape') return;
        event.preventDefault();
        event.stopPropagation();
        onClose();
      }}
    >
      <input
        ref={field}
        className="paper-input paper-find-field"
        type="search"
        aria-label={textFor('find.label')}
        aria-describedby={countId}
        spellCheck={false}
        autoComplete="off"
        autoCorrect="off"
        autoCapitalize="off"
        value={text}
        onChange={(event) => setText(event.target.value)}
        onKeyDown={onFieldKey}
      />
      <FindCount find={find} id={countId} />
      <IconButton icon="chevron-up" label={textFor('find.previous')} isDisabled={noMatches} onPress={onPrevious} />
      <IconButton icon="chevron-down" label={textFor('find.next')} isDisabled={noMatches} onPress={onNext} />
      <ToggleButton isSelected={matchCase} onChange={(on) => toggle({ matchCase: on })}>
        {textFor('find.matchCase')}
      </ToggleButton>
      <ToggleButton isSelected={wholeWords} onChange={(on) => toggle({ wholeWords: on })}>
        {textFor('find.wholeWords')}
      </ToggleButton>
      <FindNote find={find} />
      <IconButton icon="close" label={textFor('find.close')} onPress={onClose} />
      <FindAnnouncement find={find} />
    </div>
  );
}
