// The split and extract dialog: parts by a count of pages or by ranges, their file names
// and a preview of them; the question about files already in the folder; and the progress
// while they are written, during which the dialog stays.
import { useState, useSyncExternalStore } from 'react';
import { Modal } from '../../frame/dialogs';
import { Button, Notice, ProgressBar, RadioGroup, TextField } from '../../widgets';
import { FormDialog } from '../FormDialog';
import type { OrganiseController } from '../controller';
import { compactPages } from '../pageList';
import type { OrganisePages } from '../pages';
import type { DocumentsController } from './controller';
import { partNames, partsByCount, partsByRanges, splitButton, stemOf, type Naming, type SplitBy } from './split';
import { docText } from './texts';

function ExistsQuestion({ documents, count }: { documents: DocumentsController; count: number }) {
  const cancel = () => documents.answer('cancel');
  return (
    <Modal
      isOpen
      role="alertdialog"
      isRequired
      onEscape={cancel}
      onOpenChange={(open) => !open && cancel()}
      title={count === 1 ? docText('exists.one') : docText('exists', { count })}
      description={docText('exists.body')}
      actions={
        <>
          <Button onPress={cancel}>{docText('cancel')}</Button>
          <Button onPress={() => documents.answer('replace')}>{docText('exists.replace')}</Button>
          <Button variant="primary" autoFocus onPress={() => documents.answer('keep')}>
            {docText('exists.keep')}
          </Button>
        </>
      }
    />
  );
}

function SplitForm({ documents, controller, pages, name, mode }: { documents: DocumentsController; controller: OrganiseController; pages: OrganisePages; name: string; mode: 'split' | 'extract' }) {
  const { signed, progress, exists } = useSyncExternalStore(documents.subscribe, documents.get);
  const list = useSyncExternalStore(pages.subscribe, pages.get);
  const labelOf = (position: number) => list[position]?.label || String(position + 1);
  const [by, setBy] = useState<SplitBy>(mode === 'split' ? 'count' : 'ranges');
  const [count, setCount] = useState('1');
  const [ranges, setRanges] = useState(() => compactPages(controller.selectedPositions(), labelOf));
  const [naming, setNaming] = useState<Naming>(by === 'count' ? 'number' : 'range');
  const choose = (next: SplitBy) => {
    setBy(next);
    setNaming(next === 'count' ? 'number' : 'range');
  };
  const made = by === 'count' ? partsByCount(count, list.length) : partsByRanges(ranges, list);
  const stem = stemOf(name);
  const names = made.ok ? partNames(made.parts, naming, stem, labelOf) : [];
  const writing = progress !== null;
  const runnable = made.ok && made.parts.length > 0 && !writing;
  const error = made.ok ? undefined : made.error;
  return (
    <FormDialog
      title={docText(`title.${mode}`)}
      run={splitButton(made.ok ? made.parts.length : 0)}
      runnable={runnable}
      onRun={() => {
        if (runnable) void documents.split(made.parts.map((part, at) => ({ name: names[at]!, pages: part.pages })));
      }}
      onClose={() => documents.close()}
      size="wide"
    >
      {signed && (
        <Notice tone="warning">
          <strong>{docText('split.signed.title')}</strong> {docText('split.signed')}
        </Notice>
      )}
      <RadioGroup<SplitBy | 'bookmarks'>
        label={docText('split.by')}
        value={by}
        isDisabled={writing}
        choices={[
          { value: 'count', label: docText('split.by.count') },
          { value: 'ranges', label: docText('split.by.ranges') },
          { value: 'bookmarks', label: docText('split.by.bookmarks'), isDisabled: true },
        ]}
        onChange={(next: SplitBy | 'bookmarks') => next !== 'bookmarks' && choose(next)}
      />
      {by === 'count' ? (
        <TextField label={docText('split.count')} value={count} onChange={setCount} {...(error ? { error } : {})} />
      ) : (
        <TextField label={docText('split.ranges')} value={ranges} onChange={setRanges} description={docText('split.ranges.hint')} {...(error ? { error } : {})} />
      )}
      {made.ok && made.shared.length > 0 && <p className="osmira-documents-shared">{docText('split.shared', { pages: compactPages(made.shared, labelOf) })}</p>}
      <RadioGroup<Naming>
        label={docText('split.names')}
        value={naming}
        isDisabled={writing}
        choices={(['number', 'range', 'bookmark'] as const).map((value) => ({ value, label: docText(`split.names.${value}`) }))}
        onChange={setNaming}
      />
      {made.ok && (
        <section className="osmira-documents-preview" aria-label={made.parts.length === 1 ? docText('split.preview.one') : docText('split.preview', { count: made.parts.length })}>
          <p>{made.parts.length === 1 ? docText('split.preview.one') : docText('split.preview', { count: made.parts.length })}</p>
          <ul>
            {made.parts.slice(0, 50).map((part, at) => (
              <li key={at}>
                {names[at]}.pdf · {compactPages(part.pages, labelOf)}
              </li>
            ))}
          </ul>
          <p>{made.parts.length === 1 ? docText('split.preview.file') : docText('split.preview.folder')}</p>
        </section>
      )}
      {progress && <ProgressBar label={docText('split.progress', { file: Math.min(progress.done + 1, progress.total), total: progress.total })} value={progress.done / progress.total} />}
      {exists && <ExistsQuestion documents={documents} count={exists.count} />}
    </FormDialog>
  );
}

export function SplitDialog({ documents, controller, pages, name }: { documents: DocumentsController; controller: OrganiseController; pages: OrganisePages; name: () => string }) {
  const { dialog } = useSyncExternalStore(documents.subscribe, documents.get);
  if (dialog !== 'split' && dialog !== 'extract') return null;
  return <SplitForm key={dialog} documents={documents} controller={controller} pages={pages} name={name()} mode={dialog} />;
}
