// The one place where uncaught failures of the page land. Reporters plug in here;
// until one does, failures are only logged.

export interface UiFailure {
  message: string;
  stack?: string;
  source: 'error' | 'unhandledrejection';
}

export type Reporter = (failure: UiFailure) => void;

export interface ErrorSink {
  reportError(failure: UiFailure): void;
  addReporter(reporter: Reporter): void;
}

export function errorSink(log: (failure: UiFailure) => void = (f) => console.error(f.message)): ErrorSink {
  const reporters: Reporter[] = [];
  return {
    reportError(failure) {
      log(failure);
      for (const reporter of reporters) {
        try {
          reporter(failure);
        } catch {
          // A failing reporter must not fail the report of the others.
        }
      }
    },
    addReporter: (reporter) => void reporters.push(reporter),
  };
}

function describe(reason: unknown): Pick<UiFailure, 'message' | 'stack'> {
  if (reason instanceof Error) return reason.stack ? { message: reason.message, stack: reason.stack } : { message: reason.message };
  if (typeof reason === 'string') return { message: reason };
  try {
    return { message: JSON.stringify(reason) ?? String(reason) };
  } catch {
    return { message: String(reason) };
  }
}

// The window's one handler of both events.
export function catchWindowErrors(scope: Pick<Window, 'addEventListener'>, sink: ErrorSink): void {
  scope.addEventListener('error', (event: ErrorEvent) => {
    sink.reportError({ ...describe(event.error ?? event.message), source: 'error' });
  });
  scope.addEventListener('unhandledrejection', (event: PromiseRejectionEvent) => {
    sink.reportError({ ...describe(event.reason), source: 'unhandledrejection' });
  });
}
