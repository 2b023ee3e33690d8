// @vitest-environment node
// No module of the front end may reach itself through relative imports, type
// imports included: a circle makes load order decide what is still undefined,
// and leaves modules that cannot be understood or tested apart.

import { describe, expect, it } from 'vitest';

/** Path (relative to this folder, "./" first) to source text. */
type Sources = Readonly<Record<string, string>>;

const RELATIVE_FROM = /^\s*(?:import|export)\b[^'"]*?\bfrom\s*['"](\.\.?\/[^'"]*)['"]/gm;
const RELATIVE_BARE_IMPORT = /^\s*import\s*['"](\.\.?\/[^'"]*)['"]/gm;
const MODULE_SUFFIXES = ['', '.ts', '.tsx', '/index.ts', '/index.tsx'];

function joinPath(fromFile: string, specifier: string): string {
  const parts = fromFile.split('/').slice(0, -1);
  for (const part of specifier.split('/')) {
    if (part === '..') parts.pop();
    else if (part !== '.') parts.push(part);
  }
  return ['.', ...parts.filter((part) => part !== '.')].join('/');
}

function importedModules(sources: Sources, file: string): string[] {
  const text = sources[file] ?? '';
  const specifiers = [...text.matchAll(RELATIVE_FROM), ...text.matchAll(RELATIVE_BARE_IMPORT)].map((match) => match[1] ?? '');
  return specifiers.flatMap((specifier) => {
    const base = joinPath(file, specifier);
    const found = MODULE_SUFFIXES.map((suffix) => base + suffix).find((path) => Object.hasOwn(sources, path));
    return found === undefined ? [] : [found];
  });
}

/** Each group of modules that import one another in a circle, by strongly connected components. */
function importCircles(sources: Sources): string[][] {
  const files = Object.keys(sources).sort();
  const imports = new Map(files.map((file) => [file, importedModules(sources, file)]));
  const order = new Map<string, number>();
  const lowest = new Map<string, number>();
  const open: string[] = [];
  const circles: string[][] = [];
  const visit = (file: string): void => {
    order.set(file, order.size);
    lowest.set(file, order.get(file) ?? 0);
    open.push(file);
    for (const next of imports.get(file) ?? []) {
      if (!order.has(next)) visit(next);
      if (open.includes(next)) lowest.set(file, Math.min(lowest.get(file) ?? 0, lowest.get(next) ?? 0));
    }
    if (lowest.get(file) !== order.get(file)) return;
    const group = open.splice(open.indexOf(file));
    if (group.length > 1 || (imports.get(file) ?? []).includes(file)) circles.push(group.sort());
  };
  for (const file of files) if (!order.has(file)) visit(file);
  return circles;
}

describe('importCircles', () => {
  it.each([
    ['a pair', { './a.ts': "import { b } from './b';", './b.ts': "import { a } from './a';" }, [['./a.ts', './b.ts']]],
    [
      'type-only, re-exports and parent folders',
      {
        './m/a.ts': "import type { B } from '../n/b';",
        './n/b.ts': "export { c } from './c';",
        './n/c.tsx': "import {\n  a,\n  type A,\n} from '../m/a';",
      },
      [['./m/a.ts', './n/b.ts', './n/c.tsx']],
    ],
    ['a folder index', { './a.ts': "import './dir';", './dir/index.ts': "import '../a';" }, [['./a.ts', './dir/index.ts']]],
    ['itself', { './a.ts': "import { a } from './a';" }, [['./a.ts']]],
    [
      'a diamond, packages and comments',
      {
        './a.ts': "import { b } from './b';\nimport { c } from './c';\nimport { useState } from 'react';",
        './b.ts': "import { d } from './d';",
        './c.ts': "// import { a } from './a';\nimport { d } from './d';",
        './d.ts': "import { other } from './missing';",
      },
      [],
    ],
  ])('finds %s', (_case, sources: Sources, circles) => {
    expect(importCircles(sources)).toEqual(circles);
  });
});

describe('the front end', () => {
  it('has no import circles', () => {
    const sources: Sources = import.meta.glob<string>('./**/*.{ts,tsx}', { query: '?raw', import: 'default', eager: true });
    expect(Object.keys(sources).length).toBeGreaterThan(100);
    expect(importCircles(sources).map((circle) => circle.join(' ⇄ '))).toEqual([]);
  });
});
