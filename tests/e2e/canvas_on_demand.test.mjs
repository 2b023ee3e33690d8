// The board canvas is not part of the script the first screen waits for: the
// page names only the first screen's modules, and the canvas's module is
// fetched once that screen is drawn, before any board is opened.

import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { kMainPageUrl, withProgram } from './harness.mjs';
import { element, waitForScript } from './page_support.mjs';

const kCanvasModule = /\/assets\/BoardCanvasSeam-[^/]*\.js$/;

/** The scripts and preloads the page itself names, read from the page as the program serves it. */
function modulesNamedByPage(app) {
  return app.driver.executeAsyncScript(function (url, done) {
    fetch(url)
      .then((answer) => answer.text())
      .then(
        (html) => {
          const page = new DOMParser().parseFromString(html, 'text/html');
          const named = [...page.querySelectorAll('script[src], link[rel="modulepreload"]')];
          done(named.map((each) => each.getAttribute('src') ?? each.getAttribute('href')));
        },
        (reason) => done([`failed: ${String(reason)}`]),
      );
  }, kMainPageUrl);
}

describe('the board canvas on a first start', () => {
  const program = withProgram();

  test('is not among the modules the page names, and is fetched once the overview is drawn', async () => {
    const { app } = program;
    await element(app, 'section.boards-overview');
    const named = await modulesNamedByPage(app);
    assert.ok(named.some((href) => /\/assets\/studio-[^/]*\.js$/.test(href)), `the page names no entry script: ${named}`);
    assert.deepEqual(named.filter((href) => kCanvasModule.test(href)), []);

    await waitForScript(
      app,
      (pattern) => [...document.querySelectorAll('link[rel="modulepreload"]')].some((link) => new RegExp(pattern).test(link.href)),
      'the canvas module was not fetched once the overview was drawn',
      kCanvasModule.source,
    );
    assert.equal(await app.driver.executeScript(() => document.querySelector('.board-canvas') === null), true);
  });
});
