// Faults the end-to-end checks cause on purpose, to see what becomes of the window's
// uncaught errors. Only the automation's test handle loads this module.

function readField(value: { field: number } | null): number {
  return value!.field;
}

// A TypeError left uncaught; gives the stack text the report must be read from.
export function throwTypeError(): string {
  let thrown: unknown;
  try {
    readField(JSON.parse('null') as { field: number } | null);
  } catch (error) {
    thrown = error;
  }
  setTimeout(() => {
    throw thrown;
  }, 0);
  return thrown instanceof Error ? (thrown.stack ?? '') : '';
}

// A promise rejected with a plain string that nothing handles.
export function rejectWithText(): void {
  void Promise.reject('rejected on purpose');
}
