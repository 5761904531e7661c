// The sanitise dialog, which shows what the file hides and removes the chosen
// categories, and the report of a removal. Every text of the file reaches the screen
// as text, never as markup.
import { useState } from 'react';
import { Modal } from '../frame/dialogs';
import { Button, Checkbox, MenuButton, Notice, Select } from '../widgets';
import { describeFinding } from './describe';
import {
  categoryCount,
  categoryLine,
  categoryName,
  foundCount,
  headerText,
  keptLines,
  kPresets,
  mainButton,
  removedCount,
  reportNotes,
  reportTime,
  scanText,
  statusText,
  xfaNote,
  type ExportForm,
  type Preset,
} from './model';
import { findingCount, kCategories, type Category, type Finding } from './report';
import type { Dialog, ShownReport } from './controller';
import { countText, sanText } from './texts';
import './sanitise.css';

// How many findings a list shows before it says how many more there are.
export const kShownFindings = 200;

export function FindingList({ items }: { items: readonly string[] }) {
  const shown = items.slice(0, kShownFindings);
  return (
    <ul className="osmira-sanitise-findings">
      {shown.map((item, at) => (
        <li key={at}>{item}</li>
      ))}
      {items.length > shown.length && <li className="osmira-sanitise-more">{sanText('more', { count: items.length - shown.length })}</li>}
    </ul>
  );
}

function CategoryRow({
  category,
  line,
  extra,
  findings,
  selected,
  disabled,
  onTick,
}: {
  category: Category;
  line: string;
  extra: string | null;
  findings: readonly Finding[];
  selected: boolean;
  disabled: boolean;
  onTick(on: boolean): void;
}) {
  const [open, setOpen] = useState(false);
  const name = categoryName(category);
  return (
    <li className="osmira-sanitise-category" data-category={category}>
      <Checkbox label={name} isSelected={selected} isDisabled={disabled} onChange={onTick} description={extra ? `${line}. ${extra}` : line} />
      {findings.length > 0 && (
        <Button variant="link" aria-expanded={open} onPress={() => setOpen(!open)}>
          {sanText('show', { name })}
        </Button>
      )}
      {open && <FindingList items={findings.map(describeFinding)} />}
    </li>
  );
}

export interface SanitiseDialogProps {
  dialog: Exclude<Dialog, { kind: 'closed' }>;
  file: string;
  onPreset(preset: Preset): void;
  onTick(category: Category, on: boolean): void;
  onRemove(): void;
  onClose(): void;
}

export function SanitiseDialog({ dialog, file, onPreset, onTick, onRemove, onClose }: SanitiseDialogProps) {
  const busy = dialog.kind === 'ready' && dialog.busy;
  const close = (
    <Button isDisabled={busy} onPress={onClose}>
      {sanText(dialog.kind === 'ready' ? 'cancel' : 'close')}
    </Button>
  );
  const frame = (description: string, body: React.ReactNode, actions: React.ReactNode = close) => (
    <Modal isOpen title={sanText('title')} description={description} size="wide" isRequired={busy} onOpenChange={(open) => !open && !busy && onClose()} actions={actions}>
      {body}
    </Modal>
  );
  if (dialog.kind === 'scanning') return frame(headerText(true, 0, 0, file), <p role="status">{sanText('status.looking')}</p>);
  if (dialog.kind === 'failed') return frame(headerText(false, 0, 0, file), <Notice tone="danger">{dialog.reason}</Notice>);
  const { preview, chosen, unavailable, selection, preset, signatures, error } = dialog;
  const found = foundCount(preview, chosen);
  const notChecked = kCategories.filter((category) => unavailable.has(category));
  if (found === 0 && notChecked.length === 0) {
    return frame(
      headerText(false, 0, 0, file),
      <>
        <p className="osmira-sanitise-clean">
          <strong>{sanText('clean.title')}</strong>
        </p>
        <p>{sanText('clean.body')}</p>
      </>,
      <Button variant="primary" onPress={onClose}>
        {sanText('close')}
      </Button>,
    );
  }
  const inputs = { preview, chosen, unavailable, selection, preset };
  const button = mainButton(busy, chosen ? findingCount(chosen, chosen.categories) : null, signatures);
  return frame(
    headerText(false, found, notChecked.length, file),
    <>
      <p role="status" className="osmira-sanitise-status">
        {statusText(found, notChecked)}
      </p>
      {error && <Notice tone="danger">{error}</Notice>}
      <Select
        label={sanText('preset.label')}
        value={preset}
        choices={kPresets.map((value) => ({ value, label: sanText(`preset.${value}`) }))}
        onChange={onPreset}
      />
      <ul className="osmira-sanitise-categories">
        {kCategories.map((category) => (
          <CategoryRow
            key={category}
            category={category}
            line={categoryLine(category, inputs)}
            extra={category === 'active-content' ? xfaNote(preview) : null}
            findings={category === 'history' ? (chosen ?? preview).findings.history : unavailable.has(category) ? [] : preview.findings[category]}
            selected={selection.includes(category)}
            disabled={busy || category === 'history' || unavailable.has(category)}
            onTick={(on) => onTick(category, on)}
          />
        ))}
      </ul>
      {signatures > 0 && (
        <Notice tone="warning">
          <strong>{countText('signatures', signatures)}</strong> {sanText('signatures.body')}
        </Notice>
      )}
      <p className="paper-field-help">{sanText('note')}</p>
    </>,
    <>
      {close}
      <Button variant={signatures > 0 ? 'danger' : 'primary'} isDisabled={button.disabled} onPress={onRemove}>
        {button.text}
      </Button>
    </>,
  );
}

export interface ReportDialogProps {
  report: ShownReport;
  unsaved: boolean;
  onCopy(): void;
  onExport(form: ExportForm): void;
  onClose(): void;
}

export function ReportDialog({ report: kept, unsaved, onCopy, onExport, onClose }: ReportDialogProps) {
  const { report, left, at } = kept;
  const time = reportTime(at);
  const kept_ = keptLines(kept);
  return (
    <Modal
      isOpen
      title={sanText('report.title')}
      description={unsaved ? sanText('report.unsaved', { time }) : time}
      size="wide"
      closeLabel={sanText('report.close')}
      onOpenChange={(open) => !open && onClose()}
      actions={
        <>
          <MenuButton
            label={sanText('report.export')}
            items={[
              { id: 'json', label: sanText('report.asJson') },
              { id: 'text', label: sanText('report.asText') },
            ]}
            onAction={(id) => onExport(id === 'json' ? 'json' : 'text')}
          />
          <Button onPress={onCopy}>{sanText('report.copy')}</Button>
          <Button variant="primary" onPress={onClose}>
            {sanText('report.close')}
          </Button>
        </>
      }
    >
      <p className="osmira-sanitise-removed">
        {countText('report.removed', removedCount(report))} {scanText(left)}
      </p>
      {reportNotes(kept).map((note, index) => (
        <Notice key={index}>{note}</Notice>
      ))}
      {report.categories.map((category) => (
        <section key={category} className="osmira-sanitise-section" data-category={category}>
          <h3>
            {categoryName(category)} <span className="osmira-sanitise-count">{categoryCount(category, report.findings[category].length)}</span>
          </h3>
          <FindingList items={report.findings[category].map(describeFinding)} />
        </section>
      ))}
      {kept_.length > 0 && (
        <section className="osmira-sanitise-section" data-category="kept">
          <h3>{sanText('report.kept')}</h3>
          <FindingList items={kept_} />
        </section>
      )}
    </Modal>
  );
}
