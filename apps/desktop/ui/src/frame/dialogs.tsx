// The window's dialogs. React Aria's modal keeps the focus inside while it is open and
// gives it back to the element that had it when it closes.
import type { ReactNode } from 'react';
import { Dialog, Heading, Modal as AriaModal, ModalOverlay } from '../widgets/aria';
import { textFor } from './texts';
import { Button, IconButton, type ButtonVariant } from '../widgets';

export type ModalSize = 'form' | 'wide';

export interface ModalProps {
  isOpen: boolean;
  title: string;
  description?: string;
  closeLabel?: string;
  size?: ModalSize;
  actions?: ReactNode;
  // No close button, no closing by a click outside or by Escape (unless `onEscape` says
  // what Escape does).
  isRequired?: boolean;
  onEscape?: () => void;
  onOpenChange(open: boolean): void;
  role?: 'dialog' | 'alertdialog';
  children?: ReactNode;
}

export function Modal({
  isOpen,
  title,
  description,
  closeLabel = textFor('dialog.close'),
  size = 'form',
  actions,
  isRequired = false,
  onEscape,
  onOpenChange,
  role = 'dialog',
  children,
}: ModalProps) {
  const onKeyDown = onEscape
    ? (event: React.KeyboardEvent) => {
        if (event.key !== 'Escape') return;
        event.preventDefault();
        event.stopPropagation();
        onEscape();
      }
    : undefined;
  return (
    <ModalOverlay
      className="paper-modal-overlay"
      isOpen={isOpen}
      onOpenChange={onOpenChange}
      isDismissable={!isRequired && role === 'dialog'}
      isKeyboardDismissDisabled={isRequired || onEscape !== undefined}
    >
      <AriaModal className="paper-modal" data-size={size}>
        {/* Escape reaches this wrapper from the dialog and everything in it. */}
        <div className="paper-modal-frame" onKeyDown={onKeyDown}>
          <Dialog className="paper-dialog" role={role}>
            <header className="paper-dialog-header">
              <Heading slot="title" className="paper-dialog-title">
                {title}
              </Heading>
              {!isRequired && <IconButton icon="close" label={closeLabel} onPress={() => onOpenChange(false)} />}
            </header>
            {description && <p className="paper-dialog-description">{description}</p>}
            {children && <div className="paper-dialog-body">{children}</div>}
            {actions && <footer className="paper-dialog-actions">{actions}</footer>}
          </Dialog>
        </div>
      </AriaModal>
    </ModalOverlay>
  );
}

export interface AlertProps {
  isOpen: boolean;
  title: string;
  description: string;
  cancel: string;
  confirm: string;
  confirmVariant?: ButtonVariant;
  onCancel(): void;
  onConfirm(): void;
  children?: ReactNode;
}

// Not closed by a click outside; Escape is its cancel button.
export function Alert({ isOpen, title, description, cancel, confirm, confirmVariant = 'primary', onCancel, onConfirm, children }: AlertProps) {
  return (
    <Modal
      isOpen={isOpen}
      title={title}
      description={description}
      role="alertdialog"
      isRequired
      onEscape={onCancel}
      onOpenChange={(open) => !open && onCancel()}
      actions={
        <>
          <Button onPress={onCancel}>{cancel}</Button>
          <Button variant={confirmVariant} onPress={onConfirm} autoFocus>
            {confirm}
          </Button>
        </>
      }
    >
      {children}
    </Modal>
  );
}

export interface ConfirmationProps {
  open: boolean;
  title: string;
  description: string;
  no: string;
  yes: string;
  yesVariant?: 'primary' | 'danger' | 'danger-filled';
  onAnswer(yes: boolean): void;
}

export function Confirmation({ open, title, description, no, yes, yesVariant = 'primary', onAnswer }: ConfirmationProps) {
  return (
    <Alert
      isOpen={open}
      title={title}
      description={description}
      cancel={no}
      confirm={yes}
      confirmVariant={yesVariant}
      onCancel={() => onAnswer(false)}
      onConfirm={() => onAnswer(true)}
    />
  );
}
