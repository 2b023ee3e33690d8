import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mustSucceed, quietWorkspace, withProgram } from './harness.mjs';

// JavaScript strings may hold lone surrogates, which the program's JSON reader
// refuses; the page's bridge sends each as U+FFFD instead.
describe('text the page sends is always well formed', () => {
  const program = withProgram();

  const kCases = [
    ['a title cut inside an emoji', 'Plan \ud83d', 'Plan \ufffd'],
    ['a lone low surrogate, then a lone high one', '\udc00\ud800', '\ufffd\ufffd'],
    ['a whole emoji', 'ok \ud83d\ude00', 'ok \ud83d\ude00'],
    ['a backslash written before "ud800"', '\\ud800', '\\ud800'],
    ['a backslash right before a lone surrogate', '\\\ud800', '\\\ufffd'],
  ];
  for (const [name, sent, received] of kCases) {
    test(`${name} arrives as its well-formed form`, async () => {
      assert.deepEqual(await mustSucceed(program.app, 'automation_echo', { value: sent }), received);
    });
  }

  test('a member name holding a lone surrogate arrives well formed too', async () => {
    const value = { '\udfff': ['\ud800\ud800x'] };
    assert.deepEqual(await mustSucceed(program.app, 'automation_echo', { value }), { '\ufffd': ['\ufffd\ufffdx'] });
  });

  test('a board title cut inside an emoji saves and loads', async () => {
    const base = await quietWorkspace(program.app);
    const document = { version: 1, boardTitle: 'Trip \ud83c', objects: {}, placements: [], edges: [] };
    assert.equal(await mustSucceed(program.app, 'save_workspace', { revision: base, document }), base + 1);
    const loaded = await mustSucceed(program.app, 'load_workspace');
    assert.equal(loaded.document.boardTitle, 'Trip \ufffd');
    const next = { ...loaded.document, boardTitle: 'Trip' };
    assert.equal(await mustSucceed(program.app, 'save_workspace', { revision: base + 1, document: next }), base + 2);
  });
});

describe('stylesheets of the workspace page', () => {
  const program = withProgram();

  // The page's own rules must win ties with the shared controls' rules, so the
  // controls come first in the cascade.
  test('the shared controls come before the page\'s own rules', async () => {
    const order = await program.app.driver.executeScript(() => {
      const selectors = [];
      for (const sheet of document.styleSheets) {
        for (const rule of sheet.cssRules) selectors.push(rule.selectorText ?? '');
      }
      const firstIndex = (pattern) => selectors.findIndex((selector) => pattern.test(selector));
      return { controls: firstIndex(/mivora-switch/), page: firstIndex(/^html,\s*body$/) };
    });
    assert.ok(order.controls >= 0 && order.page >= 0, JSON.stringify(order));
    assert.ok(order.controls < order.page, JSON.stringify(order));
  });
});
