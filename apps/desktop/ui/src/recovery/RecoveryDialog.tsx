// After the program quit unexpectedly: which tabs of the last session to reopen, the
// one in front when it quit named as such, and, when the crash left a report waiting,
// whether to send it. Only its two choices close it. Nothing says which file, if any,
// caused the crash, so every tab is offered alike.
import { useState } from 'react';
import { Modal } from '../frame/dialogs';
import { plural, textFor } from '../frame/texts';
import { Button, Checkbox } from '../widgets';
import { ReportView } from '../crash/ReportView';
import type { RecoveryEntry } from './recovery';
import '../crash/crash.css';

export interface CarriedQuestion {
  report: string;
  onCopy(): void;
}

export interface RecoveryDialogProps {
  entries: readonly RecoveryEntry[];
  question?: CarriedQuestion | null;
  onChoose(tokens: string[], send: boolean, always: boolean): void;
}

function EntryLabel({ entry }: { entry: RecoveryEntry }) {
  return (
    <span className="crash-tab-label">
      <span>{entry.name}</span>
      {entry.page !== undefined && <span className="crash-tab-page">{textFor('crash.page', { page: entry.page })}</span>}
      {entry.front && (
        <span className="crash-badge" data-tone="plain">
          {textFor('crash.frontTab')}
        </span>
      )}
    </span>
  );
}

export function RecoveryDialog({ entries, question, onChoose }: RecoveryDialogProps) {
  const [chosen, setChosen] = useState<ReadonlySet<string>>(() => new Set(entries.map((e) => e.token)));
  const [noneAtFirst] = useState(() => chosen.size === 0);
  const [send, setSend] = useState(false);
  const [always, setAlways] = useState(false);
  const [preview, setPreview] = useState(false);
  // Back from the report, the focus returns to the button that opened it.
  const [returned, setReturned] = useState(false);

  const tick = (token: string, on: boolean) => {
    const next = new Set(chosen);
    if (on) next.add(token);
    else next.delete(token);
    setChosen(next);
  };
  const tickSend = (on: boolean) => {
    setSend(on);
    if (!on) setAlways(false);
  };
  const closePreview = () => {
    setPreview(false);
    setReturned(true);
  };
  const choose = (tokens: string[]) => onChoose(tokens, send, send && always);
  const count = entries.filter((e) => chosen.has(e.token)).length;

  const actions = preview ? (
    <>
      {question && <Button onPress={question.onCopy}>{textFor('crash.copy')}</Button>}
      <Button
        onPress={() => {
          tickSend(false);
          closePreview();
        }}
      >
        {textFor('crash.dontSend')}
      </Button>
      <Button
        variant="primary"
        onPress={() => {
          setSend(true);
          closePreview();
        }}
      >
        {textFor('crash.send')}
      </Button>
    </>
  ) : (
    <>
      <Button onPress={() => choose([])} autoFocus={noneAtFirst && !returned}>
        {textFor('crash.startEmpty')}
      </Button>
      <Button
        variant="primary"
        isDisabled={count === 0}
        autoFocus={!noneAtFirst && !returned}
        onPress={() => choose(entries.filter((e) => chosen.has(e.token)).map((e) => e.token))}
      >
        {plural('crash.reopen', count)}
      </Button>
    </>
  );

  return (
    <Modal
      isOpen
      isRequired
      title={textFor('crash.title.main')}
      description={textFor(preview ? 'crash.server' : 'crash.chooseTabs')}
      size={preview ? 'wide' : 'form'}
      onOpenChange={() => {}}
      actions={actions}
    >
      {preview && question ? (
        <ReportView report={question.report} onBack={closePreview} />
      ) : (
        <>
          <fieldset className="crash-tabs">
            <legend className="paper-visually-hidden">{textFor('crash.tabs')}</legend>
            {entries.map((entry) => (
              <Checkbox
                key={entry.token}
                label={<EntryLabel entry={entry} />}
                isSelected={chosen.has(entry.token)}
                onChange={(on) => tick(entry.token, on)}
              />
            ))}
          </fieldset>
          {question && (
            <>
              <p>{textFor('crash.about')}</p>
              <Checkbox label={textFor('crash.sendThis')} isSelected={send} onChange={tickSend} />
              <Checkbox
                label={textFor('crash.always')}
                isSelected={always}
                isReadOnly={!send}
                onChange={setAlways}
                {...(send ? {} : { description: textFor('crash.alwaysNeedsSend') })}
              />
              <Button variant="ghost" onPress={() => setPreview(true)} autoFocus={returned}>
                {textFor('crash.viewReport')}
              </Button>
            </>
          )}
        </>
      )}
    </Modal>
  );
}
