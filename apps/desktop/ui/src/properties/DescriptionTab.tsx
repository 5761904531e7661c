// The Description tab: the fields that the Info dictionary and XMP hold alike, the
// keyword chips, the fields marked for removal, and the notices that say what Apply
// will do to this file.
import { useId, useState, type KeyboardEvent } from 'react';
import { Modal } from '../frame/dialogs';
import { Button, Checkbox, IconButton, Notice, TextField } from '../widgets';
import type { MetadataFacts, MetadataField } from './answer';
import { kMetadataFields } from './answer';
import { showDate } from './dates';
import { hasValue, noticesOf, splitKeywords, type InfoForm } from './description';
import { propPlural, propText } from './texts';

export interface DescriptionTabProps {
  form: InfoForm;
  metadata: MetadataFacts;
  onChange(form: InfoForm): void;
  // The keyword being typed, kept by the dialog so that Apply takes it too.
  entry: string;
  onEntry(text: string): void;
  removing: boolean;
}

const kFieldKey: Record<MetadataField, string> = {
  title: 'field.title',
  authors: 'field.authors',
  subject: 'field.subject',
  keywords: 'field.keywords',
  created: 'field.created',
  modified: 'field.modified',
  creator: 'field.creator',
  producer: 'field.producer',
};

function Removed({ field, onKeep }: { field: MetadataField; onKeep(): void }) {
  const label = propText(kFieldKey[field]);
  return (
    <div className="paper-field osmira-properties-removed" data-field={field}>
      <span className="paper-field-label">{label}</span>
      <span>{propText('willBeRemoved')}</span>
      <Button variant="link" aria-label={propText('keepField', { field: label })} onPress={onKeep}>
        {propText('keep')}
      </Button>
    </div>
  );
}

function KeywordChips({ keywords, entry, onEntry, onChange }: { keywords: readonly string[]; entry: string; onEntry(text: string): void; onChange(keywords: string[]): void }) {
  const id = useId();
  const add = (text: string) => {
    const added = splitKeywords(text).filter((keyword) => !keywords.includes(keyword));
    if (added.length > 0) onChange([...keywords, ...added]);
    onEntry('');
  };
  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'Enter' || event.key === ',' || event.key === ';') {
      event.preventDefault();
      add(entry);
    } else if (event.key === 'Backspace' && entry === '' && keywords.length > 0) {
      event.preventDefault();
      onChange(keywords.slice(0, -1));
    }
  };
  return (
    <div className="paper-field osmira-properties-keywords">
      <label className="paper-field-label" htmlFor={id}>
        {propText('field.keywords')}
      </label>
      <div className="osmira-properties-chips" role="list" aria-label={propPlural('keywords', keywords.length)}>
        {keywords.map((keyword) => (
          <span key={keyword} role="listitem" className="osmira-properties-chip">
            {keyword}
            <IconButton icon="close" label={propText('removeKeyword', { keyword })} onPress={() => onChange(keywords.filter((known) => known !== keyword))} />
          </span>
        ))}
      </div>
      <input
        id={id}
        className="paper-input"
        value={entry}
        onChange={(event) => onEntry(event.target.value)}
        onKeyDown={onKeyDown}
        aria-describedby={`${id}-help`}
      />
      <span id={`${id}-help`} className="paper-field-help">
        {propText('field.keywords.help')} {propPlural('keywords', keywords.length)}
      </span>
    </div>
  );
}

export function DescriptionTab({ form, metadata, onChange, entry, onEntry, removing }: DescriptionTabProps) {
  const [choosing, setChoosing] = useState(false);
  const createdId = useId();
  const set = (change: Partial<InfoForm>) => onChange({ ...form, ...change });
  const keep = (field: MetadataField) => set({ removed: form.removed.filter((known) => known !== field) });
  const marked = (field: MetadataField) => form.removed.includes(field);
  const text = (field: 'title' | 'authors' | 'subject' | 'creator' | 'producer', help?: string) =>
    marked(field) ? (
      <Removed key={field} field={field} onKeep={() => keep(field)} />
    ) : (
      <TextField key={field} label={propText(kFieldKey[field])} value={form[field]} onChange={(value) => set({ [field]: value })} {...(help ? { description: propText(help) } : {})} />
    );
  return (
    <div className="osmira-properties-description">
      {noticesOf(form, metadata, removing).map((notice) => (
        <Notice key={notice.key} tone={notice.tone}>
          <strong>{notice.title}</strong>
          {notice.body && <> {notice.body}</>}
        </Notice>
      ))}
      {text('title')}
      {text('authors', 'field.authors.help')}
      {text('subject')}
      {marked('keywords') ? (
        <Removed field="keywords" onKeep={() => keep('keywords')} />
      ) : (
        <KeywordChips keywords={form.keywords} entry={entry} onEntry={onEntry} onChange={(keywords) => set({ keywords })} />
      )}
      {marked('created') ? (
        <Removed field="created" onKeep={() => keep('created')} />
      ) : (
        <div className="paper-field">
          <label className="paper-field-label" htmlFor={createdId}>
            {propText('field.created')}
          </label>
          <input id={createdId} className="paper-input" type="datetime-local" value={form.created} onChange={(event) => set({ created: event.target.value })} />
        </div>
      )}
      {marked('modified') ? (
        <Removed field="modified" onKeep={() => keep('modified')} />
      ) : (
        <div className="paper-field" data-field="modified">
          <span className="paper-field-label">{propText('field.modified')}</span>
          <span>{metadata.modified ? showDate(metadata.modified) : propText('notSet')}</span>
          <span className="paper-field-help">{propText('field.modified.help')}</span>
        </div>
      )}
      {text('creator', 'field.creator.help')}
      {text('producer', 'field.producer.help')}
      <Button onPress={() => setChoosing(true)}>{propText('removeMetadata')}</Button>
      {choosing && (
        <RemoveMetadata
          metadata={metadata}
          removed={form.removed}
          onDone={(removed) => {
            setChoosing(false);
            if (removed) set({ removed });
          }}
        />
      )}
    </div>
  );
}

function RemoveMetadata({ metadata, removed, onDone }: { metadata: MetadataFacts; removed: readonly MetadataField[]; onDone(removed: MetadataField[] | null): void }) {
  const present = kMetadataFields.filter((field) => hasValue(metadata, field));
  const [chosen, setChosen] = useState<readonly MetadataField[]>(removed.filter((field) => present.includes(field)));
  return (
    <Modal
      isOpen
      title={propText('remove.title')}
      description={propText('remove.description')}
      onOpenChange={(open) => !open && onDone(null)}
      actions={
        <>
          <Button onPress={() => onDone(null)}>{propText('remove.cancel')}</Button>
          <Button variant="danger" isDisabled={present.length === 0} onPress={() => onDone([...chosen])}>
            {propText('remove.mark')}
          </Button>
        </>
      }
    >
      {present.length === 0 && <p>{propText('remove.nothing')}</p>}
      {present.map((field) => (
        <Checkbox
          key={field}
          label={propText(kFieldKey[field])}
          isSelected={chosen.includes(field)}
          onChange={(on) => setChosen(on ? [...chosen, field] : chosen.filter((known) => known !== field))}
        />
      ))}
    </Modal>
  );
}
