// The XMP tab: the packet's properties by schema, each edited with a type and a value,
// added or marked for removal, or the whole packet replaced as raw XML.
import { useMemo, useState } from 'react';
import {
  Button as AriaButton,
  FieldError,
  Label,
  Text,
  TextArea,
  TextField as AriaTextField,
  Tree,
  TreeItem,
  TreeItemContent,
} from '../../widgets/aria';
import { Modal } from '../../frame/dialogs';
import { Icon } from '../../frame/icons';
import { Button, Notice, RadioGroup, Select, TextField } from '../../widgets';
import type { PacketStatus } from '../answer';
import { pdfaLevel } from '../description';
import { propPlural, propText } from '../texts';
import { editFor, withEdit, withoutProperty, type XmpEdit } from './edits';
import { readPacket } from './packet';
import { filtered, langLine, propertyKey, qualifiedName, schemasOf, type ShownType, type XmpProperty, type XmpSchema } from './schema';
import { checkValue, editedType, kValueTypes, validXmlName, type ValueType, type XmpValue } from './values';

export interface XmpTabProps {
  xml: string | null;
  status: PacketStatus;
  pdfa: string | null;
  edits: readonly XmpEdit[];
  onEdits(edits: readonly XmpEdit[], invalid: boolean): void;
  onDescription(): void;
}

interface Draft {
  type: ValueType;
  text: string;
}

const typeChoices = kValueTypes.map((type) => ({ value: type, label: propText(`type.${type}`) }));

// A value as the tab shows it again.
export function valueText(value: XmpValue): string {
  switch (value.type) {
    case 'seq':
    case 'bag':
      return value.value.map((item) => item.value).join('\n');
    case 'langAlt':
      return value.value.map((item) => langLine(item.lang, item.text)).join('\n');
    case 'boolean':
      return value.value ? 'True' : 'False';
    default:
      return String(value.value);
  }
}

const shownOf = (type: ValueType): ShownType => (type === 'integer' || type === 'real' || type === 'boolean' || type === 'date' ? 'text' : type);

// The packet's schemas with the properties that edits add shown among them.
function withAdded(schemas: readonly XmpSchema[], edits: readonly XmpEdit[]): XmpSchema[] {
  const out = schemas.map((schema) => ({ ...schema, properties: [...schema.properties] }));
  for (const edit of edits) {
    if (edit.kind !== 'set') continue;
    let schema = out.find((known) => known.namespace === edit.namespace);
    if (!schema) out.push((schema = { namespace: edit.namespace, prefix: edit.prefix, properties: [] }));
    if (!schema.properties.some((known) => known.name === edit.name)) {
      schema.properties.push({ namespace: edit.namespace, prefix: edit.prefix, name: edit.name, type: shownOf(edit.value.type), text: valueText(edit.value), note: null });
    }
  }
  return out;
}

function ValueField({ draft, error, onChange, isDisabled = false }: { draft: Draft; error: string | null; onChange(draft: Draft): void; isDisabled?: boolean }) {
  return (
    <>
      <Select label={propText('xmp.type')} value={draft.type} choices={typeChoices} onChange={(type) => !isDisabled && onChange({ ...draft, type })} />
      <AriaTextField className="paper-field" value={draft.text} onChange={(text) => onChange({ ...draft, text })} isInvalid={error !== null} isDisabled={isDisabled}>
        <Label className="paper-field-label">{propText('xmp.value')}</Label>
        <TextArea className="paper-input osmira-xmp-value" rows={draft.type === 'seq' || draft.type === 'bag' || draft.type === 'langAlt' ? 4 : 2} />
        <FieldError className="paper-field-error">{error}</FieldError>
      </AriaTextField>
    </>
  );
}

function AddProperty({ pdfa, onAdd, onClose }: { pdfa: string | null; onAdd(edit: XmpEdit): void; onClose(): void }) {
  const [namespace, setNamespace] = useState('');
  const [prefix, setPrefix] = useState('');
  const [name, setName] = useState('');
  const [draft, setDraft] = useState<Draft>({ type: 'text', text: '' });
  const [tried, setTried] = useState(false);
  const checked = checkValue(draft.type, draft.text);
  const errors = {
    namespace: namespace.trim() === '' ? propText('xmp.add.namespace.refused') : null,
    prefix: validXmlName(prefix) ? null : propText('xmp.add.refusedName'),
    name: validXmlName(name) ? null : propText('xmp.add.refusedName'),
  };
  const ok = checked.ok && !errors.namespace && !errors.prefix && !errors.name;
  const shown = (error: string | null, typed: string) => (error !== null && (tried || typed !== '') ? { error } : {});
  return (
    <Modal
      isOpen
      title={propText('xmp.add.title')}
      onOpenChange={(open) => !open && onClose()}
      actions={
        <>
          <Button onPress={onClose}>{propText('xmp.add.cancel')}</Button>
          <Button
            variant="primary"
            onPress={() => {
              setTried(true);
              if (ok) onAdd({ kind: 'set', namespace: namespace.trim(), prefix, name, value: checked.value });
            }}
          >
            {propText('xmp.add.add')}
          </Button>
        </>
      }
    >
      {pdfa !== null && (
        <Notice>
          <strong>{propText('notice.pdfa.title', { level: pdfaLevel(pdfa) })}</strong> {propText('xmp.add.pdfa')}
        </Notice>
      )}
      <TextField label={propText('xmp.add.namespace')} value={namespace} onChange={setNamespace} {...(tried && errors.namespace ? { error: errors.namespace } : {})} />
      <TextField label={propText('xmp.add.prefix')} value={prefix} onChange={setPrefix} description={propText('xmp.add.prefix.help')} {...shown(errors.prefix, prefix)} />
      <TextField label={propText('xmp.add.name')} value={name} onChange={setName} description={propText('xmp.add.name.help')} {...shown(errors.name, name)} />
      <ValueField draft={draft} error={checked.ok || (!tried && draft.text === '') ? null : checked.error} onChange={setDraft} />
    </Modal>
  );
}

function Details({
  property,
  edit,
  draft,
  error,
  replacing,
  onDraft,
  onRemove,
  onKeep,
  onDescription,
}: {
  property: XmpProperty;
  edit: XmpEdit | undefined;
  draft: Draft;
  error: string | null;
  replacing: boolean;
  onDraft(draft: Draft): void;
  onRemove(): void;
  onKeep(): void;
  onDescription(): void;
}) {
  return (
    <div className="osmira-xmp-details" aria-label={qualifiedName(property)}>
      <h4>{qualifiedName(property)}</h4>
      <p className="paper-field-help">{property.namespace}</p>
      {property.note === 'kept' ? (
        <>
          <p>{property.text}</p>
          <p className="paper-field-help">{propText('xmp.kept')}</p>
        </>
      ) : property.note === 'described' ? (
        <>
          <p>{property.text}</p>
          <p className="paper-field-help">{propText('xmp.described')}</p>
          <Button onPress={onDescription}>{propText('xmp.toDescription')}</Button>
        </>
      ) : property.type === 'structured' ? (
        <p>{propText('xmp.structured')}</p>
      ) : edit?.kind === 'remove' ? (
        <div className="osmira-properties-removed">
          <span>{propText('willBeRemoved')}</span>
          <Button variant="link" onPress={onKeep}>
            {propText('keep')}
          </Button>
        </div>
      ) : (
        <>
          <ValueField draft={draft} error={error} onChange={onDraft} isDisabled={replacing} />
          <Button variant="danger" isDisabled={replacing} onPress={onRemove}>
            {propText('xmp.remove')}
          </Button>
        </>
      )}
    </div>
  );
}

export function XmpTab({ xml, status, pdfa, edits, onEdits, onDescription }: XmpTabProps) {
  const [show, setShow] = useState<'properties' | 'raw'>('properties');
  const [filter, setFilter] = useState('');
  const [selected, setSelected] = useState<string | null>(null);
  // Schemas are shown open; these the user closed.
  const [collapsed, setCollapsed] = useState<ReadonlySet<string>>(new Set());
  const [drafts, setDrafts] = useState<ReadonlyMap<string, Draft>>(new Map());
  const [raw, setRaw] = useState(xml ?? '');
  const read = useMemo(() => (xml === null || xml.trim() === '' ? null : readPacket(xml)), [xml]);
  const schemas = useMemo(() => (read?.ok ? schemasOf(read.descriptions) : []), [read]);
  const rawRead = useMemo(() => (raw === (xml ?? '') ? null : readPacket(raw)), [raw, xml]);
  const replacing = edits.some((edit) => edit.kind === 'replace');
  const propertyEdits = edits.filter((edit) => edit.kind !== 'replace').length;
  const shownSchemas = filtered(withAdded(schemas, edits), filter);
  const all = withAdded(schemas, edits).flatMap((schema) => schema.properties);
  const property = all.find((known) => propertyKey(known.namespace, known.name) === selected) ?? null;

  const draftErrors = (next: ReadonlyMap<string, Draft>) => [...next.values()].some((draft) => !checkValue(draft.type, draft.text).ok);
  const report = (nextEdits: readonly XmpEdit[], nextDrafts = drafts, rawFails = rawRead !== null && !rawRead.ok) =>
    onEdits(nextEdits, draftErrors(nextDrafts) || rawFails);

  const draftOf = (known: XmpProperty): Draft => drafts.get(propertyKey(known.namespace, known.name)) ?? { type: editedType(known.type), text: known.text };
  const onDraft = (known: XmpProperty, draft: Draft) => {
    const key = propertyKey(known.namespace, known.name);
    const next = new Map(drafts).set(key, draft);
    setDrafts(next);
    const checked = checkValue(draft.type, draft.text);
    const unchanged = draft.type === editedType(known.type) && draft.text === known.text && schemas.some((s) => s.properties.includes(known));
    const nextEdits =
      checked.ok && !unchanged ? withEdit(edits, { kind: 'set', namespace: known.namespace, prefix: known.prefix, name: known.name, value: checked.value }) : withoutProperty(edits, known);
    report(nextEdits, next);
  };
  const forget = (known: XmpProperty) => {
    const next = new Map(drafts);
    next.delete(propertyKey(known.namespace, known.name));
    setDrafts(next);
    return next;
  };
  const onRaw = (text: string) => {
    setRaw(text);
    const changed = text !== (xml ?? '');
    const parsed = changed ? readPacket(text) : null;
    if (!changed) report(edits.filter((edit) => edit.kind !== 'replace'), drafts, false);
    else if (parsed?.ok) report([{ kind: 'replace', xml: text }], drafts, false);
    else report(edits.filter((edit) => edit.kind !== 'replace'), drafts, true);
  };

  const [adding, setAdding] = useState(false);
  return (
    <div className="osmira-xmp">
      <RadioGroup
        label={propText('xmp.show')}
        orientation="horizontal"
        value={show}
        choices={[
          { value: 'properties', label: propText('xmp.show.properties') },
          { value: 'raw', label: propText('xmp.show.raw') },
        ]}
        onChange={(value) => setShow(value as typeof show)}
      />
      {propertyEdits > 0 && <p className="osmira-xmp-count">{propPlural('xmp.changed', propertyEdits)}</p>}
      {show === 'properties' ? (
        <>
          {replacing && (
            <Notice>
              <strong>{propText('xmp.replacing.title')}</strong> {propText('xmp.replacing.body')}
            </Notice>
          )}
          {read === null && status !== 'malformed' && <p>{propText('xmp.none')}</p>}
          {read && !read.ok && <Notice tone="danger">{read.error}</Notice>}
          <TextField label={propText('xmp.filter')} type="search" value={filter} onChange={setFilter} />
          <div className="osmira-xmp-browser">
            <Tree
              className="paper-tree osmira-xmp-tree"
              aria-label={propText('xmp.tree')}
              expandedKeys={shownSchemas.map((schema) => `schema ${schema.namespace}`).filter((key) => !collapsed.has(key))}
              onExpandedChange={(keys) =>
                setCollapsed(new Set(shownSchemas.map((schema) => `schema ${schema.namespace}`).filter((key) => !keys.has(key))))
              }
              onAction={(key) => {
                const id = String(key);
                if (!id.startsWith('schema ')) setSelected(id);
              }}
            >
              {shownSchemas.map((schema) => (
                <TreeItem key={schema.namespace} id={`schema ${schema.namespace}`} className="paper-tree-item" textValue={schema.prefix || schema.namespace}>
                  <TreeItemContent>
                    <div className="paper-tree-row">
                      <AriaButton slot="chevron" className="paper-tree-toggle" excludeFromTabOrder>
                        <Icon name="chevron-down" />
                      </AriaButton>
                      {schema.prefix || schema.namespace}
                    </div>
                  </TreeItemContent>
                  {schema.properties.map((known) => (
                    <TreeItem key={known.name} id={propertyKey(known.namespace, known.name)} className="paper-tree-item" textValue={qualifiedName(known)}>
                      <TreeItemContent>
                        <div className="paper-tree-row" data-property={qualifiedName(known)}>
                          <span className="paper-tree-toggle" aria-hidden="true" />
                          {qualifiedName(known)}
                          {editFor(edits, known) && <span className="osmira-xmp-mark"> •</span>}
                        </div>
                      </TreeItemContent>
                    </TreeItem>
                  ))}
                </TreeItem>
              ))}
            </Tree>
            {property ? (
              <Details
                property={property}
                edit={editFor(edits, property)}
                draft={draftOf(property)}
                error={(() => {
                  const draft = drafts.get(propertyKey(property.namespace, property.name));
                  const checked = draft ? checkValue(draft.type, draft.text) : null;
                  return checked && !checked.ok ? checked.error : null;
                })()}
                replacing={replacing}
                onDraft={(draft) => onDraft(property, draft)}
                onRemove={() => report(withEdit(edits, { kind: 'remove', namespace: property.namespace, name: property.name }), forget(property))}
                onKeep={() => report(withoutProperty(edits, property), forget(property))}
                onDescription={onDescription}
              />
            ) : (
              <p className="osmira-xmp-details">{propText('xmp.choose')}</p>
            )}
          </div>
          <Button isDisabled={replacing || (read !== null && !read.ok)} onPress={() => setAdding(true)}>
            {propText('xmp.add')}
          </Button>
          {adding && (
            <AddProperty
              pdfa={pdfa}
              onClose={() => setAdding(false)}
              onAdd={(edit) => {
                setAdding(false);
                if (edit.kind === 'set') setSelected(propertyKey(edit.namespace, edit.name));
                report(withEdit(edits, edit));
              }}
            />
          )}
        </>
      ) : (
        <>
          {propertyEdits > 0 && (
            <Notice>
              <strong>{propText('xmp.raw.locked.title')}</strong> {propText('xmp.raw.locked.body')}
            </Notice>
          )}
          <AriaTextField className="paper-field" value={raw} onChange={onRaw} isReadOnly={propertyEdits > 0} isInvalid={rawRead !== null && !rawRead.ok}>
            <Label className="paper-field-label">{propText('xmp.raw')}</Label>
            <TextArea className="paper-input osmira-xmp-raw" rows={16} spellCheck={false} />
            <Text slot="description" className="paper-field-help">
              {propText('xmp.raw.help')}
            </Text>
            <FieldError className="paper-field-error">{rawRead && !rawRead.ok ? rawRead.error : null}</FieldError>
          </AriaTextField>
        </>
      )}
    </div>
  );
}
