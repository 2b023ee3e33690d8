// A PDF as users bring it, written by a word processor, dropped on a board:
// the reader's Find goes from page to page through its words, and the
// content search lists the PDF at the page that holds them, and a note
// written without a title by its first line.

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { readFile, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { Key } from 'selenium-webdriver';
import { kMainPageUrl, mustSucceed, quietWorkspace, withProgram } from './harness.mjs';
import { removeScratch, scratchFolder } from './media_support.mjs';
import { element, replaceText, waitForScript, waitForStored } from './page_support.mjs';

// The word processor's first start builds its profile; on a busy machine that
// takes a while. A bound, never a measure of speed.
const kConvertTimeoutMs = 600000;
// Two pages in a proportional font, as a document is usually set.
const kSurveyHtml = `<html><body style="font-family: 'Liberation Serif', serif">
<h1>Survey of the river</h1><p>The kingfisher hunts along the estuary.</p>
<h1 style="page-break-before: always">Appendix</h1><p>A grey heron nests below the weir.</p>
</body></html>`;
const kNoteBody = 'Heron sightings by the weir\nTwo birds at dawn.';

/** Converts `htmlPath` to a PDF beside it with the word processor; resolves with the PDF's path. */
function wordProcessorPdf(htmlPath, folder) {
  const profile = pathToFileURL(join(folder, 'office-profile')).href;
  const args = [`-env:UserInstallation=${profile}`, '--headless', '--convert-to', 'pdf:writer_pdf_Export', '--outdir', folder, htmlPath];
  return new Promise((resolve, reject) => {
    execFile('soffice', args, { timeout: kConvertTimeoutMs }, (error, _stdout, stderr) => {
      if (error) reject(new Error(`soffice failed: ${stderr || error.message}`));
      else resolve(htmlPath.replace(/\.html$/, '.pdf'));
    });
  });
}

/** A board "Readers" holding one note written without a title. */
const notesBoard = {
  version: 1,
  boardTitle: 'Readers',
  objects: { jotted: { id: 'jotted', kind: 'note', title: '', body: kNoteBody } },
  placements: [{ id: 'p-jotted', objectId: 'jotted', x: 0, y: 0, w: 300, h: 200, rotation: 0 }],
  edges: [],
};

// Runs in the page: drops the file on the board as a file manager does.
function dropFileScript(base64, name) {
  const bytes = Uint8Array.from(atob(base64), (character) => character.charCodeAt(0));
  const data = new DataTransfer();
  data.items.add(new File([bytes], name, { type: 'application/pdf' }));
  const target = document.querySelector('.board-canvas-seam');
  const box = target.getBoundingClientRect();
  const at = { clientX: box.left + box.width / 2, clientY: box.top + box.height / 2, bubbles: true, cancelable: true, dataTransfer: data };
  target.dispatchEvent(new DragEvent('dragover', at));
  target.dispatchEvent(new DragEvent('drop', at));
}

const findStatus = () => document.querySelector('.pdf-find-status')?.textContent ?? '';

describe('a PDF written by a word processor', () => {
  const program = withProgram();
  let scratch;
  let pdf;

  before(async () => {
    scratch = await scratchFolder();
    const htmlPath = join(scratch, 'survey.html');
    await writeFile(htmlPath, kSurveyHtml);
    pdf = await readFile(await wordProcessorPdf(htmlPath, scratch));
  });

  after(async () => {
    await removeScratch(scratch);
  });

  test('dropped on a board, opens in the reader, whose Find goes to the page of each word', async () => {
    const { app } = program;
    const revision = await quietWorkspace(app);
    await mustSucceed(app, 'save_workspace', { revision, document: notesBoard });
    await app.driver.get(kMainPageUrl);
    await element(app, '[data-placement="p-jotted"]');
    await app.driver.executeScript(dropFileScript, pdf.toString('base64'), 'survey.pdf');
    await waitForStored(app, (document) => Object.values(document.objects).some((material) => material.kind === 'pdf'), 'the dropped PDF was not stored');

    await (await element(app, 'button[aria-label="Open PDF survey.pdf"]')).click();
    await element(app, '.pdf-paper[data-page="0"][data-ready="true"]');
    await (await element(app, '.pdf-toolbar button[aria-expanded]')).click();
    const field = await element(app, 'input[aria-label="Find in PDF"]');
    const steps = [
      { query: 'heron', status: 'Match on page 2' },
      { query: '  KINGFISHER  hunts', status: 'Match on page 1' },
      { query: 'osprey', status: 'No text matches this search.' },
    ];
    for (const { query, status } of steps) {
      await replaceText(app, field, query, Key.ENTER);
      await waitForScript(app, (wanted) => document.querySelector('.pdf-find-status')?.textContent === wanted, `"${query}" did not end with "${status}"`, status);
    }
    assert.equal(await app.driver.executeScript(findStatus), 'No text matches this search.');
    assert.equal(await (await element(app, 'input[aria-label="Page number"]')).getAttribute('value'), '1');
  });

  test('the content search lists the PDF at the page of the words, and the note by its first line', async () => {
    const { app } = program;
    await (await element(app, 'dialog.material-dialog button[aria-label="Close dialog"]')).click();
    await waitForScript(app, () => document.querySelector('dialog.material-dialog') === null, 'the reader did not close');
    await app.driver.executeScript(() => document.activeElement?.blur());
    await app.driver.actions().keyDown(Key.CONTROL).keyDown(Key.SHIFT).sendKeys('f').keyUp(Key.SHIFT).keyUp(Key.CONTROL).perform();
    const field = await element(app, 'dialog.workspace-search input[aria-label="Find in workspace"]');
    await field.sendKeys('heron');
    const rows = () => [...document.querySelectorAll('.workspace-search-results [role="option"]')].map((row) => row.textContent);
    await waitForScript(app, () => {
      const shown = [...document.querySelectorAll('.workspace-search-results [role="option"]')].map((row) => row.textContent);
      return shown.some((text) => text.includes('Page 2')) && shown.some((text) => text.includes('Heron sightings by the weir'));
    }, 'the search did not list the PDF page and the note');
    const listed = await app.driver.executeScript(rows);
    assert.ok(listed.every((text) => !text.includes('Untitled')), JSON.stringify(listed));

    // Opening the PDF result shows its second page.
    await app.driver.executeScript(() => {
      [...document.querySelectorAll('.workspace-search-results [role="option"]')].find((row) => row.textContent.includes('Page 2')).click();
    });
    await element(app, '.pdf-paper[data-page="1"][data-ready="true"]');
    await waitForScript(app, () => document.querySelector('input[aria-label="Page number"]')?.value === '2', 'the reader did not open at the second page');
  });
});
