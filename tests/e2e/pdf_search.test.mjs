import { before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { setTimeout as sleep } from 'node:timers/promises';
import { mustSucceed, quietWorkspace, withProgram } from './harness.mjs';

// The search view polls at this interval while PDF text is being indexed.
const kIndexingPollMs = 700;
const kIndexingDeadlineMs = 30000;
const kPageWidthPoints = 612;
const kPageHeightPoints = 792;
const kFontSizePoints = 14;
const kTextLeftPoints = 72;
const kTextTopPoints = 700;
const kLineHeightPoints = 20;

function pdfString(text) {
  return `(${text.replace(/[\\()]/g, (c) => `\\${c}`)})`;
}

// A PDF with one page per list of lines, in Helvetica (one of the fonts every
// PDF reader knows, so nothing is embedded). Offsets in the cross-reference
// table are counted in bytes, and the text is ASCII.
function textPdf(pages) {
  const objects = [];
  const add = (body) => {
    objects.push(body);
    return objects.length;
  };
  const catalog = add('');
  const pageTree = add('');
  const font = add('<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>');
  const kids = pages.map((lines) => {
    const drawing = lines.map((line, row) =>
      `BT /F1 ${kFontSizePoints} Tf ${kTextLeftPoints} ${kTextTopPoints - row * kLineHeightPoints} Td ${pdfString(line)} Tj ET`).join('\n');
    const contents = add(`<< /Length ${Buffer.byteLength(drawing)} >>\nstream\n${drawing}\nendstream`);
    return add(`<< /Type /Page /Parent ${pageTree} 0 R /MediaBox [0 0 ${kPageWidthPoints} ${kPageHeightPoints}]`
      + ` /Resources << /Font << /F1 ${font} 0 R >> >> /Contents ${contents} 0 R >>`);
  });
  objects[catalog - 1] = `<< /Type /Catalog /Pages ${pageTree} 0 R >>`;
  objects[pageTree - 1] = `<< /Type /Pages /Kids [${kids.map((kid) => `${kid} 0 R`).join(' ')}] /Count ${kids.length} >>`;

  let text = '%PDF-1.4\n';
  const offsets = objects.map((body, index) => {
    const offset = Buffer.byteLength(text);
    text += `${index + 1} 0 obj\n${body}\nendobj\n`;
    return offset;
  });
  const xref = Buffer.byteLength(text);
  text += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  text += offsets.map((offset) => `${String(offset).padStart(10, '0')} 00000 n \n`).join('');
  text += `trailer\n<< /Size ${objects.length + 1} /Root ${catalog} 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return Buffer.from(text, 'latin1');
}

function pdfWorkspace(noteBody, pdfHash) {
  return {
    version: 1,
    objects: {
      'note-heron': { kind: 'note', title: 'Field notes', body: noteBody },
      'pdf-survey': { kind: 'pdf', title: 'Survey', activeRevisionId: 'rev-survey' },
    },
    sourceRevisions: {
      'rev-survey': { id: 'rev-survey', sourceId: 'pdf-survey', kind: 'pdf', title: 'Survey', mediaHash: pdfHash },
    },
    placements: [],
    edges: [],
  };
}

describe('a content search finds notes and the pages of stored PDFs', () => {
  const program = withProgram();
  // The revision the workspace page stored as it opened.
  let base;
  before(async () => {
    base = await quietWorkspace(program.app);
  });

  // As the search view does: ask again while PDF text is still being indexed.
  async function contentSearch(query) {
    const deadline = Date.now() + kIndexingDeadlineMs;
    for (;;) {
      const request = { query, inbox: false, cursor: 0, content: true };
      const page = await mustSucceed(program.app, 'search_workspace', request);
      if (!page.pdf?.indexing) return page;
      assert.ok(Date.now() < deadline, 'PDF text was still being indexed at the deadline');
      await sleep(kIndexingPollMs);
    }
  }

  test('one query answers the note and the PDF page it occurs on', async () => {
    const pdf = textPdf([['Survey of the river'], ['A grey heron nests', 'below the weir.'], ['Appendix']]);
    const stored = await mustSucceed(program.app, 'put_original', pdf);
    assert.equal(stored.mime, 'application/pdf');
    const revision = await mustSucceed(program.app, 'save_workspace', {
      revision: base,
      document: pdfWorkspace('A heron waited by the weir at dawn.', stored.hash),
    });
    assert.equal(revision, base + 1);

    const page = await contentSearch('heron');
    assert.deepEqual(page.hits.map((hit) => hit.id), ['note-heron']);
    assert.equal(page.pdf.incomplete, false);
    assert.equal(page.pdf.matches.length, 1);
    const [match] = page.pdf.matches;
    assert.equal(match.id, 'pdf-survey');
    assert.equal(match.revision, 'rev-survey');
    assert.equal(match.page, 1);
    assert.match(match.snippet, /heron/);
  });

  test('only a first page that asked for content carries PDF matches', async () => {
    for (const request of [{ cursor: 0 }, { cursor: 0, content: false }, { cursor: 40, content: true }]) {
      const page = await mustSucceed(program.app, 'search_workspace', { query: 'heron', inbox: false, ...request });
      assert.equal('pdf' in page, false, JSON.stringify(request));
    }
  });

  test('after rebuild_workspace_search the PDF page is found again', async () => {
    assert.equal(await mustSucceed(program.app, 'rebuild_workspace_search', {}), null);
    const page = await contentSearch('"grey heron"');
    assert.deepEqual(page.pdf.matches.map((match) => [match.id, match.page]), [['pdf-survey', 1]]);
  });
});
