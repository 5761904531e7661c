// A key chord as the keys a user presses.
// One `kbd` each, joined by "+".
import { chordKeys, parseChord } from '../frame/chords';

export function KeyChord({ chord }: { chord: string }) {
  const parsed = parseChord(chord);
  if (!parsed) return null;
  return (
    <kbd className="paper-chord">
      {chordKeys(parsed).map((key, at) => (
        <span key={at}>
          {at > 0 && '+'}
          <kbd>{key}</kbd>
        </span>
      ))}
    </kbd>
  );
}
