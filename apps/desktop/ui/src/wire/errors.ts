// The one error that leaves the window's engine client, whatever failed underneath.

export class DesktopEngineError extends Error {
  override readonly name = 'DesktopEngineError';
  constructor(
    readonly code: string,
    message: string,
  ) {
    super(message);
  }
}

// Anything a command threw, as the client's error: the desktop program rejects with
// {kind, message}; anything else is a fault of our own.
export function toEngineError(thrown: unknown): DesktopEngineError {
  if (thrown instanceof DesktopEngineError) return thrown;
  if (typeof thrown === 'object' && thrown !== null && 'kind' in thrown) {
    const { kind, message } = thrown as { kind: unknown; message?: unknown };
    const code = String(kind);
    return new DesktopEngineError(code, typeof message === 'string' ? message : code);
  }
  return new DesktopEngineError('internal', thrown instanceof Error ? thrown.message : String(thrown));
}

// The abort every cancelled or superseded render ends with; the viewer counts and ignores it.
export function renderCancelled(): DOMException {
  return new DOMException('the render was cancelled', 'AbortError');
}

export function isAbort(error: unknown): boolean {
  return error instanceof DOMException && error.name === 'AbortError';
}
