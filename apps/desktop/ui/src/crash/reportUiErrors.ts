// The front end's own uncaught errors become crash reports. The program classifies the
// error and keeps the report; reporting must never cause another report, so a failed
// call is dropped without a word.
import type { Reporter, UiFailure } from '../errors';
import type { Shell } from '../shell';
import { invoke } from '../wire/client';

export interface UiErrorRecord {
  name: string;
  stack: string;
  rejection: boolean;
}

// Name and stack only of an Error object; for any other value both are empty.
export function uiErrorRecord(failure: UiFailure): UiErrorRecord {
  return { name: failure.name ?? '', stack: failure.stack ?? '', rejection: failure.source === 'unhandledrejection' };
}

export function reportUiErrors(shell: Pick<Shell, 'invoke'>): Reporter {
  return (failure) => {
    try {
      invoke(shell, 'report_ui_error', { ...uiErrorRecord(failure) }).catch(() => {});
    } catch {
      // A bridge that throws instead of rejecting is ignored the same way.
    }
  };
}
