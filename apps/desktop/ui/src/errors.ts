// The one place where uncaught failures of the page land. Reporters plug in here;
// until one does, failures are only logged.

export interface UiFailure {
  message: string;
  // Only an Error object has these: its name, and its stack text when it has one.
  name?: string;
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

function describe(reason: unknown): Pick<UiFailure, 'message' | 'name' | 'stack'> {
  if (reason instanceof Error) {
    const { message, name, stack } = reason;
    return { message: String(message), name: String(name), ...(stack ? { stack: String(stack) } : {}) };
  }
  if (typeof reason === 'string') return { message: reason };
  try {
    return { message: JSON.stringify(reason) ?? String(reason) };
  } catch {
    return { message: Object.prototype.toString.call(reason) };
  }
}

// The window's one handler of both events. It never throws: a failure of its own would
// be one more uncaught error, and so one more report.
export function catchWindowErrors(scope: Pick<Window, 'addEventListener'>, sink: ErrorSink): void {
  const handle = (source: UiFailure['source'], reason: () => unknown) => {
    let failure: UiFailure;
    try {
      failure = { ...describe(reason()), source };
    } catch {
      failure = { message: 'an error that could not be read', source };
    }
    try {
      sink.reportError(failure);
    } catch {
      // The log itself failed; there is nowhere left to say so.
    }
  };
  scope.addEventListener('error', (event: ErrorEvent) => handle('error', () => event.error ?? event.message));
  scope.addEventListener('unhandledrejection', (event: PromiseRejectionEvent) => handle('unhandledrejection', () => event.reason));
}
