// The question about a crash report: asked in a dialog after the desktop program
// crashed, or opened on the report from the notice of a restarted document view or
// window. Only its answer buttons close it.
import { useState } from 'react';
import { Modal } from '../frame/dialogs';
import { textFor } from '../frame/texts';
import { Button, Checkbox } from '../widgets';
import type { CrashProcess, CrashView } from './question';
import { ReportView } from './ReportView';

export interface CrashQuestionDialogProps {
  process: CrashProcess;
  report: string;
  initialView: CrashView;
  onAnswer(send: boolean, always: boolean): void;
  onCopy(): void;
}

function description(view: CrashView, restarted: boolean): string {
  if (view === 'preview') return textFor('crash.server');
  return textFor(restarted ? 'crash.restarted' : 'crash.about');
}

// Made afresh for each question: the caller keys it by the question's id.
export function CrashQuestionDialog({ process, report, initialView, onAnswer, onCopy }: CrashQuestionDialogProps) {
  const [view, setView] = useState<CrashView>(initialView);
  const [always, setAlways] = useState(false);
  const restarted = process !== 'main';
  const previewing = view === 'preview';
  return (
    <Modal
      isOpen
      isRequired
      title={textFor(restarted ? 'crash.title.restarted' : 'crash.title.main')}
      description={description(view, restarted)}
      size={previewing ? 'wide' : 'form'}
      onOpenChange={() => {}}
      actions={
        <>
          {previewing && (
<Button onPress={onCopy}>{textFor('crash.copy')}</Button>
          )}
          <Button onPress={() => onAnswer(false, false)}>{textFor('crash.dontSend')}</Button>
          <Button variant="primary" onPress={() => onAnswer(true, always)} autoFocus={view === 'question'}>
            {textFor('crash.send')}
          </Button>
        </>
      }
    >
      {previewing ? (
        <ReportView report={report} onBack={() => setView('returned')} />
      ) : (
        <>
          {restarted && <p>{textFor('crash.about')}</p>}
          <Checkbox label={textFor('crash.always')} isSelected={always} onChange={setAlways} />
          <Button variant="ghost" onPress={() => setView('preview')} autoFocus={view === 'returned'}>
            {textFor('crash.viewReport')}
          </Button>
        </>
      )}
    </Modal>
  );
}
