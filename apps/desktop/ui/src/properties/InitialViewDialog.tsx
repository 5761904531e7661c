// "Initial view": the page and zoom a file opens at, its layout, the panel it shows
// and its window requests, applied as one step.
import { useState } from 'react';
import { Modal } from '../frame/dialogs';
import { Button, Checkbox, Notice, Select, TextField } from '../widgets';
import type { EditOperation } from '../edits/session';
import {
  initialViewOperation,
  kLayouts,
  kModes,
  pageError,
  viewChanged,
  zoomChoices,
  zoomLabel,
  type OpenZoom,
  type ReadInitialView,
  type ViewForm,
  type WindowFlags,
} from './initialView';
import { propText } from './texts';

export interface InitialViewDialogProps {
  read: ReadInitialView;
  pageIds: readonly string[];
  // The viewer's page (from 1) and zoom now.
  current(): { page: number; zoom: OpenZoom };
  onClose(): void;
  onApply(op: EditOperation): Promise<boolean>;
}

const zoomKey = (zoom: OpenZoom) => String(zoom);
const zoomOfKey = (key: string): OpenZoom => (/^\d+$/.test(key) ? Number(key) : (key as OpenZoom));

export function InitialViewDialog({ read, pageIds, current, onClose, onApply }: InitialViewDialogProps) {
  const [form, setForm] = useState<ViewForm>(read.form);
  const [applying, setApplying] = useState(false);
  const [failed, setFailed] = useState(false);
  const pages = pageIds.length;
  const error = pageError(form.page, pages);
  const op = error === null ? initialViewOperation(form, read.form, read, pageIds) : null;
  const set = (change: Partial<ViewForm>) => setForm({ ...form, ...change });
  const flag = (key: keyof WindowFlags) => (
    <Checkbox label={propText(`window.${key}`)} isSelected={form.window[key]} onChange={(on) => set({ window: { ...form.window, [key]: on } })} />
  );
  // The file's own zoom stays among the choices, and so does one taken from the viewer.
  const choices = zoomChoices(typeof form.zoom === 'number' ? form.zoom : read.form.zoom);
  const apply = async () => {
    if (!op) return;
    setApplying(true);
    setFailed(false);
    const done = await onApply(op);
    setApplying(false);
    if (done) onClose();
    else setFailed(true);
  };
  return (
    <Modal
      isOpen
      title={propText('view.title')}
      description={propText('view.description')}
      onOpenChange={(open) => !open && onClose()}
      actions={
        <>
          <Button onPress={onClose}>{propText('close')}</Button>
          <Button variant="primary" isDisabled={op === null || !viewChanged(form, read.form) || applying} onPress={() => void apply()}>
            {propText(applying ? 'applying' : 'apply')}
          </Button>
        </>
      }
    >
      {failed && <Notice tone="danger">{propText('view.failed')}</Notice>}
      {read.action !== null ? (
        <Notice>{read.action === '' ? propText('view.actionUnnamed') : propText('view.action', { action: read.action })}</Notice>
      ) : (
        <>
          <TextField
            label={propText('view.page')}
            value={form.page}
            onChange={(page) => set({ page })}
            description={propText('view.page.help', { pages })}
            {...(error ? { error } : {})}
          />
          <Select
            label={propText('view.zoom')}
            value={zoomKey(form.zoom)}
            choices={choices.map((zoom) => ({ value: zoomKey(zoom), label: zoomLabel(zoom) }))}
            onChange={(key) => set({ zoom: zoomOfKey(key) })}
          />
          <Button
            onPress={() => {
              const { page, zoom } = current();
              set({ page: page <= 1 ? '' : String(page), zoom });
            }}
          >
            {propText('view.useCurrent')}
          </Button>
        </>
      )}
      <Select label={propText('view.layout')} value={form.layout} choices={kLayouts.map((layout) => ({ value: layout, label: propText(`layout.${layout}`) }))} onChange={(layout) => set({ layout })} />
      <Select label={propText('view.mode')} value={form.mode} choices={kModes.map((mode) => ({ value: mode, label: propText(`mode.${mode}`) }))} onChange={(mode) => set({ mode })} />
      <fieldset className="osmira-properties-window">
        <legend className="paper-field-label">{propText('view.window')}</legend>
        {flag('displayDocTitle')}
        {flag('fitWindow')}
        {flag('hideControls')}
        <p className="paper-field-help">{propText('view.window.help')}</p>
      </fieldset>
    </Modal>
  );
}
