// The merge dialog: the files in order after the shown document, each with its password
// when it has one, where the result goes, and what becomes of bookmarks and fields.
import { useEffect, useState, useSyncExternalStore } from 'react';
import { Button, IconButton, Notice, RadioGroup } from '../../widgets';
import { FormDialog } from '../FormDialog';
import type { DocumentsController } from './controller';
import { FileSection } from './FileSection';
import { claimsWarning, mergeButton } from './merge';
import type { MergeOptions } from './sources';
import { stemOf } from './split';
import { docText } from './texts';

type Result = 'add' | 'new';

// Each document's claims, asked once per document.
function useClaims(docs: readonly number[], claims: (doc: number) => Promise<string[]>): ReadonlyMap<number, string[]> {
  const [known, setKnown] = useState<ReadonlyMap<number, string[]>>(new Map());
  const wanted = docs.join(' ');
  useEffect(() => {
    let live = true;
    for (const doc of docs) {
      if (known.has(doc)) continue;
      void claims(doc).then((made) => live && setKnown((was) => new Map(was).set(doc, made)));
    }
    return () => {
      live = false;
    };
    // Asked again only when the documents change, not with every new list of them.
  }, [wanted]);
  return known;
}

function MergeForm({ documents, name, target, claims }: { documents: DocumentsController; name: string; target: number | null; claims: (doc: number) => Promise<string[]> }) {
  const { merge } = useSyncExternalStore(documents.subscribe, documents.get);
  const [result, setResult] = useState<Result>('add');
  const [bookmarks, setBookmarks] = useState<MergeOptions['bookmarks']>('perFile');
  const [fields, setFields] = useState<MergeOptions['fields']>('rename');
  const [busy, setBusy] = useState(false);
  const ready = merge.flatMap((entry) => (entry.doc && entry.shown.status === 'ready' ? [entry.doc.doc] : []));
  const known = useClaims([...(target !== null ? [target] : []), ...ready], claims);
  const all = [...(target !== null ? [target] : []), ...ready];
  const warning = all.every((doc) => known.has(doc)) ? claimsWarning(all.map((doc) => known.get(doc)!)) : null;
  const button = mergeButton(merge);
  const run = () => {
    if (!button.runnable || busy) return;
    setBusy(true);
    void documents.merge({ result, bookmarks, fields }).finally(() => setBusy(false));
  };
  return (
    <FormDialog title={docText('title.merge')} run={button.text} runnable={button.runnable && !busy} onRun={run} onClose={() => documents.close()} size="wide">
      <section className="osmira-documents-merge" aria-label={docText('merge.files')}>
        <p className="paper-field-label">{docText('merge.files')}</p>
        <ol className="osmira-documents-merge-list">
          <li>
            {docText('merge.this')} · {name}
          </li>
          {merge.map((entry, at) => (
            <li key={entry.key}>
              <div className="osmira-documents-merge-entry">
                <IconButton icon="chevron-up" label={docText('merge.up', { name: entry.name })} isDisabled={at === 0} onPress={() => documents.moveMergeFile(entry.key, -1)} />
                <IconButton icon="chevron-down" label={docText('merge.down', { name: entry.name })} isDisabled={at === merge.length - 1} onPress={() => documents.moveMergeFile(entry.key, 1)} />
                <IconButton icon="close" label={docText('merge.remove', { name: entry.name })} onPress={() => documents.removeMergeFile(entry.key)} />
              </div>
              <FileSection shown={entry.shown} unlock={(password) => void documents.mergePassword(entry.key, password)} />
            </li>
          ))}
        </ol>
        <Button onPress={() => void documents.addMergeFiles()}>{docText('merge.add')}</Button>
      </section>
      <RadioGroup<Result>
        label={docText('merge.result')}
        value={result}
        choices={[
          { value: 'add', label: docText('merge.result.add', { name: stemOf(name) }) },
          { value: 'new', label: docText('merge.result.new') },
        ]}
        onChange={setResult}
      />
      <RadioGroup<MergeOptions['bookmarks']>
        label={docText('merge.bookmarks')}
        value={bookmarks}
        choices={(['perFile', 'keep', 'none'] as const).map((value) => ({ value, label: docText(`merge.bookmarks.${value}`) }))}
        onChange={setBookmarks}
      />
      <RadioGroup<MergeOptions['fields']>
        label={docText('merge.fields')}
        value={fields}
        choices={(['rename', 'link'] as const).map((value) => ({ value, label: docText(`merge.fields.${value}`) }))}
        onChange={setFields}
      />
      {warning && (
        <Notice tone="warning">
          <strong>{docText('merge.claims.title')}</strong> {warning}
        </Notice>
      )}
    </FormDialog>
  );
}

export function MergeDialog({ documents, name, target, claims }: { documents: DocumentsController; name: () => string; target: () => number | null; claims: (doc: number) => Promise<string[]> }) {
  const { dialog } = useSyncExternalStore(documents.subscribe, documents.get);
  if (dialog !== 'merge') return null;
  return <MergeForm documents={documents} name={name()} target={target()} claims={claims} />;
}
