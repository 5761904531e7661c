// The insert and replace dialog: the file with its password, the pages to bring (typed
// or toggled on the file's thumbnails), where they land, and what they carry along.
import { useEffect, useRef, useState, useSyncExternalStore } from 'react';
import { Button, RadioGroup, Switch, TextField } from '../../widgets';
import { compactPages } from '../pageList';
import { FormDialog } from '../FormDialog';
import type { OrganiseController } from '../controller';
import type { OrganisePages } from '../pages';
import { buttonText, chosenPages, landing, landingLine, openingPlace, type FromFileMode, type Place } from './choice';
import type { DocumentsController } from './controller';
import { FileSection } from './FileSection';
import { docText } from './texts';
import './documents.css';

const allPages = (count: number) => (count === 1 ? '1' : `1–${count}`);

// Each thumbnail keeps its page's shape before it is drawn, so that nothing moves as they come.
function PageThumb({ documents, page, size, chosen, toggle }: { documents: DocumentsController; page: number; size: { width: number; height: number }; chosen: boolean; toggle(): void }) {
  const canvas = useRef<HTMLCanvasElement>(null);
  useEffect(() => {
    const drawn = new AbortController();
    if (canvas.current) documents.draw(page, canvas.current, drawn.signal).catch(() => {});
    return () => drawn.abort();
  }, [documents, page]);
  return (
    <button
      type="button"
      className="osmira-documents-thumb"
      style={{ aspectRatio: size.width > 0 && size.height > 0 ? `${size.width} / ${size.height}` : undefined }}
      aria-pressed={chosen}
      aria-label={docText('pages.page', { page: page + 1 })}
      onClick={toggle}
    >
      <canvas ref={canvas} />
    </button>
  );
}

function FromFileForm({ documents, controller, pages, mode }: { documents: DocumentsController; controller: OrganiseController; pages: OrganisePages; mode: FromFileMode }) {
  const { source } = useSyncExternalStore(documents.subscribe, documents.get);
  const list = useSyncExternalStore(pages.subscribe, pages.get);
  const selected = controller.selectedPositions();
  const shown = source?.shown ?? null;
  const total = shown?.status === 'ready' ? shown.pages.length : 0;
  const [range, setRange] = useState('');
  const [filledFor, setFilledFor] = useState<number | null>(null);
  const [place, setPlace] = useState<Place>(() => openingPlace(mode, selected.length));
  const [pageText, setPageText] = useState(() => (selected.length > 0 ? (list[selected[selected.length - 1]!]?.label ?? '') : ''));
  const [comments, setComments] = useState(true);
  const [linkFields, setLinkFields] = useState(false);
  // Filled with all the file's pages when a file first becomes ready: the same file
  // becoming ready again (its source redrawn) keeps the pages the user typed.
  const readyDoc = shown?.status === 'ready' ? source!.doc.doc : null;
  if (readyDoc !== null && readyDoc !== filledFor) {
    setFilledFor(readyDoc);
    setRange(allPages(total));
  }
  const chosen = chosenPages(range, total);
  const landed = landing(place, pageText, list, selected);
  const runnable = shown?.status === 'ready' && chosen.length > 0 && landed.ok && (place !== 'replace' || selected.length > 0);
  const number = (index: number) => String(index + 1);
  const toggle = (index: number) => {
    const next = chosen.includes(index) ? chosen.filter((page) => page !== index) : [...chosen, index];
    setRange(compactPages(next, number));
  };
  const places: Place[] = ['after', 'before', 'start', 'end', ...(selected.length > 0 ? (['replace'] as const) : [])];
  return (
    <FormDialog
      title={docText(`title.${mode}`)}
      run={buttonText(place, chosen.length, selected.length)}
      runnable={runnable}
      onRun={() => {
        if (!runnable) return;
        const targets = selected.flatMap((position) => (list[position] ? [list[position].id] : []));
        void documents.applyFromFile({ place, landing: landed, pages: chosen, targets, comments, linkFields });
      }}
      onClose={() => documents.close()}
    >
      <FileSection shown={shown} choose={() => void documents.chooseSource()} unlock={(password) => void documents.sourcePassword(password)} />
      {shown?.status === 'ready' && (
        <>
          <TextField label={docText('pages')} value={range} onChange={setRange} description={docText('pages.hint', { selected: chosen.length, total })} />
          <Button onPress={() => setRange(allPages(total))}>{docText('pages.all')}</Button>
          <div className="osmira-documents-thumbs" role="group" aria-label={docText('pages.grid')}>
            {shown.pages.map((size, index) => (
              <PageThumb key={index} documents={documents} page={index} size={size} chosen={chosen.includes(index)} toggle={() => toggle(index)} />
            ))}
          </div>
        </>
      )}
      <RadioGroup<Place> label={docText('place')} value={place} choices={places.map((value) => ({ value, label: docText(`place.${value}`) }))} onChange={setPlace} />
      {(place === 'after' || place === 'before') && (
        <TextField label={docText('place.page')} value={pageText} onChange={setPageText} {...(landed.error ? { error: landed.error } : {})} />
      )}
      <Switch label={docText('comments')} isSelected={comments} onChange={setComments} />
      <Switch label={docText('linkFields')} isSelected={linkFields} onChange={setLinkFields} />
      {runnable && <p className="osmira-documents-landing">{landingLine(landed.at, chosen.length)}</p>}
    </FormDialog>
  );
}

export function FromFileDialog({ documents, controller, pages }: { documents: DocumentsController; controller: OrganiseController; pages: OrganisePages }) {
  const { dialog } = useSyncExternalStore(documents.subscribe, documents.get);
  if (dialog !== 'from-file' && dialog !== 'replace') return null;
  return <FromFileForm key={dialog} documents={documents} controller={controller} pages={pages} mode={dialog} />;
}
