// A 9 MB workspace saved and loaded through the bridge of the real program,
// timed in its page from the call to the answer, against the floor: the
// page's own JSON.stringify (save) or JSON.parse (load) of the same text plus
// the native work alone (bridge_body_bench: the body read and stored, or the
// document read and its answer written). Printed: medians, floor, ratio.
//
// The bench target `bridge_body_bench_run` builds both halves and runs this
// file through tests/e2e/run.sh.

import { execFile } from 'node:child_process';
import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { describe, test } from 'node:test';
import { kMainPageUrl, quietWorkspace, withProgram } from '../tests/e2e/harness.mjs';

const kMaterials = 5000;
const kBodyChars = 1650;
const kRuns = 7;
const kGoalRatio = 1.5;
// A loaded machine is slow; the figures say so, the run should not fail on it.
const kScriptTimeoutMs = 900000;
const kNativeTimeoutMs = 900000;

// Runs in node and, as text, in the page, so both hold the same document.
function generatedWorkspace(materials, bodyChars) {
  const sentence = 'Observations at the site: water level, soil samples, the footings, two interviews. ';
  const body = sentence.repeat(Math.ceil(bodyChars / sentence.length)).slice(0, bodyChars);
  const objects = {};
  const placements = [];
  for (let index = 0; index < materials; index += 1) {
    const id = `material-${index}`;
    objects[id] = { id, kind: 'note', title: `Field note ${index}`, body, role: 'Summary', createdAt: '2025-03-01T09:00:00.000Z' };
    placements.push({ id: `card-${index}`, objectId: id, x: (index % 50) * 240, y: Math.floor(index / 50) * 160, w: 240, h: 160, rotation: 0 });
  }
  return { version: 1, boardTitle: 'Bridge bench', objects, placements, edges: [] };
}

// In the page: stores the document, then per run edits one title, saves,
// loads, and times the page's own stringify and parse of the same text.
const kPageScript = `
const done = arguments[arguments.length - 1];
const generatedWorkspace = ${generatedWorkspace.toString()};
const [materials, bodyChars, runs, firstRevision] = arguments;
(async () => {
  const bridge = window.__mivoraBridge;
  const document = generatedWorkspace(materials, bodyChars);
  let revision = await bridge.invoke('save_workspace', { revision: firstRevision, document }, {});
  const figures = { save: [], load: [], stringify: [], parse: [], bytes: 0, request: [], answerHead: [], answerBody: [], answerParse: [], decode: [] };
  // Marks inside a bridge call, taken where it reaches the page's fetch:
  // the request sent, the answer's head in, its body read as text.
  const marks = {};
  const pageFetch = window.fetch;
  window.fetch = (...request) => {
    marks.sent = performance.now();
    return pageFetch(...request).then((response) => {
      marks.head = performance.now();
      const readText = response.text.bind(response);
      response.text = () => readText().then((text) => {
        marks.body = performance.now();
        return text;
      });
      return response;
    });
  };
  const ids = Object.keys(document.objects);
  for (let run = 1; run <= runs; run += 1) {
    document.objects[ids[run % ids.length]].title = 'Edited ' + run;
    let start = performance.now();
    revision = await bridge.invoke('save_workspace', { revision, document }, {});
    figures.save.push(performance.now() - start);

    start = performance.now();
    const loaded = await bridge.invoke('load_workspace', {}, {});
    const end = performance.now();
    figures.load.push(end - start);
    if (loaded.revision !== revision) throw new Error('the load answered another revision');
    figures.request.push(marks.sent - start);
    figures.answerHead.push(marks.head - marks.sent);
    figures.answerBody.push(marks.body - marks.head);
    figures.answerParse.push(end - marks.body);

    start = performance.now();
    const text = JSON.stringify({ revision, document });
    figures.stringify.push(performance.now() - start);
    const bytes = new TextEncoder().encode(text);
    start = performance.now();
    new TextDecoder().decode(bytes);
    figures.decode.push(performance.now() - start);
    start = performance.now();
    JSON.parse(text);
    figures.parse.push(performance.now() - start);
    figures.bytes = text.length;
  }
  return figures;
})().then(done, (failure) => done({ failure: String(failure) }));
`;

// In the workspace page just navigated to: the time from the navigation to
// the first frame drawn after the application frame appeared, with the
// stored workspace loaded through the bridge on the way. `late` when the
// frame was already there as the script started, so the figure is an upper
// bound.
const kOpenScript = `
const done = arguments[arguments.length - 1];
const frameShown = () => document.querySelector('.app-shell') !== null;
if (frameShown()) {
  done({ at: performance.now(), late: true });
} else {
  new MutationObserver((changes, observer) => {
    if (!frameShown()) return;
    observer.disconnect();
    requestAnimationFrame(() => done({ at: performance.now(), late: false }));
  }).observe(document.body, { childList: true, subtree: true });
}
`;

function median(samples) {
  const sorted = [...samples].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

function nativeWork(documentFile) {
  const program = process.env.MIVORA_BRIDGE_BODY_NATIVE;
  if (!program) throw new Error('MIVORA_BRIDGE_BODY_NATIVE is not set: run the bench through its target');
  return new Promise((resolve, reject) => {
    execFile(program, [documentFile, String(kRuns)], { timeout: kNativeTimeoutMs, maxBuffer: 1 << 20 }, (error, stdout, stderr) => {
      if (error) reject(new Error(`${program}: ${error.message} ${stderr}`));
      else resolve(JSON.parse(stdout));
    });
  });
}

function line(name, ours, page, native) {
  const floor = page + native;
  const ratio = ours / floor;
  return `  ${name}: ${ours.toFixed(1)} ms; floor ${floor.toFixed(1)} ms (page ${page.toFixed(1)} + native ${native.toFixed(1)}),`
    + ` ratio ${ratio.toFixed(2)}x (goal at most ${kGoalRatio}x: ${ratio <= kGoalRatio ? 'met' : 'NOT met'})`;
}

// Where a load's time goes: the request made and sent, the answer's head
// (the native work and the answer handed to the web view), its body read as
// text (the transfer and its decoding) and parsed, beside the page decoding
// and parsing the same text on its own.
function loadBreakdown(page) {
  const ms = (samples) => median(samples).toFixed(1);
  return `  load breakdown: request ${ms(page.request)} ms, answer head ${ms(page.answerHead)} ms,`
    + ` answer body read ${ms(page.answerBody)} ms, parse ${ms(page.answerParse)} ms`
    + ` (the page alone: decode ${ms(page.decode)} ms, parse ${ms(page.parse)} ms)`;
}

describe('workspace bodies through the bridge', () => {
  const program = withProgram();
  test('save and load', async () => {
    const { app } = program;
    await app.driver.manage().setTimeouts({ script: kScriptTimeoutMs });
    const revision = await quietWorkspace(app);
    const page = await app.driver.executeAsyncScript(kPageScript, kMaterials, kBodyChars, kRuns, revision);
    if (page.failure) throw new Error(page.failure);

    await app.driver.get(kMainPageUrl);
    const opened = await app.driver.executeAsyncScript(kOpenScript);

    const folder = await mkdtemp(path.join(tmpdir(), 'mivora-bridge-body-'));
    let native;
    try {
      const documentFile = path.join(folder, 'document.json');
      await writeFile(documentFile, JSON.stringify(generatedWorkspace(kMaterials, kBodyChars)));
      native = await nativeWork(documentFile);
    } finally {
      await rm(folder, { recursive: true, force: true });
    }
    console.log([
      `a ${(page.bytes / 1e6).toFixed(1)} MB workspace through the custom-scheme bridge, median of ${kRuns} calls from the page:`,
      line('save', median(page.save), median(page.stringify), median(native.save_ms)),
      line('load', median(page.load), median(page.parse), median(native.load_ms)),
      loadBreakdown(page),
      `  open: the frame drawn ${opened.at.toFixed(1)} ms after the workspace page's navigation${opened.late ? ' (at most: it was already drawn)' : ''},`
        + ' its load through the bridge included',
    ].join('\n'));
  });
});
