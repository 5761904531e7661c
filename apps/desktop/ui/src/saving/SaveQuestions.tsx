// The questions a save asks before it writes: removing signatures, breaking a claimed
// standard, and what to do with a file another app changed under unsaved edits.
import { useSyncExternalStore } from 'react';
import { Alert, Modal } from '../frame/dialogs';
import { textFor } from '../frame/texts';
import { Button } from '../widgets';
import type { PlanSignature, Question, SaveFlows } from './flows';

const kKinds: Readonly<Record<string, string>> = {
  certification: 'save.kind.certification',
  docTimeStamp: 'save.kind.docTimeStamp',
  usageRights: 'save.kind.usageRights',
};

export const kindName = (kind: string) => textFor(kKinds[kind] ?? 'save.kind.approval');

// The kind a question names: a certification when any is one, else the first's.
export function questionKind(signatures: readonly PlanSignature[]): string {
  const kind = signatures.some((signature) => signature.kind === 'certification') ? 'certification' : (signatures[0]?.kind ?? 'approval');
  return kindName(kind);
}

export function signatureLines(signatures: readonly PlanSignature[]): string[] {
  const count = signatures.length;
  return signatures.map((signature, at) =>
    count === 1 ? textFor('save.signature', { kind: kindName(signature.kind) }) : textFor('save.signature.nth', { kind: kindName(signature.kind), n: at + 1, count }),
  );
}

function Signatures({ question }: { question: Extract<Question, { kind: 'signatures' }> }) {
  const kind = questionKind(question.signatures);
  const copy = question.copy === 'save';
  return (
    <Alert
      isOpen
      title={textFor(copy ? 'save.copy.title' : 'save.remove.title', { kind })}
      description={textFor(copy ? 'save.copy.body' : 'save.remove.body')}
      cancel={textFor('save.cancel')}
      confirm={textFor(copy ? 'save.copy.confirm' : 'save.remove.confirm')}
      confirmVariant="danger"
      onCancel={() => question.answer(false)}
      onConfirm={() => question.answer(true)}
    >
      <ul className="osmira-save-list">
        {signatureLines(question.signatures).map((line, at) => (
          <li key={at}>{line}</li>
        ))}
      </ul>
    </Alert>
  );
}

function Conformance({ question }: { question: Extract<Question, { kind: 'conformance' }> }) {
  return (
    <Alert
      isOpen
      title={textFor('save.conformance.title')}
      description={textFor('save.conformance.body')}
      cancel={textFor('save.cancel')}
      confirm={textFor('save.conformance.confirm')}
      onCancel={() => question.answer(false)}
      onConfirm={() => question.answer(true)}
    >
      <ul className="osmira-save-list">
        {question.warnings.map((warning, at) => (
          <li key={at}>{warning}</li>
        ))}
      </ul>
    </Alert>
  );
}

function Conflict({ question }: { question: Extract<Question, { kind: 'conflict' }> }) {
  const keep = () => question.answer('keep');
  return (
    <Modal
      isOpen
      role="alertdialog"
      isRequired
      onEscape={keep}
      onOpenChange={(open) => !open && keep()}
      title={textFor('save.conflict.title', { name: question.name })}
      description={textFor('save.conflict.body')}
      actions={
        <>
          <Button variant="danger" onPress={() => question.answer('reload')}>
            {textFor('save.conflict.reload')}
          </Button>
          <Button onPress={() => question.answer('overwrite')}>{textFor('save.conflict.overwrite')}</Button>
          <Button onPress={keep}>{textFor('edit.close.cancel')}</Button>
          <Button variant="primary" autoFocus onPress={() => question.answer('save-as')}>
            {textFor('save.conflict.saveAs')}
          </Button>
        </>
      }
    />
  );
}

export function SaveQuestions({ flows }: { flows: SaveFlows }) {
  const question = useSyncExternalStore(flows.question.subscribe, flows.question.get);
  if (!question) return null;
  if (question.kind === 'signatures') return <Signatures key="signatures" question={question} />;
  if (question.kind === 'conformance') return <Conformance key="conformance" question={question} />;
  return <Conflict key={`conflict ${question.doc}`} question={question} />;
}
