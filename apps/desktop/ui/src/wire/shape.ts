// What the desktop program's answers and events are read as: the shapes of the wire
// table (commands.ts), and the one reader of them. A value that does not read as its
// shape is refused with the path of the first fault; a record's optional field that does
// not read is left out, a defaulted one takes its default, and a lenient list leaves out
// the items that do not read. A value that reads is given back as it came, copied only
// where a field was left out or defaulted.

export type Shape =
  | 'bool'
  | 'u32'
  | 'u64'
  | 'number'
  | 'string'
  | 'text'
  | 'bytes'
  | 'json'
  | 'null'
  | { readonly choice: readonly string[] }
  | { readonly record: string }
  | { readonly list: Shape; readonly lenient?: boolean }
  | { readonly union: readonly Shape[] };

export type Presence = 'required' | 'optional' | 'defaulted';

export type FieldShape = readonly [key: string, shape: Shape, presence: Presence, value?: unknown];

export type RecordShape = readonly FieldShape[];

export type Records = { readonly [name: string]: RecordShape };

const kLargestU32 = 0xffff_ffff;

// Why a value did not read: the path to it, and what it should have been.
export class ShapeFault {
  constructor(
    readonly path: string,
    readonly expected: string,
  ) {}
}

const absent = (value: unknown) => value === undefined || value === null;

function describe(shape: Shape): string {
  if (typeof shape === 'string') return shape;
  if ('choice' in shape) return shape.choice.map((option) => `'${option}'`).join(' | ');
  if ('record' in shape) return shape.record;
  if ('list' in shape) return `${describe(shape.list)}[]`;
  return shape.union.map(describe).join(' | ');
}

// The value as its shape, or the fault.
export function read(shape: Shape, value: unknown, records: Records, path = ''): unknown {
  const refuse = () => {
    throw new ShapeFault(path || '(the value)', describe(shape));
  };
  if (typeof shape === 'string') {
    switch (shape) {
      case 'bool':
        return typeof value === 'boolean' ? value : refuse();
      case 'u32':
      case 'u64':
        return Number.isInteger(value) && (value as number) >= 0 && (shape === 'u64' || (value as number) <= kLargestU32) ? value : refuse();
      case 'number':
        return typeof value === 'number' && Number.isFinite(value) ? value : refuse();
      case 'string':
      case 'text':
        return typeof value === 'string' ? value : refuse();
      case 'bytes':
        return value instanceof Uint8Array ? value : refuse();
      case 'json':
        return value;
      case 'null':
        return absent(value) ? null : refuse();
    }
  }
  if ('choice' in shape) return typeof value === 'string' && shape.choice.includes(value) ? value : refuse();
  if ('union' in shape) {
    // The fault told is the first alternative's: with `T | null`, what was wrong with the T.
    let first: ShapeFault | null = null;
    for (const alternative of shape.union) {
      if (alternative === 'null' && absent(value)) return null;
      try {
        return read(alternative, value, records, path);
      } catch (fault) {
        if (!(fault instanceof ShapeFault)) throw fault;
        first ??= fault;
      }
    }
    throw first ?? new ShapeFault(path || '(the value)', describe(shape));
  }
  if ('list' in shape) {
    if (!Array.isArray(value)) return refuse();
    if (!shape.lenient) {
      let changed = false;
      const items = value.map((item, index) => {
        const got = read(shape.list, item, records, `${path}[${index}]`);
        changed ||= got !== item;
        return got;
      });
      return changed ? items : value;
    }
    return value.flatMap((item, index) => {
      try {
        return [read(shape.list, item, records, `${path}[${index}]`)];
      } catch (fault) {
        if (fault instanceof ShapeFault) return [];
        throw fault;
      }
    });
  }
  const fields = records[shape.record];
  if (!fields) throw new Error(`the wire table has no record ${shape.record}`);
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return refuse();
  const given = value as Record<string, unknown>;
  let copy: Record<string, unknown> | null = null;
  const change = (key: string, next: unknown) => {
    copy ??= { ...given };
    if (next === undefined) delete copy[key];
    else copy[key] = next;
  };
  for (const [key, field, presence, fallback] of fields) {
    const at = path ? `${path}.${key}` : key;
    const item = given[key];
    if (presence === 'required') {
      if (item === undefined && field !== 'json') throw new ShapeFault(at, describe(field));
      const got = read(field, item, records, at);
      if (got !== item) change(key, got);
      continue;
    }
    if (absent(item)) {
      if (presence === 'defaulted') change(key, fallback);
      else if (item === null) change(key, undefined);
      continue;
    }
    try {
      const got = read(field, item, records, at);
      if (got !== item) change(key, got);
    } catch (fault) {
      if (!(fault instanceof ShapeFault)) throw fault;
      change(key, presence === 'defaulted' ? fallback : undefined);
    }
  }
  return copy ?? value;
}
