// The question before unsaved edits would be lost. It must be answered: closing it or
// Escape keeps the edits, as Cancel does.
import { useSyncExternalStore } from 'react';
import { kCatalogue } from '../frame/catalogue';
import { Modal } from '../frame/dialogs';
import { textFor } from '../frame/texts';
import { Button } from '../widgets';
import { leaveLabel, questionBody, questionTitle, type UnsavedQuestions } from './questions';

const saveTitle = () => kCatalogue.find((entry) => entry.id === 'file.save')?.title ?? 'Save';

export function UnsavedQuestionDialog({ questions }: { questions: UnsavedQuestions }) {
  const question = useSyncExternalStore(questions.question.subscribe, questions.question.get);
  if (!question) return null;
  const stay = () => question.answer('stay');
  return (
    <Modal
      key={`${question.leaving} ${question.name}`}
      isOpen
      role="alertdialog"
      isRequired
      onEscape={stay}
      onOpenChange={(open) => !open && stay()}
      title={questionTitle(question)}
      description={questionBody(question.unsaved)}
      actions={
        <>
          <Button variant="danger" onPress={() => question.answer('leave')}>
            {leaveLabel(question.leaving)}
          </Button>
          <Button autoFocus={!question.canSave} onPress={stay}>
            {textFor('edit.close.cancel')}
          </Button>
          {question.canSave ? (
            <Button variant="primary" autoFocus onPress={() => question.answer('save')}>
              {saveTitle()}
            </Button>
          ) : null}
        </>
      }
    />
  );
}
