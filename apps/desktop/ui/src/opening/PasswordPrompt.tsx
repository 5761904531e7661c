// The password dialog of an encrypted document. The password lives only in the input
// element: it goes to the reader once per submission and is never kept here.
import { useEffect, useRef, useState, useSyncExternalStore } from 'react';
import type { DocumentReader } from '../frame/documentSlot';
import type { FileHandle } from '../frame/platform';
import { Modal } from '../frame/dialogs';
import { Icon } from '../frame/icons';
import { textFor } from '../frame/texts';
import { Button, ToggleButton } from '../widgets';

export interface PasswordPromptProps {
  reader: Pick<DocumentReader, 'getState' | 'subscribe' | 'submitPassword' | 'cancel'>;
}

export function PasswordPrompt({ reader }: PasswordPromptProps) {
  const state = useSyncExternalStore(reader.subscribe, reader.getState);
  const [submitted, setSubmitted] = useState<FileHandle | null>(null);
  const [show, setShow] = useState(false);
  const input = useRef<HTMLInputElement>(null);
  const asking = state.phase === 'needs-password';
  const submitting = state.phase === 'opening' && submitted !== null && state.file === submitted;
  const isOpen = asking || submitting;
  const file = asking || submitting ? state.file : null;
  const wrong = asking && state.wrong;

  const lastFile = useRef<FileHandle | null>(null);
  useEffect(() => {
    if (file && file !== lastFile.current) {
      if (input.current) input.current.value = '';
      setShow(false);
    }
    if (file) lastFile.current = file;
  }, [file]);

  useEffect(() => {
    if (!isOpen) {
      if (input.current) input.current.value = '';
      if (submitted) setSubmitted(null);
    }
  }, [isOpen, submitted]);

  useEffect(() => {
    if (!wrong) return;
    const field = input.current;
    // The dialog moves the focus into itself first; the field takes it after that.
    const timer = setTimeout(() => {
      field?.focus();
      field?.select();
    }, 0);
    return () => clearTimeout(timer);
  }, [wrong, state]);

  const submit = (event?: { preventDefault(): void }) => {
    event?.preventDefault();
    const text = input.current?.value ?? '';
    if (text === '' || submitting || !asking) return;
    setSubmitted(state.file);
    void reader.submitPassword(text);
  };

  return (
    <Modal
      isOpen={isOpen}
      isRequired
      onEscape={() => reader.cancel()}
      onOpenChange={(open) => !open && reader.cancel()}
      title={textFor('password.title')}
      description={file ? textFor('password.description', { name: file.name }) : ''}
      actions={
        <>
          <Button onPress={() => reader.cancel()}>{textFor('dialog.cancel')}</Button>
          <Button variant="primary" type="submit" form="paper-password-form" isPending={submitting} onPress={() => submit()}>
            {submitting ? textFor('password.opening') : textFor('password.open')}
          </Button>
        </>
      }
    >
      <form id="paper-password-form" className="paper-password" onSubmit={submit}>
        <div className="paper-password-field" data-invalid={wrong || undefined}>
          <input
            ref={input}
            className="paper-password-input"
            type={show ? 'text' : 'password'}
            aria-label={textFor('password.label')}
            aria-invalid={wrong || undefined}
            aria-describedby={wrong ? 'paper-password-error' : undefined}
            readOnly={submitting}
            autoComplete="off"
            autoFocus
            data-lpignore="true"
            data-form-type="other"
            data-1p-ignore=""
            data-bwignore=""
          />
          <span className="paper-password-show">
            <ToggleButton isSelected={show} onChange={setShow} label={textFor('password.showLabel')}>
              {textFor('password.show')}
            </ToggleButton>
          </span>
        </div>
        {wrong && (
          <p role="alert" id="paper-password-error" className="paper-password-error">
            <Icon name="warning" size={16} />
            {textFor('password.wrong')}
          </p>
        )}
        <p className="paper-password-help">{textFor('password.help')}</p>
      </form>
    </Modal>
  );
}
