// "Page labels": the document's label ranges as rows of a table, checked as they are
// typed, with the labels they give shown beside them.
import { useEffect, useRef, useState, useSyncExternalStore } from 'react';
import { textFor } from '../../frame/texts';
import { Button, Notice } from '../../widgets';
import type { OrganiseController } from '../controller';
import { FormDialog } from '../FormDialog';
import { useSetupRead } from './reading';
import type { OrganisePages } from '../pages';
import { draftRows, labelOps, labelsOf, kRowStyles, previewLines, rowProblems, sameLabel, type LabelRowDraft, type RowStyle } from './labels';

export function LabelsDialog({ controller, pages, ranges }: { controller: OrganiseController; pages: OrganisePages; ranges: () => Promise<unknown> }) {
  const list = useSyncExternalStore(pages.subscribe, pages.get);
  const count = list.length;
  const [rows, setRows] = useState<LabelRowDraft[] | null>(null);
  const [editing, setEditing] = useState(0);
  const focusRow = useRef<number | null>(null);
  const fields = useRef(new Map<number, HTMLInputElement>());
  const close = () => controller.open(null);
  useSetupRead(controller, ranges, (answer) => draftRows(answer, pages.get().map((page) => page.id)), setRows);
  useEffect(() => {
    const row = focusRow.current;
    if (row === null) return;
    // After the press that added the row has finished with the focus. A render before
    // the frame (the pages' labels arriving late, for one) cancels it, so the row stays
    // to be focused until a frame has focused it; and a loaded machine can end the press
    // a frame or two later, taking the focus back, so the field is given it again until
    // it has kept it over two frames (a handful of frames at most).
    let frames = 0;
    let kept = 0;
    let frame = requestAnimationFrame(function give() {
      const field = fields.current.get(row);
      if (field && document.activeElement === field) kept += 1;
      else field?.focus();
      frames += 1;
      if (kept >= 2 || frames >= 12 || !field) focusRow.current = null;
      else frame = requestAnimationFrame(give);
    });
    return () => cancelAnimationFrame(frame);
  });
  if (!rows) return null;
  const problems = rowProblems(rows, count);
  const valid = problems.every((problem) => !problem.page && !problem.start);
  const labels = labelsOf(rows, count);
  const twice = sameLabel(labels, count);
  const change = (at: number, part: Partial<LabelRowDraft>) => setRows(rows.map((row, i) => (i === at ? { ...row, ...part } : row)));
  const add = () => {
    const last = Math.max(...rows.map((row) => Number(row.page)).filter(Number.isFinite), 0);
    focusRow.current = rows.length;
    setRows([...rows, { page: String(Math.min(count, last + 1)), style: 'decimal', prefix: '', start: '1' }]);
  };
  const apply = () => {
    if (!valid) return;
    close();
    void controller.edit({ ops: labelOps(rows, list.map((page) => page.id)), label: textFor('organise.labels.step'), result: textFor('organise.labels.done') });
  };
  const column = (n: number, key: string) => textFor('organise.labels.field', { n, column: textFor(`organise.labels.${key}`) });
  return (
    <FormDialog title={textFor('organise.labels.title')} run={textFor('organise.labels.run')} runnable={valid} onRun={apply} onClose={close} size="wide">
      <p className="osmira-organise-subtitle">{textFor('organise.labels.intro')}</p>
      <table className="osmira-organise-labels">
        <thead>
          <tr>
            {['from', 'style', 'prefix', 'start', 'remove'].map((key) => (
              <th key={key} scope="col">
                {textFor(`organise.labels.${key}`)}
              </th>
            ))}
          </tr>
        </thead>
        <tbody>
          {rows.map((row, at) => {
            const n = at + 1;
            const problem = problems[at]!;
            return (
              <tr key={at} data-editing={at === editing || undefined} onFocus={() => setEditing(at)}>
                <td>
                  <input
                    ref={(element) => void (element ? fields.current.set(at, element) : fields.current.delete(at))}
                    className="paper-input"
                    aria-label={column(n, 'from')}
                    aria-invalid={problem.page !== undefined}
                    value={row.page}
                    onChange={(event) => change(at, { page: event.target.value })}
                  />
                  {problem.page && <div className="paper-field-error">{problem.page}</div>}
                </td>
                <td>
                  <select className="paper-input" aria-label={column(n, 'style')} value={row.style} onChange={(event) => change(at, { style: event.target.value as RowStyle })}>
                    {kRowStyles.map((style) => (
                      <option key={style} value={style}>
                        {textFor(`organise.labels.style.${style}`)}
                      </option>
                    ))}
                  </select>
                </td>
                <td>
                  <input className="paper-input" aria-label={column(n, 'prefix')} value={row.prefix} onChange={(event) => change(at, { prefix: event.target.value })} />
                </td>
                <td>
                  <input
                    className="paper-input"
                    aria-label={column(n, 'start')}
                    aria-invalid={problem.start !== undefined}
                    value={row.start}
                    onChange={(event) => change(at, { start: event.target.value })}
                  />
                  {problem.start && <div className="paper-field-error">{problem.start}</div>}
                </td>
                <td>
                  {at > 0 && (
                    <Button variant="ghost" aria-label={textFor('organise.labels.removeRow', { n })} onPress={() => setRows(rows.filter((_row, i) => i !== at))}>
                      {textFor('organise.labels.remove')}
                    </Button>
                  )}
                </td>
              </tr>
            );
          })}
        </tbody>
      </table>
      <Button onPress={add}>{textFor('organise.labels.add')}</Button>
      <section aria-label={textFor('organise.labels.preview')} className="osmira-organise-labels-preview">
        <h3>{textFor('organise.labels.preview')}</h3>
        <ul>
          {previewLines(rows, labels, count).map((line, i) =>
            line.kind === 'page' ? (
              <li key={i} data-editing={Number(rows[editing]?.page) === line.page || undefined}>{`${line.page} → ${line.label}`}</li>
            ) : (
              <li key={i} className="osmira-organise-skip">
                {line.text}
              </li>
            ),
          )}
        </ul>
      </section>
      {twice && <Notice tone="info">{textFor('organise.labels.twice', { first: twice.first, second: twice.second, label: twice.label })}</Notice>}
    </FormDialog>
  );
}
