import type { AppContext } from '../context';
import type { Frame } from '../frame/frame';
import { StatusButton } from '../frame/statusbar';
import { textFor } from '../frame/texts';
import type { DocumentViewer } from '../viewer/viewer';

// "Repaired on open" in the status bar while the shown document was repaired as it
// opened; once one of its pages could not be drawn, the item says so too.
export function showRepaired(frame: Frame, engine: AppContext['engine'], viewer: DocumentViewer): void {
  let remove: (() => void) | null = null;
  let shown: { doc: number; undrawn: boolean } | null = null;
  let undrawn: number | null = null;
  const draw = () => {
    const state = frame.reader.getState();
    const doc = state.phase === 'open' && engine.current?.repaired === true ? engine.current.doc : null;
    const next = doc === null ? null : { doc, undrawn: undrawn === doc };
    if (next?.doc === shown?.doc && next?.undrawn === shown?.undrawn) return;
    remove?.();
    remove = null;
    shown = next;
    if (!next) return;
    const [label, toast] = next.undrawn ? ['reader.repaired.undrawn', 'reader.repaired.undrawn.toast'] : ['reader.repaired', 'reader.repaired.toast'];
    remove = frame.statusBar.add({
      id: 'repaired',
      node: (
        <span className="osmira-repaired">
          <span>{textFor(label)}</span>
          <StatusButton icon="info" onPress={() => void frame.toast(textFor(toast))}>
            {textFor('reader.repaired.details')}
          </StatusButton>
        </span>
      ),
    });
  };
  viewer.element.style.setProperty('--osmira-page-failed', JSON.stringify(textFor('viewer.pageFailed')));
  viewer.on('pagefailed', () => {
    undrawn = engine.current?.doc ?? null;
    draw();
  });
  frame.reader.subscribe(draw);
}
