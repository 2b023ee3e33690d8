// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { jsonByteLength, utf8ByteLength } from './jsonSize';
import { CommandReducer } from './reducer';
import { buildDocument, buildMaterial, byId } from './testing';

function encodedBytes(text: string): number {
  return new TextEncoder().encode(text).length;
}

describe('the size of a JSON text, without writing it', () => {
  it('counts UTF-8 bytes as an encoder does', () => {
    for (const text of ['plain', 'é中😀', '\u{10ffff}x', 'a\ud800b']) {
      expect(utf8ByteLength(text)).toBe(encodedBytes(text));
    }
  });

  const values: ReadonlyArray<readonly [string, unknown]> = [
    ['plain text', 'hello'],
    ['escaped characters', 'quote " backslash \\ tab \t newline \n nul \u0000 bell \u0007'],
    ['characters of two, three and four bytes', 'é 中 😀'],
    ['lone surrogates, which are written escaped', 'a\ud800b\udfffc'],
    ['delete and the line separators', '\u007f \u2028 \u2029'],
    ['numbers', [0, -0, 1.5, -2e-7, 1e21, 123456789012345680000, Number.MAX_SAFE_INTEGER]],
    ['numbers written as null', [Number.NaN, Number.POSITIVE_INFINITY]],
    ['literals', [true, false, null]],
    ['members that are left out', { kept: 1, missing: undefined, call: () => 1, mark: Symbol('x') }],
    ['array slots written as null', [undefined, () => 1, Symbol('y'), 1]],
    ['empty containers', { list: [], record: {}, text: '' }],
    ['names that need escaping or are not ASCII', { 'a"b': 1, 'é': 2, '\n': 3, '10': 4, '2': 5 }],
    ['a member named __proto__', JSON.parse('{"__proto__": {"x": 1}, "y": [1]}')],
    ['a value with toJSON', { when: new Date(0), boxed: [new String('s'), new Number(3), new Boolean(false)] }],
    ['nested records', { a: { b: { c: [{ d: 'é' }, [[]]] } } }],
  ];

  it.each(values)('writes %s to the size JSON.stringify gives', (_name, value) => {
    expect(jsonByteLength(value)).toBe(encodedBytes(JSON.stringify(value)));
  });

  it('gives nothing written no size', () => {
    expect(jsonByteLength(undefined)).toBe(0);
  });

  it('measures a document that shares records with one measured before as if it were new', () => {
    const materials = Array.from({ length: 30 }, (_, index) =>
      buildMaterial('note', `note-${index}`, { title: `Note ${index}`, body: `body ${index}` }),
    );
    let document = buildDocument({ objects: byId(...materials) });
    expect(jsonByteLength(document)).toBe(encodedBytes(JSON.stringify(document)));
    const edits = [
      { type: 'editCanvasObject', id: 'note-3', fields: { title: 'A much longer title, with “quotes” and 😀' } },
      { type: 'editCanvasObject', id: 'note-3', fields: { title: 'x' } },
      { type: 'editCanvasObject', id: 'note-17', fields: { body: '' } },
    ] as const;
    for (const edit of edits) {
      document = CommandReducer(document, edit);
      expect(jsonByteLength(document)).toBe(encodedBytes(JSON.stringify(document)));
    }
  });
});
