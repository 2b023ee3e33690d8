// The source reader in the real program: a stored PDF opens from its card and
// pdf.js draws its first page from ranges of the original; a voice note's
// transcript row is corrected in the reader and the correction is saved.

import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { By, until } from 'selenium-webdriver';
import { mustSucceed, withProgram } from './harness.mjs';
import { boardWith, element as pageElement, openStoredOnlyCard, pcmWav, replaceText } from './page_support.mjs';

const kScreenTimeoutMs = 90000;
const kSaveTimeoutMs = 60000;
const kPageWidthPoints = 612;
const kPageHeightPoints = 792;

function pdfString(text) {
  return `(${text.replace(/[\\()]/g, (c) => `\\${c}`)})`;
}

// One page a line, in Helvetica, with byte offsets counted for the
// cross-reference table.
function textPdf(pageLines) {
  const objects = [];
  const add = (body) => objects.push(body);
  add('');
  add('');
  add('<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>');
  const kids = pageLines.map((line) => {
    const drawing = `BT /F1 28 Tf 72 700 Td ${pdfString(line)} Tj ET`;
    const contents = add(`<< /Length ${Buffer.byteLength(drawing)} >>\nstream\n${drawing}\nendstream`);
    return add(`<< /Type /Page /Parent 2 0 R /MediaBox [0 0 ${kPageWidthPoints} ${kPageHeightPoints}]`
      + ` /Resources << /Font << /F1 3 0 R >> >> /Contents ${contents} 0 R >>`);
  });
  objects[0] = '<< /Type /Catalog /Pages 2 0 R >>';
  objects[1] = `<< /Type /Pages /Kids [${kids.map((kid) => `${kid} 0 R`).join(' ')}] /Count ${kids.length} >>`;
  let text = '%PDF-1.4\n';
  const offsets = objects.map((body, index) => {
    const offset = Buffer.byteLength(text);
    text += `${index + 1} 0 obj\n${body}\nendobj\n`;
    return offset;
  });
  const xref = Buffer.byteLength(text);
  text += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  text += offsets.map((offset) => `${String(offset).padStart(10, '0')} 00000 n \n`).join('');
  text += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return Buffer.from(text, 'latin1');
}

function element(app, css) {
  return pageElement(app, css, kScreenTimeoutMs);
}

describe('the source reader', () => {
  const program = withProgram();

  test('a PDF opens from its card and its first page is drawn with its text', async () => {
    const { app } = program;
    const stored = await mustSucceed(app, 'put_original', textPdf(['Survey of the river', 'A grey heron', 'Appendix']));
    const material = { id: 'survey', kind: 'pdf', title: 'Survey', mediaHash: stored.hash, mediaType: 'application/pdf', filename: 'survey.pdf', activeRevisionId: 'rev-survey' };
    const revision = { id: 'rev-survey', sourceId: 'survey', kind: 'pdf', title: 'Survey', capturedAt: '2026-01-02T10:00:00.000Z', mediaHash: stored.hash, mediaType: 'application/pdf' };
    await openStoredOnlyCard(app, boardWith(material, revision), kScreenTimeoutMs);

    await element(app, '.pdf-reader-dialog .pdf-paper[data-page="0"][data-ready="true"]');
    const firstPage = await element(app, '.pdf-reader-dialog .pdf-paper[data-page="0"] .textLayer');
    await app.driver.wait(async () => (await firstPage.getText()).includes('Survey of the river'), kScreenTimeoutMs, 'the text layer never held the page text');
    // A loaded machine may still be drawing (or drawing anew) the page's canvas: wait for its ink.
    let page;
    await app.driver.wait(async () => {
      page = await app.driver.executeScript(() => {
        const canvas = document.querySelector('.pdf-paper[data-page="0"] canvas');
        if (canvas === null || canvas.width === 0) return { width: 0, height: 0, inked: 0 };
        const pixels = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
        let inked = 0;
        for (let at = 0; at < pixels.length; at += 4) if (pixels[at + 3] > 0 && pixels[at] < 128) inked += 1;
        return { width: canvas.width, height: canvas.height, inked };
      });
      return page.inked > 100;
    }, kScreenTimeoutMs).catch(() => {});
    assert.ok(page.width > 0 && page.height > page.width, JSON.stringify(page));
    assert.ok(page.inked > 100, `the page canvas holds no drawn text: ${JSON.stringify(page)}`);
    assert.equal(await (await element(app, '.pdf-reader-dialog input[aria-label="Page number"]')).getAttribute('value'), '1');
    assert.equal(await (await element(app, '.pdf-toolbar span')).getText(), 'of 3');
  });

  test('a corrected transcript row is saved with the workspace', async () => {
    const { app } = program;
    const stored = await mustSucceed(app, 'put_original', pcmWav(8000));
    const transcript = {
      id: 'tr-1',
      model: 'tiny',
      createdAt: '2026-01-02T10:00:00.000Z',
      durationMs: 1000,
      raw: [
        { id: 'seg-1', startMs: 0, endMs: 500, text: 'the heron waits' },
        { id: 'seg-2', startMs: 500, endMs: 1000, text: 'by the weir' },
      ],
    };
    const material = { id: 'memo', kind: 'audio', role: 'Voice note', title: 'Memo', mediaHash: stored.hash, mediaType: 'audio/wav', activeRevisionId: 'rev-memo' };
    const revision = {
      id: 'rev-memo',
      sourceId: 'memo',
      kind: 'audio',
      title: 'Memo',
      capturedAt: '2026-01-02T10:00:00.000Z',
      mediaHash: stored.hash,
      mediaType: 'audio/wav',
      transcripts: [transcript],
      activeTranscripts: { primary: 'tr-1' },
    };
    await openStoredOnlyCard(app, boardWith(material, revision), kScreenTimeoutMs);

    await (await app.driver.wait(until.elementLocated(By.xpath('//*[contains(@class, "transcript-view")]//button[normalize-space(.)="Transcript options"]')), kScreenTimeoutMs)).click();
    await (await app.driver.wait(until.elementLocated(By.xpath('//*[@role="menu"]//button[normalize-space(.)="Edit transcript"]')), kScreenTimeoutMs)).click();
    const row = await element(app, '.source-dialog textarea[aria-label="Text at 00:00"]');
    await replaceText(app, row, 'the grey heron waits');
    await (await app.driver.wait(until.elementLocated(By.xpath('//*[contains(@class, "transcript-view")]//button[normalize-space(.)="Done"]')), kScreenTimeoutMs)).click();

    let saved;
    await app.driver.wait(async () => {
      saved = await mustSucceed(app, 'load_workspace', {});
      return saved?.document?.sourceRevisions?.['rev-memo']?.transcripts?.[0]?.edits?.['seg-1'] !== undefined;
    }, kSaveTimeoutMs, 'the correction was not saved');
    assert.deepEqual(saved.document.sourceRevisions['rev-memo'].transcripts[0].edits, { 'seg-1': 'the grey heron waits' });
    await element(app, '.source-dialog .transcript-text[data-row="0"]');
    assert.equal(await (await element(app, '.source-dialog .transcript-text[data-row="0"]')).getText(), 'the grey heron waits');
  });
});
