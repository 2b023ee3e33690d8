import { before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir, mkdtemp, readFile, readdir } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { mustSucceed, quietWorkspace, removeProgramHome, startProgram, waitForExit, withProgram } from './harness.mjs';

// The search view polls at this interval while PDF text is being indexed.
const kIndexingPollMs = 700;
const kIndexingDeadlineMs = 30000;
const kPageWidthPoints = 612;
const kPageHeightPoints = 792;
const kFontSizePoints = 14;
const kTextLeftPoints = 72;
const kTextTopPoints = 700;
const kLineSpacing = 1.4;
// Enough small print that reading it keeps the worker busy for seconds, so
// the program can be killed while it reads; the pages share one drawing, so
// the file stays small.
const kLongPdfPages = 500;
const kLinesPerLongPage = 90;
const kSmallPrintPoints = 5;
const kWorkerFlag = '--pdf-text-worker';
const kWorkerPollMs = 20;
const kWorkerDeadlineMs = 60000;
const kPrivateFolderMode = 0o700;

function pdfString(text) {
  return `(${text.replace(/[\\()]/g, (c) => `\\${c}`)})`;
}

// A PDF with one page per list of lines, in Helvetica (one of the fonts every
// PDF reader knows, so nothing is embedded); pages with the same lines share
// one drawing. Offsets in the cross-reference table are counted in bytes, and
// the text is ASCII.
function textPdf(pages, fontSize = kFontSizePoints) {
  const objects = [];
  const add = (body) => {
    objects.push(body);
    return objects.length;
  };
  const catalog = add('');
  const pageTree = add('');
  const font = add('<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>');
  const drawings = new Map();
  const kids = pages.map((lines) => {
    const drawing = lines.map((line, row) =>
      `BT /F1 ${fontSize} Tf ${kTextLeftPoints} ${kTextTopPoints - row * fontSize * kLineSpacing} Td ${pdfString(line)} Tj ET`).join('\n');
    if (!drawings.has(drawing)) {
      drawings.set(drawing, add(`<< /Length ${Buffer.byteLength(drawing)} >>\nstream\n${drawing}\nendstream`));
    }
    const contents = drawings.get(drawing);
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

// As the search view does: ask again while PDF text is still being indexed.
async function contentSearchIn(app, query, deadlineMs = kIndexingDeadlineMs) {
  const deadline = Date.now() + deadlineMs;
  for (;;) {
    const request = { query, inbox: false, cursor: 0, content: true };
    const page = await mustSucceed(app, 'search_workspace', request);
    if (!page.pdf?.indexing) return page;
    assert.ok(Date.now() < deadline, 'PDF text was still being indexed at the deadline');
    await sleep(kIndexingPollMs);
  }
}

describe('a content search finds notes and the pages of stored PDFs', () => {
  const program = withProgram();
  const contentSearch = (query) => contentSearchIn(program.app, query);
  // The revision the workspace page stored as it opened.
  let base;
  before(async () => {
    base = await quietWorkspace(program.app);
  });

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

// The PDF text workers the program runs, by pid: its threads' children
// (a short list, read quickly however busy the machine) in worker mode.
async function pdfWorkersOf(programPid) {
  const workers = [];
  try {
    for (const thread of await readdir(`/proc/${programPid}/task`)) {
      const children = await readFile(`/proc/${programPid}/task/${thread}/children`, 'utf8');
      for (const child of children.split(' ').filter(Boolean)) {
        const commandLine = await readFile(`/proc/${child}/cmdline`, 'utf8').catch(() => '');
        if (commandLine.split('\0')[1] === kWorkerFlag) workers.push(Number(child));
      }
    }
  } catch {
    // A thread that ended between the listing and the read.
  }
  return workers;
}

async function waitForPdfWorker(programPid) {
  const deadline = Date.now() + kWorkerDeadlineMs;
  for (;;) {
    const [worker] = await pdfWorkersOf(programPid);
    if (worker !== undefined) return worker;
    assert.ok(Date.now() < deadline, 'the program never started reading the PDF');
    await sleep(kWorkerPollMs);
  }
}

describe('a program killed while it reads a PDF', () => {
  test('leaves no worker behind and reads the PDF again on its next start', async () => {
    const home = await mkdtemp(join(tmpdir(), 'mivora-e2e-kept-'));
    const folders = {
      HOME: home,
      XDG_DATA_HOME: home,
      XDG_CACHE_HOME: join(home, '.cache'),
      XDG_CONFIG_HOME: join(home, '.config'),
    };
    await mkdir(folders.XDG_CACHE_HOME, { mode: kPrivateFolderMode });
    await mkdir(folders.XDG_CONFIG_HOME, { mode: kPrivateFolderMode });
    let app;
    try {
      app = await startProgram({ env: folders });
      const ledger = Array.from({ length: kLinesPerLongPage }, (_, line) =>
        `Ledger line ${line}: counts of waders, gulls and terns along the estuary at low water`);
      const pages = Array.from({ length: kLongPdfPages }, () => ledger);
      pages[kLongPdfPages - 1] = ['The kingfisher is noted on the last page.'];
      const stored = await mustSucceed(app, 'put_original', textPdf(pages, kSmallPrintPoints));
      const base = await quietWorkspace(app);
      await mustSucceed(app, 'save_workspace', { revision: base, document: pdfWorkspace('No birds here.', stored.hash) });

      const worker = await waitForPdfWorker(app.pid());
      process.kill(app.pid(), 'SIGKILL');
      assert.ok(await waitForExit(worker, kWorkerDeadlineMs), 'the PDF text worker outlived the program');
      await app.stop();

      app = await startProgram({ env: folders });
      await mustSucceed(app, 'load_workspace', {});
      const page = await contentSearchIn(app, 'kingfisher', kWorkerDeadlineMs);
      assert.equal(page.pdf.incomplete, false);
      assert.deepEqual(page.pdf.matches.map((match) => [match.id, match.page]), [['pdf-survey', kLongPdfPages - 1]]);
    } finally {
      await app?.stop();
      await removeProgramHome(home);
    }
  });
});
