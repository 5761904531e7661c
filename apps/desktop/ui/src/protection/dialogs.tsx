// The protect dialog and the permissions password dialog. Passwords live only in the
// dialogs' own state, which goes with them when they close.
import { useEffect, useRef, useState, type RefObject } from 'react';
import { FieldError, Input, Label, Text, TextField as AriaTextField } from '../widgets/aria';
import { Modal } from '../frame/dialogs';
import { Button, Notice, Select, Switch } from '../widgets';
import {
  description,
  mainButton,
  problemsOf,
  signatureWarning,
  withChoice,
  type Choices,
  type ProblemField,
  type SignatureName,
  type Typed,
} from './protection';
import { protectText } from './texts';

interface PasswordFieldProps {
  label: string;
  value: string;
  onChange(value: string): void;
  shown: boolean;
  onShown(shown: boolean): void;
  showLabel: string;
  help?: string;
  error?: string | null;
  inputRef?: RefObject<HTMLInputElement | null>;
  onBlur?: () => void;
  isDisabled?: boolean;
}

function PasswordField({ label, value, onChange, shown, onShown, showLabel, help, error, inputRef, onBlur, isDisabled = false }: PasswordFieldProps) {
  return (
    <div className="osmira-password">
      <AriaTextField
        className="paper-field"
        value={value}
        onChange={onChange}
        type={shown ? 'text' : 'password'}
        isInvalid={Boolean(error)}
        isDisabled={isDisabled}
        {...(onBlur ? { onBlur } : {})}
      >
        <Label className="paper-field-label">{label}</Label>
        <Input className="paper-input" ref={inputRef} autoComplete="off" spellCheck={false} />
        {help && (
          <Text slot="description" className="paper-field-help">
            {help}
          </Text>
        )}
        <FieldError className="paper-field-error">{error}</FieldError>
      </AriaTextField>
      <Switch label={showLabel} isSelected={shown} onChange={onShown} isDisabled={isDisabled} />
    </div>
  );
}

export interface ProtectDialogProps {
  change: boolean;
  choices: Choices;
  signatures: readonly SignatureName[];
  pdfa: boolean;
  busy: 'protect' | 'copy' | null;
  error: string | null;
  onProtect(choices: Choices, typed: Typed, copy: boolean): void;
  onClose(): void;
}

export function ProtectDialog({ change, choices: start, signatures, pdfa, busy, error, onProtect, onClose }: ProtectDialogProps) {
  const [choices, setChoices] = useState(start);
  const [typed, setTyped] = useState<Typed>({ open: '', again: '', owner: '' });
  const [shown, setShown] = useState({ open: false, again: false, owner: false });
  const [tried, setTried] = useState(false);
  const [leftAgain, setLeftAgain] = useState(false);
  const refs: Record<ProblemField, RefObject<HTMLInputElement | null>> = { open: useRef(null), again: useRef(null), owner: useRef(null) };
  const problems = problemsOf(choices, typed, { tried, leftAgain });
  const visible = problems.filter((problem) => problem.visible);
  const errorOf = (field: ProblemField) => visible.find((problem) => problem.field === field)?.text ?? null;
  const general = visible.find((problem) => problem.field === null)?.text ?? null;
  const set = (change: Partial<Choices>) => setChoices(withChoice(choices, change));
  const warning = signatureWarning(signatures);
  const go = (copy: boolean) => {
    setTried(true);
    const first = problems[0];
    if (first) {
      if (first.field) refs[first.field].current?.focus();
      return;
    }
    onProtect(choices, typed, copy);
  };
  const busyNow = busy !== null;
  return (
    <Modal
      isOpen
      title={protectText(change ? 'change.title' : 'protect.title')}
      description={description(choices)}
      isRequired={busyNow}
      onOpenChange={(open) => !open && !busyNow && onClose()}
      actions={
        <>
          <Button isDisabled={busyNow} onPress={() => go(true)}>
            {protectText('saveCopy')}
          </Button>
          <Button isDisabled={busyNow} onPress={onClose}>
            {protectText('cancel')}
          </Button>
          <Button variant={warning ? 'danger' : 'primary'} isDisabled={busyNow} onPress={() => go(false)}>
            {busy === 'protect' ? protectText('button.busy') : mainButton(signatures.length, pdfa)}
          </Button>
        </>
      }
    >
      {error && <Notice tone="danger">{error}</Notice>}
      {warning && (
        <Notice tone="warning">
          <strong>{warning.title}</strong> {warning.body}
        </Notice>
      )}
      {pdfa && (
        <Notice>
          <strong>{protectText('pdfa.title')}</strong> {protectText('pdfa.body')}
        </Notice>
      )}
      {general && <Notice tone="danger">{general}</Notice>}
      <Switch label={protectText('field.requireOpen')} isSelected={choices.requireOpen} onChange={(requireOpen) => set({ requireOpen })} isDisabled={busyNow} />
      {choices.requireOpen && (
        <>
          <PasswordField
            label={protectText('field.open')}
            help={protectText('field.open.help')}
            value={typed.open}
            onChange={(open) => setTyped({ ...typed, open })}
            shown={shown.open}
            onShown={(open) => setShown({ ...shown, open })}
            showLabel={protectText('field.show', { field: protectText('field.open').toLowerCase() })}
            error={errorOf('open')}
            inputRef={refs.open}
            isDisabled={busyNow}
          />
          <PasswordField
            label={protectText('field.again')}
            value={typed.again}
            onChange={(again) => setTyped({ ...typed, again })}
            shown={shown.again}
            onShown={(again) => setShown({ ...shown, again })}
            showLabel={protectText('field.show', { field: 'the second typing' })}
            error={errorOf('again')}
            inputRef={refs.again}
            onBlur={() => setLeftAgain(true)}
            isDisabled={busyNow}
          />
        </>
      )}
      <Switch label={protectText('field.limit')} isSelected={choices.limit} onChange={(limit) => set({ limit })} isDisabled={busyNow} />
      {choices.limit && (
        <>
          <PasswordField
            label={protectText('field.owner')}
            value={typed.owner}
            onChange={(owner) => setTyped({ ...typed, owner })}
            shown={shown.owner}
            onShown={(owner) => setShown({ ...shown, owner })}
            showLabel={protectText('field.permissions.show')}
            error={errorOf('owner')}
            inputRef={refs.owner}
            isDisabled={busyNow}
          />
          <Select
            label={protectText('field.printing')}
            value={choices.printing}
            choices={(['highResolution', 'lowResolution', 'none'] as const).map((value) => ({ value, label: protectText(`printing.${value}`) }))}
            onChange={(printing) => set({ printing })}
          />
          <fieldset className="osmira-protect-allowed">
            <legend className="paper-field-label">{protectText('allowed')}</legend>
            <Switch label={protectText('field.copy')} isSelected={choices.copy} onChange={(copy) => set({ copy })} isDisabled={busyNow} />
            <Switch label={protectText('field.comment')} isSelected={choices.comment} onChange={(comment) => set({ comment })} isDisabled={busyNow} />
            <Switch
              label={protectText('field.fillForms')}
              isSelected={choices.fillForms}
              onChange={(fillForms) => set({ fillForms })}
              isDisabled={busyNow || choices.comment}
              {...(choices.comment ? { description: protectText('field.fillForms.locked') } : {})}
            />
            <Switch label={protectText('field.assemble')} isSelected={choices.assemble} onChange={(assemble) => set({ assemble })} isDisabled={busyNow} />
          </fieldset>
          <p className="paper-field-help">{protectText('limits.note')}</p>
        </>
      )}
      <Switch label={protectText('field.encryptMetadata')} isSelected={choices.encryptMetadata} onChange={(encryptMetadata) => set({ encryptMetadata })} isDisabled={busyNow} />
    </Modal>
  );
}

export type Purpose = 'remove' | 'change' | 'permit';

export interface PasswordDialogProps {
  purpose: Purpose;
  explanation: string;
  // The permissions password is asked for.
  field: boolean;
  wrong: 'empty' | 'wrong' | null;
  busy: boolean;
  error: string | null;
  onSubmit(password: string): void;
  onChange(): void;
  onClose(): void;
}

export function PasswordDialog({ purpose, explanation, field, wrong, busy, error, onSubmit, onChange, onClose }: PasswordDialogProps) {
  const [password, setPassword] = useState('');
  const [shown, setShown] = useState(false);
  const ref = useRef<HTMLInputElement | null>(null);
  const titles: Record<Purpose, [string, string]> = {
    remove: ['remove.title', 'remove.button'],
    change: ['change.title', 'change.button'],
    permit: ['permit.title', 'permit.button'],
  };
  const [title, button] = titles[purpose];
  // A refused password is focused and selected, to be typed again.
  useEffect(() => {
    if (wrong === null) return;
    ref.current?.focus();
    ref.current?.select();
  }, [wrong]);
  const submit = () => onSubmit(field ? password : '');
  return (
    <Modal
      isOpen
      title={protectText(title)}
      isRequired={busy}
      onOpenChange={(open) => !open && !busy && onClose()}
      actions={
        <>
          {purpose === 'remove' && (
            <Button isDisabled={busy} onPress={onChange}>
              {protectText('change.button')}
            </Button>
          )}
          <Button isDisabled={busy} onPress={onClose}>
            {protectText('cancel')}
          </Button>
          <Button variant={purpose === 'remove' ? 'danger' : 'primary'} isDisabled={busy} onPress={submit}>
            {busy ? protectText('checking') : protectText(button)}
          </Button>
        </>
      }
    >
      <p>{explanation}</p>
      {error && <Notice tone="danger">{error}</Notice>}
      {field && (
        <PasswordField
          label={protectText('field.permissions')}
          value={password}
          onChange={setPassword}
          shown={shown}
          onShown={setShown}
          showLabel={protectText('field.permissions.show')}
          error={wrong ? protectText(`password.${wrong}`) : null}
          inputRef={ref}
          isDisabled={busy}
        />
      )}
    </Modal>
  );
}
