#!/usr/bin/env node
// Makes the front end's wire table, apps/desktop/ui/src/wire/commands.ts, from
// commands.def and wire_shapes.def. The table is checked in; the front end's build and
// its unit tests fail while it differs from what this makes.
//
//   node wire.mjs            writes the table
//   node wire.mjs --check    exits 1, saying so, when the checked-in table is stale
//
// Adding a command: give it its row in commands.def (name, mode, arguments, answer),
// bind its body in the desktop program, run `node apps/desktop/src/commands/wire.mjs`,
// and call it from the front end as `wire.invoke('name', {...})`. A record that its
// answer or an event's payload carries gets an OSMIRA_RECORD row in wire_shapes.def.
import { readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
export const kTablePath = join(here, '../../ui/src/wire/commands.ts');

const kPrimitives = new Map([
  ['bool', 'boolean'],
  ['u32', 'number'],
  ['u64', 'number'],
  ['number', 'number'],
  ['string', 'string'],
  ['text', 'string'],
  ['bytes', 'Uint8Array'],
  ['json', 'unknown'],
  ['null', 'null'],
]);

function rows(text, macro) {
  const found = [];
  const pattern = new RegExp(`^${macro}\\((.*)\\)\\s*$`, 'gm');
  for (const [, inner] of text.matchAll(pattern)) {
    // Columns are names, numbers or double-quoted texts without quotes inside.
    found.push([...inner.matchAll(/"([^"]*)"|([^,\s][^,]*)/g)].map(([, quoted, bare]) => (quoted ?? bare).trim()));
  }
  return found;
}

function fail(message) {
  throw new Error(`wire table: ${message}`);
}

// A type of the notation as its shape: what the decoders read and the types name.
function parseType(text, where) {
  const alternatives = text.split('|').map((part) => part.trim());
  if (alternatives.length > 1) {
    if (alternatives.every((part) => /^'[^']*'$/.test(part))) return { choice: alternatives.map((part) => part.slice(1, -1)) };
    return { union: alternatives.map((part) => parseType(part, where)) };
  }
  const single = alternatives[0];
  if (/^'[^']*'$/.test(single)) return { choice: [single.slice(1, -1)] };
  const list = /^(.*)\[(\??)\]$/.exec(single);
  if (list) return { list: parseType(list[1], where), ...(list[2] ? { lenient: true } : {}) };
  if (kPrimitives.has(single)) return single;
  if (/^[A-Z]\w*$/.test(single)) return { record: single };
  return fail(`${where}: "${text}" is not a type`);
}

function parseFields(text, where, { defaults }) {
  if (text.trim() === '') return [];
  return text.split(',').map((part) => {
    const field = /^\s*(\w+)(\??):\s*([^=]+?)\s*(?:=\s*(.+?))?\s*$/.exec(part);
    if (!field) return fail(`${where}: "${part.trim()}" is not a field`);
    const [, key, optional, type, value] = field;
    if (value !== undefined && !defaults) fail(`${where}: ${key} has a default, which only records may give`);
    return {
      key,
      shape: parseType(type, `${where}.${key}`),
      presence: optional ? 'optional' : value !== undefined ? 'defaulted' : 'required',
      ...(value !== undefined ? { value: JSON.parse(value.replaceAll("'", '"')) } : {}),
    };
  });
}

export function readTables(commandsText, shapesText) {
  const commands = rows(commandsText, 'OSMIRA_COMMAND').map(([name, mode, args = '', answer = 'json']) => ({
    name,
    mode,
    args: parseFields(args, name, { defaults: false }),
    answer: parseType(answer, `${name} answer`),
  }));
  const records = rows(shapesText, 'OSMIRA_RECORD').map(([name, fields]) => ({
    name,
    fields: parseFields(fields, name, { defaults: true }),
  }));
  const events = rows(shapesText, 'OSMIRA_EVENT').map(([name, payload]) => ({ name, payload: parseType(payload, name) }));
  const limits = rows(shapesText, 'OSMIRA_LIMIT').map(([name, value]) => ({ name, value: Number(value) }));
  const known = new Set(records.map((record) => record.name));
  const check = (shape, where) => {
    if (typeof shape === 'string' || 'choice' in shape) return;
    if ('record' in shape && !known.has(shape.record)) fail(`${where} names ${shape.record}, which wire_shapes.def lacks`);
    if ('list' in shape) check(shape.list, where);
    if ('union' in shape) for (const part of shape.union) check(part, where);
  };
  for (const command of commands) {
    check(command.answer, command.name);
    for (const arg of command.args) check(arg.shape, `${command.name}.${arg.key}`);
  }
  for (const record of records) for (const field of record.fields) check(field.shape, `${record.name}.${field.key}`);
  for (const event of events) check(event.payload, event.name);
  return { commands, records, events, limits };
}

function typeOf(shape) {
  if (typeof shape === 'string') return kPrimitives.get(shape);
  if ('choice' in shape) return shape.choice.map((option) => `'${option}'`).join(' | ');
  if ('record' in shape) return shape.record;
  if ('union' in shape) return shape.union.map(typeOf).join(' | ');
  const item = typeOf(shape.list);
  return /[ |]/.test(item) ? `(${item})[]` : `${item}[]`;
}

function fieldType({ key, shape, presence }) {
  const type = typeOf(shape);
  return presence === 'optional' ? `${key}?: ${type} | null` : `${key}: ${type}`;
}

const quote = (text) => `'${text}'`;
const key = (text) => (/^[A-Za-z_]\w*$/.test(text) ? text : quote(text));
function shapeText(shape) {
  if (typeof shape === 'string') return quote(shape);
  if (Array.isArray(shape)) return `[${shape.map(shapeText).join(', ')}]`;
  if (typeof shape === 'boolean') return String(shape);
  return `{ ${Object.entries(shape).map(([name, part]) => `${name}: ${shapeText(part)}`).join(', ')} }`;
}

export function generate(commandsText, shapesText) {
  const { commands, records, events, limits } = readTables(commandsText, shapesText);
  const out = [];
  out.push(
    '// Made by apps/desktop/src/commands/wire.mjs from commands.def and wire_shapes.def;',
    '// edit those and run it again. The build and the unit tests refuse a stale copy.',
    "import type { Shape, RecordShape } from './shape';",
    '',
  );
  for (const record of records) {
    out.push(`export interface ${record.name} {`);
    for (const field of record.fields) {
      const type = typeOf(field.shape);
      out.push(`  ${field.presence === 'optional' ? `${field.key}?: ${type}` : `${field.key}: ${type}`};`);
    }
    out.push('}', '');
  }
  out.push('export interface Commands {');
  for (const command of commands) {
    const args = command.args.length === 0 ? 'Record<never, never>' : `{ ${command.args.map(fieldType).join('; ')} }`;
    out.push(`  ${command.name}: { args: ${args}; answer: ${typeOf(command.answer)} };`);
  }
  out.push('}', '', 'export interface Events {');
  for (const event of events) out.push(`  ${key(event.name)}: ${typeOf(event.payload)};`);
  out.push('}', '');
  out.push('export const kRecords: { readonly [name: string]: RecordShape } = {');
  for (const record of records) {
    out.push(`  ${record.name}: [`);
    for (const field of record.fields) {
      const value = field.value !== undefined ? `, ${JSON.stringify(field.value)}` : '';
      out.push(`    [${quote(field.key)}, ${shapeText(field.shape)}, ${quote(field.presence)}${value}],`);
    }
    out.push('  ],');
  }
  out.push('};', '');
  out.push('// What each answer is read as.', 'export const kAnswers: { readonly [K in keyof Commands]: Shape } = {');
  for (const command of commands) out.push(`  ${command.name}: ${shapeText(command.answer)},`);
  out.push('};', '', 'export const kEvents: { readonly [E in keyof Events]: Shape } = {');
  for (const event of events) out.push(`  ${key(event.name)}: ${shapeText(event.payload)},`);
  out.push('};', '');
  out.push('// The commands whose argument travels as raw bytes, and its key.', 'export const kBytesArgs: { readonly [K in keyof Commands]?: string } = {');
  for (const command of commands) {
    const bytes = command.args.filter((arg) => arg.shape === 'bytes');
    if (bytes.length > 1) fail(`${command.name} has more than one bytes argument`);
    if (bytes.length === 1) out.push(`  ${command.name}: ${quote(bytes[0].key)},`);
  }
  out.push('};', '', 'export const kLimits = {');
  for (const limit of limits) out.push(`  ${limit.name}: ${limit.value.toLocaleString('en-US').replaceAll(',', '_')},`);
  out.push('} as const;', '');
  return out.join('\n');
}

export function generateFromFiles() {
  return generate(readFileSync(join(here, 'commands.def'), 'utf8'), readFileSync(join(here, 'wire_shapes.def'), 'utf8'));
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const made = generateFromFiles();
  if (process.argv.includes('--check')) {
    if (readFileSync(kTablePath, 'utf8') !== made) {
      console.error('wire/commands.ts differs from commands.def: run node apps/desktop/src/commands/wire.mjs');
      process.exit(1);
    }
  } else {
    writeFileSync(kTablePath, made);
  }
}
