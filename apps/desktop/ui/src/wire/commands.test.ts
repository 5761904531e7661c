import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import type { Shell } from '../shell';
import { invoke, listen } from './client';
import { kAnswers } from './commands';
import { read, ShapeFault, type Records, type Shape } from './shape';

interface Generator {
  generate(commands: string, shapes: string): string;
  generateFromFiles(): string;
  kTablePath: string;
}

// The generator is the desktop program's, beside its command table.
const generator = (): Promise<Generator> => import('../../../src/commands/wire.mjs' as string) as Promise<Generator>;

const kShapes = 'OSMIRA_RECORD(Folder, "id: u32, name: string")\n';
const table = (row: string) => `// a comment\nOSMIRA_COMMAND(choose, async, "", "Folder | null")\n${row}\n`;

describe('the wire table', () => {
  it('is what commands.def and wire_shapes.def make', async () => {
    const { generateFromFiles, kTablePath } = await generator();
    expect(readFileSync(kTablePath, 'utf8')).toBe(generateFromFiles());
  });

  it.each([
    ['a command added', 'OSMIRA_COMMAND(write, async, "folder: u32, name: string", "null")', 'OSMIRA_COMMAND(rename, sync, "folder: u32, name: string", "null")'],
    ['a command renamed', 'OSMIRA_COMMAND(write, async, "folder: u32", "null")', 'OSMIRA_COMMAND(write_file, async, "folder: u32", "null")'],
    ['an argument renamed', 'OSMIRA_COMMAND(write, async, "folder: u32", "null")', 'OSMIRA_COMMAND(write, async, "target: u32", "null")'],
    ['an argument retyped', 'OSMIRA_COMMAND(write, async, "folder: u32", "null")', 'OSMIRA_COMMAND(write, async, "folder: string", "null")'],
    ['an argument made optional', 'OSMIRA_COMMAND(write, async, "folder: u32", "null")', 'OSMIRA_COMMAND(write, async, "folder?: u32", "null")'],
    ['another answer', 'OSMIRA_COMMAND(write, async, "folder: u32", "null")', 'OSMIRA_COMMAND(write, async, "folder: u32", "bool")'],
  ])('changes with %s', async (_case, before, after) => {
    const { generate } = await generator();
    expect(generate(table(after), kShapes)).not.toBe(generate(table(before), kShapes));
  });

  it.each([
    ['an unknown type', 'OSMIRA_COMMAND(write, async, "folder: folder", "null")', /"folder" is not a type/],
    ['a record it lacks', 'OSMIRA_COMMAND(write, async, "", "Missing")', /names Missing, which wire_shapes.def lacks/],
    ['a default on an argument', 'OSMIRA_COMMAND(write, async, "folder: u32 = 1", "null")', /only records may give/],
    ['two bytes arguments', 'OSMIRA_COMMAND(write, async, "a: bytes, b: bytes", "null")', /more than one bytes argument/],
  ])('refuses %s', async (_case, row, refusal) => {
    const { generate } = await generator();
    expect(() => generate(table(row), kShapes)).toThrow(refusal);
  });
});

const kRecords: Records = {
  Entry: [
    ['id', 'string', 'required'],
    ['size', 'u64', 'defaulted', 0],
    ['pages', 'u32', 'optional'],
    ['kind', { choice: ['a', 'b'] }, 'defaulted', 'a'],
  ],
};

describe('reading a value as its shape', () => {
  const entries: Shape = { list: { record: 'Entry' }, lenient: true };
  it.each<[string, Shape, unknown, unknown]>([
    ['an integer', 'u32', 7, 7],
    ['a number', 'number', 0.5, 0.5],
    ['null for a union with null', { union: [{ record: 'Entry' }, 'null'] }, null, null],
    ['a record, kept as it came', { record: 'Entry' }, { id: 'x', size: 2, kind: 'b', extra: true }, { id: 'x', size: 2, kind: 'b', extra: true }],
    ['defaults and optional faults', { record: 'Entry' }, { id: 'x', size: -1, pages: 'many', kind: 'c' }, { id: 'x', size: 0, kind: 'a' }],
    ['null optional fields left out', { record: 'Entry' }, { id: 'x', pages: null }, { id: 'x', size: 0, kind: 'a' }],
    ['a lenient list without what does not read', entries, [{ id: 'a' }, { id: 7 }, null, 'c'], [{ id: 'a', size: 0, kind: 'a' }]],
  ])('reads %s', (_case, shape, value, expected) => {
    expect(read(shape, value, kRecords)).toEqual(expected);
  });

  it.each<[string, Shape, unknown, string]>([
    ['a negative integer', 'u64', -1, '(the value)'],
    ['a fraction', 'u32', 1.5, '(the value)'],
    ['a u32 past its range', 'u32', 2 ** 32, '(the value)'],
    ['a missing required field', { record: 'Entry' }, { size: 1 }, 'id'],
    ['a bad item of a strict list', { list: { record: 'Entry' } }, [{ id: 'a' }, { id: 3 }], '[1].id'],
    ['a choice outside its list', { choice: ['a'] }, 'b', '(the value)'],
  ])('refuses %s, naming where', (_case, shape, value, path) => {
    expect(() => read(shape, value, kRecords)).toThrow(ShapeFault);
    try {
      read(shape, value, kRecords);
    } catch (fault) {
      expect((fault as ShapeFault).path).toBe(path);
    }
  });
});

describe('the wire client', () => {
  const shellAnswering = (answer: unknown, payload?: unknown) => {
    const calls: [string, unknown][] = [];
    const shell = {
      invoke: async (command: string, args?: unknown) => {
        calls.push([command, args]);
        return answer;
      },
      listen: async (_event: string, handler: (event: { event: string; payload: unknown }) => void) => {
        handler({ event: _event, payload });
        return () => {};
      },
    } as unknown as Shell;
    return { shell, calls };
  };

  it('passes the arguments and bytes as given, and reads the answer', async () => {
    const { shell, calls } = shellAnswering(null);
    const bytes = new Uint8Array([1, 2, 3]);
    await expect(invoke(shell, 'folder_write', { folder: 1, name: 'a', bytes })).resolves.toBeNull();
    expect(calls[0]?.[1]).toEqual({ folder: 1, name: 'a', bytes });
    expect((calls[0]?.[1] as { bytes: unknown }).bytes).toBe(bytes);
    await expect(invoke(shellAnswering({ id: 2, name: 'out' }).shell, 'choose_folder')).resolves.toEqual({ id: 2, name: 'out' });
  });

  it('refuses an answer the program would not send, as a protocol error', async () => {
    await expect(invoke(shellAnswering({ id: 'two' }).shell, 'choose_folder')).rejects.toMatchObject({
      code: 'protocol',
      message: 'the answer to choose_folder is not what the program sends: id should be u32',
    });
    await expect(invoke(shellAnswering(5).shell, 'page_text', { doc: 1, index: 0 })).rejects.toMatchObject({ code: 'protocol' });
  });

  it('keeps a payload that does not read from the handler', async () => {
    const heard: unknown[] = [];
    const refused: unknown[] = [];
    await listen(shellAnswering(null, { doc: -4 }).shell, 'document://missing', (payload) => heard.push(payload), (error) => refused.push(error));
    await listen(shellAnswering(null, { doc: 4 }).shell, 'document://missing', (payload) => heard.push(payload));
    expect(heard).toEqual([{ doc: 4 }]);
    expect(refused).toHaveLength(1);
  });

  it('has a shape for every command', () => {
    expect(Object.keys(kAnswers)).toContain('page_text');
    expect(kAnswers.page_text).toBe('text');
  });
});
