// Every command the front end sends must be one the native table answers,
// or one named below as not built yet; and every native command must be one
// the front end sends, or one named below as native-only.
//
//   node frontend_calls.test.mjs PATH/TO/mivora_command_names PATH/TO/playground

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readdirSync, readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join, relative, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';

/** Commands the front end already sends whose native side is not built yet. */
const COMMANDS_NOT_BUILT_YET = [
];

/** Native commands that no page sends. */
const NATIVE_ONLY_COMMANDS = [
  'put_image',
  'remove_transcription_model',
];

/** The one function through which the pages call native code. */
const CALL_FUNCTION = 'invokeCommand';
/** The window shell's injected object; only the call layer may touch it. */
const SHELL_BRIDGE_NAME = '__mivoraBridge';
const CALL_LAYER_FILE = join('src', 'shell', 'bridge.ts');
/** Calls every scan must find, so a scanner that finds nothing cannot pass. */
const KNOWN_CALLS = ['plugin:event|listen', 'save_workspace', 'put_original', 'append_wave_upload'];

const [commandNamesProgram, playgroundArgument] = process.argv.slice(2);
if (!commandNamesProgram || !playgroundArgument) {
  throw new Error('usage: node frontend_calls.test.mjs COMMAND_NAMES_PROGRAM PLAYGROUND_DIR');
}
const playgroundDir = resolve(playgroundArgument);

// The front end's own pinned parser, so this test adds no dependency.
const requireFromPlayground = createRequire(join(playgroundDir, 'package.json'));
const { parseAst } = await import(pathToFileURL(requireFromPlayground.resolve('rolldown/parseAst')).href);

function sourceFiles(folder) {
  const files = [];
  for (const entry of readdirSync(folder, { withFileTypes: true })) {
    const path = join(folder, entry.name);
    if (entry.isDirectory()) {
      if (entry.name !== 'testing') files.push(...sourceFiles(path));
    } else if (/\.(ts|tsx)$/.test(entry.name) && !/\.test\.(ts|tsx)$/.test(entry.name) && !entry.name.endsWith('.d.ts')) {
      files.push(path);
    }
  }
  return files;
}

function* nodesOf(node) {
  if (Array.isArray(node)) {
    for (const item of node) yield* nodesOf(item);
    return;
  }
  if (node === null || typeof node !== 'object') return;
  if (typeof node.type === 'string') yield node;
  for (const value of Object.values(node)) {
    if (value !== null && typeof value === 'object') yield* nodesOf(value);
  }
}

function stringValue(node) {
  if (node?.type === 'Literal' && typeof node.value === 'string') return node.value;
  if (node?.type === 'TemplateLiteral' && node.expressions.length === 0) return node.quasis[0].value.cooked;
  return undefined;
}

// Names bound once to a string in the file, the way a command name constant is.
function stringConstants(program) {
  const constants = new Map();
  for (const node of nodesOf(program)) {
    if (node.type !== 'VariableDeclaration' || node.kind !== 'const') continue;
    for (const declarator of node.declarations) {
      const value = stringValue(declarator.init);
      if (declarator.id.type === 'Identifier' && value !== undefined) constants.set(declarator.id.name, value);
    }
  }
  return constants;
}

function isCallFunction(callee) {
  if (callee.type === 'Identifier') return callee.name === CALL_FUNCTION;
  return callee.type === 'MemberExpression' && !callee.computed && callee.property.name === CALL_FUNCTION;
}

function where(file, source, node) {
  const line = source.slice(0, node.start).split('\n').length;
  return `${relative(playgroundDir, file)}:${line}`;
}

// Where the call function's name may stand without being a call the scan
// reads: its declaration, and the imports and exports that pass it on.
function namingPlaces(node) {
  if (node.type === 'FunctionDeclaration') return [node.id];
  if (['ImportSpecifier', 'ExportSpecifier'].includes(node.type)) return [node.imported ?? node.local, node.local, node.exported];
  return [];
}

function scanFrontEnd() {
  const sent = new Map();
  const unreadable = [];
  const bridgeUsers = [];
  for (const file of sourceFiles(join(playgroundDir, 'src'))) {
    const source = readFileSync(file, 'utf8');
    const program = parseAst(source, { lang: file.endsWith('.tsx') ? 'tsx' : 'ts' }, file);
    const constants = stringConstants(program);
    // Every mention of the call function by name, less those accounted for:
    // what is left passes it around as a value, out of the scan's sight.
    const mentions = new Map();
    const accounted = new Set();
    for (const node of nodesOf(program)) {
      if (node.type === 'Identifier' && node.name === SHELL_BRIDGE_NAME && relative(playgroundDir, file) !== CALL_LAYER_FILE) {
        bridgeUsers.push(where(file, source, node));
      }
      if (node.type === 'Identifier' && node.name === CALL_FUNCTION) mentions.set(node.start, node);
      for (const place of namingPlaces(node)) if (place) accounted.add(place.start);
      if (node.type !== 'CallExpression' || !isCallFunction(node.callee)) continue;
      accounted.add(node.callee.type === 'Identifier' ? node.callee.start : node.callee.property.start);
      const [first] = node.arguments;
      const name = stringValue(first) ?? (first?.type === 'Identifier' ? constants.get(first.name) : undefined);
      if (name === undefined) {
        unreadable.push(where(file, source, node));
      } else {
        sent.set(name, [...(sent.get(name) ?? []), where(file, source, node)]);
      }
    }
    for (const [start, node] of mentions) if (!accounted.has(start)) unreadable.push(where(file, source, node));
  }
  return { sent, unreadable, bridgeUsers };
}

const nativeNames = new Set(execFileSync(commandNamesProgram, { encoding: 'utf8' }).split('\n').filter(Boolean));
const { sent, unreadable, bridgeUsers } = scanFrontEnd();

test('the scan finds the front end\'s known calls and the native table lists commands', () => {
  for (const name of KNOWN_CALLS) assert.ok(sent.has(name), `no call of ${name} found`);
  assert.ok(nativeNames.size > 0, 'the native table printed no names');
});

test('every call names its command with a string the scan can read', () => {
  assert.deepEqual(unreadable, [],
    `${CALL_FUNCTION} calls whose command name is not a string literal or a string constant, or ${CALL_FUNCTION} passed on as a value`);
  assert.deepEqual(bridgeUsers, [], `pages reaching ${SHELL_BRIDGE_NAME} outside ${CALL_LAYER_FILE}`);
});

test('every command the front end sends is native or listed as not built yet', () => {
  const notBuilt = new Set(COMMANDS_NOT_BUILT_YET);
  const unknown = [...sent].filter(([name]) => !nativeNames.has(name) && !notBuilt.has(name))
    .map(([name, places]) => `${name} (${places.join(', ')})`);
  assert.deepEqual(unknown, []);
});

test('the list of commands not built yet holds only commands the front end sends and native code lacks', () => {
  assert.deepEqual(COMMANDS_NOT_BUILT_YET.filter((name) => nativeNames.has(name)), [], 'built now: remove them from the list');
  assert.deepEqual(COMMANDS_NOT_BUILT_YET.filter((name) => !sent.has(name)), [], 'no longer sent by the front end');
});

test('every native command is sent by the front end or listed as native-only', () => {
  const nativeOnly = new Set(NATIVE_ONLY_COMMANDS);
  assert.deepEqual([...nativeNames].filter((name) => !sent.has(name) && !nativeOnly.has(name)), []);
  assert.deepEqual(NATIVE_ONLY_COMMANDS.filter((name) => !nativeNames.has(name) || sent.has(name)), []);
});
