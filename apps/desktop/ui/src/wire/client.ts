// The front end's one way to the desktop program's commands and events, typed from the
// program's own table (commands.ts): a name or an argument that the table does not
// have fails to compile, and every answer and payload is read as the table says before
// anyone sees it. The shell underneath is the page's bridge, or a test's fake of it.
import type { Shell, Unlisten } from '../shell';
import { kAnswers, kEvents, kRecords, type Commands, type Events } from './commands';
import { DesktopEngineError } from './errors';
import { read, ShapeFault, type Shape } from './shape';

export type CommandName = keyof Commands;
export type EventName = keyof Events;
export type ArgsOf<K extends CommandName> = Commands[K]['args'];
export type AnswerOf<K extends CommandName> = Commands[K]['answer'];
export type PayloadOf<E extends EventName> = Events[E];

// A command whose arguments may all be left out is called without them.
type ArgsParam<K extends CommandName> = {} extends ArgsOf<K> ? [args?: ArgsOf<K>] : [args: ArgsOf<K>];

export type Wire = Pick<Shell, 'invoke' | 'listen'>;

function readAs<T>(shape: Shape, value: unknown, what: string): T {
  try {
    return read(shape, value, kRecords) as T;
  } catch (fault) {
    if (!(fault instanceof ShapeFault)) throw fault;
    throw new DesktopEngineError('protocol', `${what} is not what the program sends: ${fault.path} should be ${fault.expected}`);
  }
}

// Calls the command; resolves with its answer read as the table says, and rejects with
// the command's own failure as it came, or with a "protocol" error when the answer does
// not read. Bytes in the arguments travel as bytes.
export function invoke<K extends CommandName>(shell: Pick<Shell, 'invoke'>, name: K, ...[args]: ArgsParam<K>): Promise<AnswerOf<K>> {
  return invokeWith(shell, name, args);
}

// The same, for callers generic over several commands, which pass their arguments as
// one value.
export async function invokeWith<K extends CommandName>(shell: Pick<Shell, 'invoke'>, name: K, args: ArgsOf<K> | undefined): Promise<AnswerOf<K>> {
  const answer = await shell.invoke(name, args as Record<string, unknown> | undefined);
  const shape = kAnswers[name];
  // An answer of nothing is not looked at.
  if (shape === 'null') return null as AnswerOf<K>;
  return readAs<AnswerOf<K>>(shape, answer, `the answer to ${name}`);
}

// Listens for the event; its handler gets each payload that reads as the table says,
// and never one that does not.
export function listen<E extends EventName>(
  shell: Pick<Shell, 'listen'>,
  name: E,
  handler: (payload: PayloadOf<E>) => void,
  refused: (error: DesktopEngineError) => void = () => {},
): Promise<Unlisten> {
  return shell.listen(name, ({ payload }) => {
    let read_: PayloadOf<E>;
    try {
      read_ = readAs<PayloadOf<E>>(kEvents[name], payload, `the payload of ${name}`);
    } catch (error) {
      return refused(error as DesktopEngineError);
    }
    handler(read_);
  });
}

// Listens for every event of `routes`, each handed its payload: all of them or, when
// one cannot be listened for, none (those already listening are stopped and the
// failure is thrown). Resolves to what stops them all.
export async function listenAll(
  shell: Pick<Shell, 'listen'>,
  routes: readonly (readonly [EventName, (payload: never) => void])[],
): Promise<Unlisten> {
  const settled = await Promise.allSettled(routes.map(([event, route]) => listen(shell, event, route as (payload: unknown) => void)));
  const removers = settled.flatMap((result) => (result.status === 'fulfilled' ? [result.value] : []));
  const remove = () => {
    for (const stop of removers) stop();
  };
  const failed = settled.find((result) => result.status === 'rejected');
  if (failed) {
    remove();
    throw (failed as PromiseRejectedResult).reason;
  }
  return remove;
}
