// The rail's attachments tab: the list of attached files with the selected one's facts
// below it, saving to disk, and in organise mode the fields and buttons that change them.
import { useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { Confirmation } from '../frame/dialogs';
import { formatNumber } from '../frame/texts';
import { Button, Notice, Select } from '../widgets';
import { showDate } from '../properties/dates';
import { useStore } from '../state/store';
import { withinLimit, type AttachmentsController } from './controller';
import { badgeOf, displayName, isProgram, kChosenRelationships, kindOf, placeOf, shortSize, type Attachment, type Place, type Relationship } from './model';
import { attText } from './texts';

export interface AttachmentsPanelProps {
  controller: AttachmentsController;
  organising: boolean;
  // A page's label by its position.
  label(page: number): string;
  goToPage(page: number): void;
  editInOrganise(): void;
}

const kPageRows = 10;

function rowText(file: Attachment): string {
  const kind = kindOf(displayName(file), file.mime);
  return file.size === null ? kind : attText('row', { size: shortSize(file.size), kind });
}

function subtitle(place: Place, label: (page: number) => string): string {
  return place.kind === 'page' || place.kind === 'comment' ? attText(`subtitle.${place.kind}`, { page: label(place.page) }) : attText(`subtitle.${place.kind}`);
}

function FileList({ controller, label }: Pick<AttachmentsPanelProps, 'controller' | 'label'>) {
  const { attachments, selected } = useStore(controller);
  const keys = (event: KeyboardEvent) => {
    const moves: Record<string, number | 'first' | 'last'> = { ArrowUp: -1, ArrowDown: 1, PageUp: -kPageRows, PageDown: kPageRows, Home: 'first', End: 'last' };
    const by = moves[event.key];
    if (by === undefined) return;
    event.preventDefault();
    controller.step(by);
  };
  const optionId = (id: string) => `osmira-attachment-${id.replace(/[^A-Za-z0-9_-]/g, '_')}`;
  return (
    <ul
      className="osmira-attachments-list"
      role="listbox"
      aria-label={attText('list')}
      tabIndex={0}
      onKeyDown={keys}
      {...(selected !== null ? { 'aria-activedescendant': optionId(selected) } : {})}
    >
      {attachments.map((file) => {
        const name = displayName(file);
        const badge = badgeOf(file, label);
        return (
          <li
            key={file.id}
            id={optionId(file.id)}
            role="option"
            aria-selected={file.id === selected}
            className="osmira-attachments-row"
            data-attachment={name}
            onClick={() => controller.select(file.id)}
          >
            <span className="osmira-attachments-name">{name}</span>
            <span className="osmira-attachments-meta">{rowText(file)}</span>
            {isProgram(name, file.mime) && <span className="osmira-attachments-warning">{attText('program')}</span>}
            {badge !== null && <span className="osmira-attachments-badge">{badge}</span>}
          </li>
        );
      })}
    </ul>
  );
}

// Applied when the field is left with another text than it started with.
function DescriptionField({ file, onLeave }: { file: Attachment; onLeave(text: string): void }) {
  const [text, setText] = useState(file.description ?? '');
  const shown = useRef(file.description ?? '');
  useEffect(() => {
    shown.current = file.description ?? '';
    setText(shown.current);
  }, [file.id, file.description]);
  return (
    <label className="paper-field osmira-attachments-description">
      <span className="paper-field-label">{attText('description')}</span>
      <textarea className="paper-input" value={text} rows={2} onChange={(event) => setText(event.target.value)} onBlur={() => onLeave(text)} />
    </label>
  );
}

function Details({ controller, organising, label, goToPage }: Omit<AttachmentsPanelProps, 'editInOrganise'>) {
  const { limit, checksum } = useStore(controller);
  const file = controller.selectedFile();
  if (!file) return null;
  const name = displayName(file);
  const place = placeOf(file);
  const kind = kindOf(name, file.mime);
  const where = place.kind === 'list' ? 'document' : place.kind;
  const within = withinLimit(file, limit);
  const belongs = place.kind === 'page' || place.kind === 'comment' ? attText(`belongs.${place.kind}`, { page: label(place.page) }) : attText(`belongs.${place.kind}`);
  const facts: [string, string | null][] = [
    [attText('type'), file.mime ? attText('type.withMime', { kind, mime: file.mime }) : kind],
    [attText('size'), file.size === null ? null : file.size < 1000 ? shortSize(file.size) : attText('size.scaled', { size: shortSize(file.size), bytes: formatNumber(file.size) })],
    [attText('modified'), file.modified === null ? null : showDate(file.modified)],
    [attText('checksum'), checksum === null ? null : attText(`checksum.${checksum}`)],
  ];
  return (
    <section className="osmira-attachments-details" aria-label={name}>
      <h3 className="osmira-attachments-heading">{name}</h3>
      <p className="osmira-attachments-subtitle">{subtitle(place, label)}</p>
      <dl className="osmira-attachments-facts">
        <div data-row="belongs">
          <dt>{attText('belongsTo')}</dt>
          <dd>
            {place.kind === 'page' || place.kind === 'comment' ? (
              <Button variant="link" onPress={() => goToPage(place.page)}>
                {belongs}
              </Button>
            ) : (
              belongs
            )}
          </dd>
        </div>
        {!organising && (
          <div data-row="description">
            <dt>{attText('description')}</dt>
            <dd>{file.description?.trim() ? file.description : attText('noDescription')}</dd>
          </div>
        )}
        {!organising && (
          <div data-row="relationship">
            <dt>{attText('relationship')}</dt>
            <dd>{attText(`meaning.${file.relationship}`, { where: attText(`where.${where}`) })}</dd>
          </div>
        )}
      </dl>
      {organising && (
        <div className="osmira-attachments-fields">
          <DescriptionField file={file} onLeave={(text) => void controller.describe(file.id, text)} />
          <Select<Relationship>
            label={attText('relationship')}
            value={file.relationship}
            choices={(kChosenRelationships.includes(file.relationship) ? kChosenRelationships : [...kChosenRelationships, file.relationship]).map((value) => ({
              value,
              label: attText(`choice.${value}`),
            }))}
            onChange={(value) => void controller.relate(file.id, value)}
            description={attText(`meaning.${file.relationship}`, { where: attText(`where.${where}`) })}
          />
        </div>
      )}
      <h4 className="osmira-attachments-subheading">{attText('facts')}</h4>
      <dl className="osmira-attachments-facts" data-facts="">
        {facts.map(([term, value]) =>
          value === null ? null : (
            <div key={term} data-row={term}>
              <dt>{term}</dt>
              <dd>{value}</dd>
            </div>
          ),
        )}
      </dl>
      {!file.embedded && <Notice>{attText('notEmbedded')}</Notice>}
      {file.embedded && !within && limit !== null && <Notice tone="warning">{attText('tooLarge', { limit: shortSize(limit) })}</Notice>}
      <div className="osmira-attachments-actions">
        {file.embedded && within && <Button onPress={() => void controller.save(file.id)}>{attText('save')}</Button>}
        {organising && (
          <Button variant="danger" onPress={() => void controller.delete(file.id)}>
            {attText('delete')}
          </Button>
        )}
      </div>
    </section>
  );
}

export function AttachmentsPanel(props: AttachmentsPanelProps) {
  const { controller, organising, editInOrganise } = props;
  const state = useStore(controller);
  useEffect(() => controller.watch(), [controller]);
  return (
    <div className="osmira-attachments">
      {state.failed && <Notice tone="warning">{attText('readFailed')}</Notice>}
      {organising && (
        <div className="osmira-attachments-actions">
          <Button onPress={() => void controller.add()}>{attText('add')}</Button>
        </div>
      )}
      {state.loaded && state.attachments.length === 0 ? (
        <div className="osmira-attachments-empty">
          <p className="osmira-attachments-heading">{attText('empty')}</p>
          <p>{attText('empty.hint')}</p>
        </div>
      ) : (
        <FileList {...props} />
      )}
      <Details {...props} />
      {!organising && (
        <div className="osmira-attachments-organise">
          <p>{attText('organiseNote')}</p>
          <Button onPress={editInOrganise}>{attText('editInOrganise')}</Button>
        </div>
      )}
      <Confirmation
        open={state.asking !== null}
        title={attText('program.title')}
        description={attText('program.body')}
        no={attText('cancel')}
        yes={attText('saveAnyway')}
        yesVariant="danger"
        onAnswer={(yes) => void controller.answer(yes)}
      />
    </div>
  );
}
