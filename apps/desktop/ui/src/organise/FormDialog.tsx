import type { ReactNode } from 'react';
import { Modal } from '../frame/dialogs';
import { textFor } from '../frame/texts';
import { Button } from '../widgets';

// A dialog of fields whose primary button runs it, as Enter in a field does.
export function FormDialog({
  title,
  run,
  runnable,
  onRun,
  onClose,
  size = 'form',
  children,
}: {
  title: string;
  run: string;
  runnable: boolean;
  onRun(): void;
  onClose(): void;
  size?: 'form' | 'wide';
  children: ReactNode;
}) {
  return (
    <Modal
      isOpen
      title={title}
      size={size}
      onOpenChange={(open) => !open && onClose()}
      actions={
        <>
          <Button onPress={onClose}>{textFor('organise.cancel')}</Button>
          <Button variant="primary" isDisabled={!runnable} onPress={onRun}>
            {run}
          </Button>
        </>
      }
    >
      <form
        className="osmira-organise-form"
        onSubmit={(event) => {
          event.preventDefault();
          onRun();
        }}
      >
        {children}
      </form>
    </Modal>
  );
}
