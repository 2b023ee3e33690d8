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
import os, { tmpdir } from 'node:os';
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
// Inside each call the page's JSON.stringify and JSON.parse are timed where
// the bridge calls them, so what is left of a call is the crossing to native
// code and back with the native work.
const kPageScript = `
const done = arguments[arguments.length - 1];
const generatedWorkspace = ${generatedWorkspace.toString()};
const [materials, bodyChars, runs, firstRevision, loneSurrogateSource] = arguments;
(async () => {
  const bridge = window.__mivoraBridge;
  const document = generatedWorkspace(materials, bodyChars);
  let revision = await bridge.invoke('save_workspace', { revision: firstRevision, document }, {});
  const figures = { save: [], load: [], stringify: [], parse: [], bytes: 0, saveStringify: [], loadParse: [], wellFormed: [] };
  const timed = { stringify: 0, parse: 0 };
  const pageStringify = JSON.stringify;
  const pageParse = JSON.parse;
  JSON.stringify = (...value) => {
    const start = performance.now();
    const text = pageStringify(...value);
    timed.stringify += performance.now() - start;
    return text;
  };
  JSON.parse = (...text) => {
    const start = performance.now();
    const value = pageParse(...text);
    timed.parse += performance.now() - start;
    return value;
  };
  const loneSurrogate = new RegExp(loneSurrogateSource, 'g');
  const ids = Object.keys(document.objects);
  for (let run = 1; run <= runs; run += 1) {
    document.objects[ids[run % ids.length]].title = 'Edited ' + run;
    timed.stringify = 0;
    let start = performance.now();
    revision = await bridge.invoke('save_workspace', { revision, document }, {});
    figures.save.push(performance.now() - start);
    figures.saveStringify.push(timed.stringify);

    timed.parse = 0;
    start = performance.now();
    const loaded = await bridge.invoke('load_workspace', {}, {});
    figures.load.push(performance.now() - start);
    figures.loadParse.push(timed.parse);
    if (loaded.revision !== revision) throw new Error('the load answered another revision');

    start = performance.now();
    const text = pageStringify({ revision, document });
    figures.stringify.push(performance.now() - start);
    start = performance.now();
    text.replace(loneSurrogate, (escape) => (escape.length % 2 === 0 ? escape.slice(0, -6) + 'x' : escape));
    figures.wellFormed.push(performance.now() - start);
    start = performance.now();
    pageParse(text);
    figures.parse.push(performance.now() - start);
    figures.bytes = text.length;
  }
  JSON.stringify = pageStringify;
  JSON.parse = pageParse;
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

// The bridge's pass over a JSON text that turns lone surrogate escapes into
// U+FFFD, as the injected bridge script holds it.
const kLoneSurrogateSource = String.raw`\\+u[dD][89a-fA-F][0-9a-fA-F]{2}`;

// Where a save's time goes: the page's stringify inside the call and the
// well-formed pass (timed apart on the same text), then the crossing with
// the native work, of which the native read of the body and its store are
// timed apart by bridge_body_bench.
function saveBreakdown(page, native) {
  const stringify = median(page.saveStringify);
  const wellFormed = median(page.wellFormed);
  const rest = median(page.save) - stringify - wellFormed;
  const parse = median(native.save_parse_ms);
  const store = median(native.save_store_ms);
  return `  save breakdown: page stringify ${stringify.toFixed(1)} ms, well-formed pass ${wellFormed.toFixed(1)} ms,`
    + ` send + native + answer ${rest.toFixed(1)} ms (native parse ${parse.toFixed(1)} + validate and store ${store.toFixed(1)},`
    + ` so the crossing ${(rest - parse - store).toFixed(1)} ms)`;
}

// Where a load's time goes: the native read of the stored document and its
// answer text, the crossing, and the page's parse inside the call.
function loadBreakdown(page, native) {
  const parse = median(page.loadParse);
  const read = median(native.load_read_ms);
  const answer = median(native.load_answer_ms);
  const rest = median(page.load) - parse;
  return `  load breakdown: native read ${read.toFixed(1)} ms + answer text ${answer.toFixed(1)} ms,`
    + ` crossing ${(rest - read - answer).toFixed(1)} ms, page parse ${parse.toFixed(1)} ms`
    + ` (the page alone parses the same text in ${median(page.parse).toFixed(1)} ms)`;
}

describe('workspace bodies through the bridge', () => {
  const program = withProgram();
  test('save and load', async () => {
    const { app } = program;
    await app.driver.manage().setTimeouts({ script: kScriptTimeoutMs });
    const revision = await quietWorkspace(app);
    const page = await app.driver.executeAsyncScript(kPageScript, kMaterials, kBodyChars, kRuns, revision, kLoneSurrogateSource);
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
      `a ${(page.bytes / 1e6).toFixed(1)} MB workspace through the bridge, median of ${kRuns} calls from the page`
        + ` (load average ${os.loadavg().map((figure) => figure.toFixed(2)).join(', ')}):`,
      line('save', median(page.save), median(page.stringify), median(native.save_ms)),
      saveBreakdown(page, native),
      line('load', median(page.load), median(page.parse), median(native.load_ms)),
      loadBreakdown(page, native),
      `  open: the frame drawn ${opened.at.toFixed(1)} ms after the workspace page's navigation${opened.late ? ' (at most: it was already drawn)' : ''},`
        + ' its load through the bridge included',
    ].join('\n'));
  });
});
