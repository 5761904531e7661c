// The desktop program as a window's front end sees it, for unit tests of the parts
// installed on the frame: each command answers from the given table (a missing one fails,
// as an unbound command does), events are emitted by the test, and calls are recorded.
import { act } from '@testing-library/react';
import type { AppContext } from '../context';
import { errorSink } from '../errors';
import { kDefaultPreferences } from '../frame/preferences';
import type { Shell, ShellEvent } from '../shell';
import { slots } from '../slots';
import { keyValueStore } from '../storage';
import { DesktopEngineClient } from '../wire/engine';

export type Answer = (args: Record<string, unknown> | undefined) => unknown;

export function desktop(answers: Record<string, Answer> = {}) {
  const listeners = new Map<string, (event: ShellEvent<unknown>) => void>();
  const calls: { command: string; args: Record<string, unknown> | undefined }[] = [];
  const all: Record<string, Answer> = {
    preferences: () => kDefaultPreferences,
    system_motion: () => null,
    graphics_status: () => ({ applies: true, running: 'automatic', set: [], fellBack: false }),
    crash_settings: () => ({ enabled: false, available: true }),
    crash_question: () => null,
    crash_answer: () => null,
    session_recovery: () => null,
    session_reopen: () => null,
    ...answers,
  };
  const shell: Shell = {
    invoke: async <T,>(command: string, args?: Record<string, unknown> | Uint8Array) => {
      calls.push({ command, args: args as Record<string, unknown> | undefined });
      const answer = all[command];
      if (!answer) throw { code: 'unknown-command', message: command };
      return (await answer(args as Record<string, unknown>)) as T;
    },
    listen: async <T,>(event: string, handler: (event: ShellEvent<T>) => void) => {
      listeners.set(event, handler as (event: ShellEvent<unknown>) => void);
      return () => void listeners.delete(event);
    },
    tileBase: 'osmira://localhost/',
    fetch: () => Promise.reject(new Error('no network')),
    decode: () => Promise.reject(new Error('no images')),
    fromPixels: () => Promise.reject(new Error('no images')),
  };
  const context: AppContext = {
    shell,
    transport: 'webp',
    engine: new DesktopEngineClient(shell),
    storage: keyValueStore(() => null),
    errors: errorSink(() => {}),
    slots: slots(),
  };
  const emit = (event: string, payload: unknown) => act(() => listeners.get(event)?.({ event, payload }));
  const sent = (command: string) => calls.filter((call) => call.command === command).map((call) => call.args);
  return { context, shell, emit, sent, calls };
}

export const settle = () => act(() => new Promise((resolve) => setTimeout(resolve, 0)));
