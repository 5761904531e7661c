// The window's crash reporting and session recovery: the crash question as a dialog or
// a notice, the recovery dialog that takes its place after an unexpected end, and the
// settings section "privacy", all within the window's frame.
import type { AppContext } from '../context';
import type { Frame } from '../frame/frame';
import { textFor } from '../frame/texts';
import { RecoveryDialog } from '../recovery/RecoveryDialog';
import { sessionRecovery, useSessionRecovery, type SessionRecovery } from '../recovery/recovery';
import { CrashNotice } from './CrashNotice';
import { CrashQuestionDialog } from './CrashQuestionDialog';
import { PrivacySection, privacySummary } from './PrivacySection';
import { consoleLog, crashQuestions, kCrashFailed, useCrashQuestion, type CrashQuestion, type CrashQuestions, type FailureLog } from './question';
import { crashSettings, type CrashSettingsStore } from './settings';

export interface CrashReporting {
  readonly questions: CrashQuestions;
  readonly recovery: SessionRecovery;
  readonly settings: CrashSettingsStore;
  readonly ready: Promise<void>;
}

export function installCrashReporting(context: AppContext, { frame }: { frame: Frame }, log: FailureLog = consoleLog): CrashReporting {
  const { shell } = context;
  // Nothing is asked until the recovery dialog is known to be open or not.
  const questions = crashQuestions(shell, log, 'pending');
  const recovery = sessionRecovery(shell, log);
  const settings = crashSettings(shell, log);

  const copy = (report: string) =>
    frame.platform.copyText(report).then(
      (copied) => copied.ok || log(kCrashFailed, copied.reason),
      (reason: unknown) => log(kCrashFailed, reason),
    );

  function CrashDialogs() {
    const shown = useCrashQuestion(questions);
    const { entries } = useSessionRecovery(recovery);
    const { dialog, carried } = shown;
    const choose = (tokens: string[], send: boolean, always: boolean) => {
      recovery.reopen(tokens);
      if (carried) questions.answer(carried, send, always);
      recovery.forget();
    };
    return (
      <>
        {dialog && (
          <CrashQuestionDialog
            key={dialog.question.id}
            process={dialog.question.process}
            report={dialog.question.report}
            initialView={dialog.view}
            onAnswer={(send, always) => questions.answer(dialog.question, send, always)}
            onCopy={() => void copy(dialog.question.report)}
          />
        )}
        {entries && (
          <RecoveryDialog
            entries={entries}
            question={carried && { report: carried.report, onCopy: () => void copy(carried.report) }}
            onChoose={choose}
          />
        )}
      </>
    );
  }
  frame.addDialogs(<CrashDialogs />);

  // The notice takes the place of any other while it is shown.
  let noticed: { question: CrashQuestion; remove: () => void } | null = null;
  const showNotice = () => {
    const question = questions.get().notice;
    if (noticed?.question === question) return;
    noticed?.remove();
    noticed = null;
    if (!question || question.process === 'main') return;
    const process = question.process;
    noticed = {
      question,
      remove: frame.notices.show({
        tone: 'warning',
        message: textFor(process === 'engine' ? 'crash.notice' : 'crash.notice.webview'),
        bar: (
          <CrashNotice
            process={process}
            onSend={() => questions.answer(question, true, false)}
            onDismiss={() => questions.answer(question, false, false)}
            onViewReport={() => questions.openPreview()}
          />
        ),
      }),
    };
  };
  questions.subscribe(showNotice);

  const register = () => {
    const known = settings.get();
    if (!known) return;
    frame.settings.register({
      id: 'privacy',
      titleKey: 'settings.privacy',
      summary: privacySummary(known),
      content: () => <PrivacySection store={settings} shell={shell} log={log} />,
    });
  };
  settings.subscribe(register);

  recovery.subscribe(() => questions.setRecovery(recovery.get() ? 'open' : 'closed'));
  const ready = Promise.all([
    questions.start(),
    settings.start(),
    recovery.start().then((open) => questions.setRecovery(open ? 'open' : 'closed')),
  ]).then(() => {});
  return { questions, recovery, settings, ready };
}
