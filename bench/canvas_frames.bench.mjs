// Frame times of the board canvas in the real program's web view: a generated
// board is stored, the workspace page opens on it with each engine, and the
// page pans and zooms it by wheel input, one event a frame, while it records
// the time between animation frames. The same is measured on two reference
// pages: a plain React Flow page with 1,000 default nodes (built from
// bench/plain_flow, named by MIVORA_PLAIN_FLOW_PAGE), in the same web view,
// and a tldraw editor page with 1,000 shapes (built from bench/tldraw_page,
// named by MIVORA_TLDRAW_PAGE). Printed: median and 95th percentile per engine
// and scene, how many cards each put in the page, the ratio to the 16.7 ms
// frame budget, and the ratios of every engine or page to every other one
// measured on the same scene and gesture.
//
// The tldraw editor shows its shapes to a production page only when it is
// served over http (any other origin needs a licence key, and the editor
// takes itself off the page five seconds after it starts), and the program's
// window loads nothing but the program's own pages. Both reference pages are
// therefore also measured in WebKitGTK's own MiniBrowser (named by
// MIVORA_PLAIN_BROWSER), served by this file over loopback http into a view of
// the program's size: the plain React Flow page there ties those figures to
// the program's.
//
// The bench target `canvas_bench` installs and builds the reference pages and
// runs this file through tests/e2e/run.sh.

import { createServer } from 'node:http';
import { createRequire } from 'node:module';
import { readdir, readFile } from 'node:fs/promises';
import { loadavg } from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { kMainPageUrl, mustSucceed, quietWorkspace, withProgram } from '../tests/e2e/harness.mjs';

// The WebDriver client the end-to-end tests install.
const { Builder } = createRequire(new URL('../tests/e2e/harness.mjs', import.meta.url))('selenium-webdriver');

const kFrameBudgetMs = 1000 / 60;
const kMeasuredFrames = 90;
const kWarmupFrames = 10;
// A loaded machine draws slowly; the figures say so, the run should not fail on it.
const kScriptTimeoutMs = 900000;
const kPageTimeoutMs = 120000;
const kPanDeltaPx = 9;
const kZoomDeltaPx = 10;
const kZoomTurnFrames = 15;

const kEngines = [
  { name: 'React Flow engine', query: '' },
  { name: 'DOM engine', query: '?engine=dom' },
];

// Cards small enough that a thousand fit the window at once, and a board five
// times larger seen close up, so the engines must leave most cards out.
const kScenes = [
  { name: '1,000 cards, all visible', columns: 40, rows: 25, fit: true },
  { name: '5,000 cards on one board', columns: 100, rows: 50, camera: { x: -1800, y: -900, zoom: 0.65 } },
];
const kCard = { w: 150, h: 90, gapX: 20, gapY: 20 };
// Room the header and the tools take at the top of the window.
const kFitMargin = { x: 20, top: 80, bottom: 40 };

// The camera that shows the whole grid in a window of that size.
function fittedCamera(scene, size) {
  const width = scene.columns * (kCard.w + kCard.gapX);
  const height = scene.rows * (kCard.h + kCard.gapY);
  const zoom = Math.min((size.width - 2 * kFitMargin.x) / width, (size.height - kFitMargin.top - kFitMargin.bottom) / height);
  return { x: kFitMargin.x, y: kFitMargin.top, zoom };
}

// The program's view size, as last measured: the plain browser's view is given the same.
let programViewSize;

async function windowSize(app) {
  programViewSize = await viewSize(app.driver);
  return programViewSize;
}

function viewSize(driver) {
  return driver.executeScript(() => ({ width: window.innerWidth, height: window.innerHeight }));
}

function generatedBoard(scene, camera) {
  const objects = {};
  const placements = [];
  for (let row = 0; row < scene.rows; row += 1) {
    for (let column = 0; column < scene.columns; column += 1) {
      const id = `m${row}x${column}`;
      objects[id] = { id, kind: 'note', title: `Card ${row + 1}.${column + 1}`, body: 'Field note', role: 'Personal note', presentation: 'title' };
      placements.push({
        id: `p-${id}`,
        objectId: id,
        x: column * (kCard.w + kCard.gapX),
        y: row * (kCard.h + kCard.gapY),
        w: kCard.w,
        h: kCard.h,
        rotation: 0,
      });
    }
  }
  return { version: 1, boardTitle: 'Frame bench', objects, placements, edges: [], boardViews: { root: camera } };
}

async function openBoard(app, engine, scene) {
  await app.driver.manage().setTimeouts({ script: kScriptTimeoutMs, pageLoad: kPageTimeoutMs });
  const revision = await quietWorkspace(app);
  const camera = scene.fit === true ? fittedCamera(scene, await windowSize(app)) : scene.camera;
  await mustSucceed(app, 'save_workspace', { revision, document: generatedBoard(scene, camera) });
  await app.driver.get(`${kMainPageUrl}${engine.query}`);
  await app.driver.wait(
    () => app.driver.executeScript((selector) => document.querySelectorAll(selector).length > 0, kCardSelector),
    kPageTimeoutMs,
    'the board was not drawn',
  );
}

// Runs in the page: one wheel event before each frame, turning back every few
// frames so the view stays over the board, and the gaps between frames recorded.
function measureFrames(kind, frames, warmup, panDelta, zoomDelta, zoomTurn, cardSelector) {
  const done = arguments[arguments.length - 1];
  const canvas = document.querySelector('.board-canvas');
  const target =
    canvas.querySelector('.react-flow__pane') ?? canvas.querySelector('[data-engine]') ?? canvas.querySelector('.tl-canvas') ?? canvas;
  const box = canvas.getBoundingClientRect();
  const centre = { clientX: box.left + box.width / 2, clientY: box.top + box.height / 2 };
  // Counted before the gesture: the cards the engine draws for the scene as set up.
  const mounted = document.querySelectorAll(cardSelector).length;
  const gaps = [];
  let last;
  let frame = 0;
  const step = (time) => {
    if (last !== undefined && frame > warmup) gaps.push(time - last);
    last = time;
    frame += 1;
    if (frame > warmup + frames) {
      done({ gaps, mounted });
      return;
    }
    const direction = Math.floor(frame / zoomTurn) % 2 === 0 ? -1 : 1;
    const init =
      kind === 'pan'
        ? { ...centre, deltaX: panDelta * direction, deltaY: panDelta * direction, bubbles: true, cancelable: true }
        : { ...centre, deltaY: zoomDelta * direction, ctrlKey: true, bubbles: true, cancelable: true };
    target.dispatchEvent(new WheelEvent('wheel', init));
    requestAnimationFrame(step);
  };
  requestAnimationFrame(step);
}

// Runs in the page: the same gesture, counting the work each frame does
// instead of timing it, since counts do not depend on how busy the machine
// is. Per frame: React components that rendered (found by walking the fiber
// tree: a fiber object not seen at the last frame was worked on, and it
// rendered when it carries React's performed-work flag), grouped by the class
// of the first element each draws; DOM mutations by kind; and layout reads,
// each of which lays the page out again when it follows a write.
function measureWork(kind, frames, warmup, panDelta, zoomDelta, zoomTurn) {
  const done = arguments[arguments.length - 1];
  const canvas = document.querySelector('.board-canvas');
  const target =
    canvas.querySelector('.react-flow__pane') ?? canvas.querySelector('[data-engine]') ?? canvas.querySelector('.tl-canvas') ?? canvas;
  const box = canvas.getBoundingClientRect();
  const centre = { clientX: box.left + box.width / 2, clientY: box.top + box.height / 2 };
  const PERFORMED_WORK = 1;
  const RENDERING_TAGS = new Set([0, 1, 11, 15]);
  const HOST_TAGS = new Set([5, 6, 26, 27]);
  const rootElement = document.getElementById('root');
  const containerKey = rootElement === null ? undefined : Object.keys(rootElement).find((key) => key.startsWith('__reactContainer$'));
  const fiberRoot = containerKey === undefined ? undefined : rootElement[containerKey].stateNode;
  const drawnClass = (fiber) => {
    const stack = [fiber.child];
    while (stack.length > 0) {
      const next = stack.pop();
      if (next === null || next === undefined) continue;
      if (HOST_TAGS.has(next.tag)) {
        const node = next.stateNode;
        const name = node instanceof Element ? (node.getAttribute('class') ?? node.localName).split(' ')[0] || node.localName : '#text';
        return name;
      }
      stack.push(next.sibling, next.child);
    }
    return '(nothing)';
  };
  let seen = new Set();
  const rendersSince = () => {
    const now = new Set();
    const byClass = new Map();
    let total = 0;
    const stack = fiberRoot === undefined ? [] : [fiberRoot.current];
    while (stack.length > 0) {
      const fiber = stack.pop();
      now.add(fiber);
      if (!seen.has(fiber) && RENDERING_TAGS.has(fiber.tag) && (fiber.flags & PERFORMED_WORK) !== 0) {
        total += 1;
        const name = drawnClass(fiber);
        byClass.set(name, (byClass.get(name) ?? 0) + 1);
      }
      if (fiber.sibling !== null) stack.push(fiber.sibling);
      if (fiber.child !== null) stack.push(fiber.child);
    }
    seen = now;
    return { total, byClass };
  };
  const mutations = { style: 0, attributes: 0, added: 0, removed: 0, text: 0 };
  const observer = new MutationObserver((records) => {
    for (const record of records) {
      if (record.type === 'attributes') mutations[record.attributeName === 'style' ? 'style' : 'attributes'] += 1;
      else if (record.type === 'characterData') mutations.text += 1;
      else {
        mutations.added += record.addedNodes.length;
        mutations.removed += record.removedNodes.length;
      }
    }
  });
  let layoutReads = 0;
  const restorers = [];
  const countCalls = (owner, name) => {
    const original = owner[name];
    owner[name] = function counted(...args) {
      layoutReads += 1;
      return original.apply(this, args);
    };
    restorers.push(() => {
      owner[name] = original;
    });
  };
  const countGetter = (owner, name) => {
    const original = Object.getOwnPropertyDescriptor(owner, name);
    if (original?.get === undefined) return;
    Object.defineProperty(owner, name, {
      ...original,
      get() {
        layoutReads += 1;
        return original.get.call(this);
      },
    });
    restorers.push(() => Object.defineProperty(owner, name, original));
  };
  countCalls(Element.prototype, 'getBoundingClientRect');
  countCalls(Element.prototype, 'getClientRects');
  countCalls(window, 'getComputedStyle');
  for (const name of ['offsetWidth', 'offsetHeight', 'offsetLeft', 'offsetTop']) countGetter(HTMLElement.prototype, name);
  for (const name of ['clientWidth', 'clientHeight', 'scrollWidth', 'scrollHeight']) countGetter(Element.prototype, name);

  const totals = { frames: 0, framesRendering: 0, renders: 0, style: 0, attributes: 0, added: 0, removed: 0, text: 0, layoutReads: 0, mostRenders: 0 };
  const byClass = new Map();
  let frame = 0;
  const step = () => {
    observer.takeRecords();
    const renders = rendersSince();
    if (frame > warmup) {
      totals.frames += 1;
      totals.renders += renders.total;
      totals.mostRenders = Math.max(totals.mostRenders, renders.total);
      if (renders.total > 0) totals.framesRendering += 1;
      for (const [name, count] of renders.byClass) byClass.set(name, (byClass.get(name) ?? 0) + count);
      for (const key of ['style', 'attributes', 'added', 'removed', 'text']) totals[key] += mutations[key];
      totals.layoutReads += layoutReads;
    }
    for (const key of Object.keys(mutations)) mutations[key] = 0;
    layoutReads = 0;
    frame += 1;
    if (frame > warmup + frames + 1) {
      observer.disconnect();
      for (const restore of restorers) restore();
      const top = [...byClass].sort((a, b) => b[1] - a[1]).slice(0, 5);
      done({ ...totals, react: fiberRoot !== undefined, top });
      return;
    }
    const direction = Math.floor(frame / zoomTurn) % 2 === 0 ? -1 : 1;
    const init =
      kind === 'pan'
        ? { ...centre, deltaX: panDelta * direction, deltaY: panDelta * direction, bubbles: true, cancelable: true }
        : { ...centre, deltaY: zoomDelta * direction, ctrlKey: true, bubbles: true, cancelable: true };
    target.dispatchEvent(new WheelEvent('wheel', init));
    requestAnimationFrame(step);
  };
  rendersSince();
  observer.observe(document, { subtree: true, attributes: true, childList: true, characterData: true });
  requestAnimationFrame(step);
}

function workLine(scene, engine, kind, work) {
  const perFrame = (count) => (count / work.frames).toFixed(1);
  const top = work.top.map(([name, count]) => `${name} ${perFrame(count)}`).join(', ');
  const renders = work.react
    ? `renders ${perFrame(work.renders)} (most ${work.mostRenders}; ${work.framesRendering}/${work.frames} frames render${top === '' ? '' : `; ${top}`})`
    : 'renders not counted (no React root)';
  return (
    `work per frame: ${scene} | ${engine} | ${kind} | ${renders} | style writes ${perFrame(work.style)}` +
    ` | other attributes ${perFrame(work.attributes)} | nodes +${perFrame(work.added)} -${perFrame(work.removed)}` +
    ` | text ${perFrame(work.text)} | layout reads ${perFrame(work.layoutReads)}`
  );
}

function percentile(sorted, fraction) {
  return sorted[Math.min(sorted.length - 1, Math.floor(fraction * sorted.length))];
}

function figures(gaps) {
  const sorted = [...gaps].sort((a, b) => a - b);
  return { median: percentile(sorted, 0.5), p95: percentile(sorted, 0.95) };
}

// What each page draws a card as: our cards and the plain page's nodes carry
// data-placement; the tldraw editor draws its shapes as .tl-shape elements.
const kCardSelector = '[data-placement], .tl-shape';

const kPlainFlowPage = { name: 'plain React Flow page', folder: process.env.MIVORA_PLAIN_FLOW_PAGE, variable: 'MIVORA_PLAIN_FLOW_PAGE' };
const kTldrawPage = { name: 'tldraw editor page', folder: process.env.MIVORA_TLDRAW_PAGE, variable: 'MIVORA_TLDRAW_PAGE' };
const kReferencePages = [kPlainFlowPage, kTldrawPage];
const kPlainBrowser = process.env.MIVORA_PLAIN_BROWSER;
const kInPlainBrowser = ' in MiniBrowser';

// The script and style sheet a reference page's build made.
async function pageAssets(folder) {
  const assets = path.join(path.resolve(folder), 'assets');
  const files = await readdir(assets);
  const named = (extension) => files.find((file) => file.endsWith(extension));
  return { folder: assets, script: named('.js'), styles: named('.css') };
}

// The program's window navigates only within the program, so a reference page
// is put into one of its pages: the document is replaced by an empty one, the
// style sheet adopted and the script run, as the page's own would be.
async function showReferencePage(app, folder) {
  const assets = await pageAssets(folder);
  const read = (file) => readFile(path.join(assets.folder, file), 'utf8');
  const [script, styles] = await Promise.all([read(assets.script), read(assets.styles)]);
  const camera = fittedCamera(kScenes[0], await windowSize(app));
  await app.driver.executeScript((css, viewport) => {
    window.benchViewport = viewport;
    document.open();
    document.write('<!doctype html><html><body style="margin:0"><div id="root" class="board-canvas" style="width:100vw;height:100vh"></div></body></html>');
    document.close();
    const sheet = new CSSStyleSheet();
    sheet.replaceSync(css);
    document.adoptedStyleSheets = [sheet];
  }, styles, camera);
  await app.driver.executeScript(script);
}

// Each row is printed as soon as it is measured: a run cut short by the
// test file's time limit on a loaded machine still shows what it measured.
function printRow(row) {
  console.log(
    row.failure === undefined
      ? `measured: ${row.scene} | ${row.engine} | ${row.kind} | ${row.mounted} cards | median ${row.median.toFixed(2)} ms | p95 ${row.p95.toFixed(2)} ms`
      : `measured: ${row.scene} | ${row.engine} | ${row.kind} | failed: ${row.failure}`,
  );
}

async function measureGestures(driver, scene, engine) {
  for (const kind of kGestures) {
    let row;
    try {
      const { gaps, mounted } = await driver.executeAsyncScript(
        measureFrames,
        kind,
        kMeasuredFrames,
        kWarmupFrames,
        kPanDeltaPx,
        kZoomDeltaPx,
        kZoomTurnFrames,
        kCardSelector,
      );
      row = { scene, engine, kind, mounted, ...figures(gaps) };
    } catch (failure) {
      row = { scene, engine, kind, failure: `${failure?.name ?? 'Error'}: ${String(failure?.message ?? failure).split('\n')[0]}` };
    }
    results.push(row);
    printRow(row);
    try {
      const work = await driver.executeAsyncScript(
        measureWork,
        kind,
        kMeasuredFrames,
        kWarmupFrames,
        kPanDeltaPx,
        kZoomDeltaPx,
        kZoomTurnFrames,
      );
      workLines.push(workLine(scene, engine, kind, work));
    } catch (failure) {
      workLines.push(`work per frame: ${scene} | ${engine} | ${kind} | failed: ${String(failure?.message ?? failure).split('\n')[0]}`);
    }
    console.log(workLines.at(-1));
  }
}

const workLines = [];

const results = [];

// MIVORA_CANVAS_BENCH_ONLY, a regular expression, keeps only the runs whose
// names it matches: on a loaded machine the whole set can outlast the time
// one test file is given, so it can be measured in parts.
const kOnly = process.env.MIVORA_CANVAS_BENCH_ONLY === undefined ? undefined : new RegExp(process.env.MIVORA_CANVAS_BENCH_ONLY);
const chosen = (name) => kOnly === undefined || kOnly.test(name);
// MIVORA_CANVAS_BENCH_GESTURES, "pan", "zoom" or both joined by a comma, keeps only those gestures.
const kGestures = (process.env.MIVORA_CANVAS_BENCH_GESTURES ?? 'pan,zoom').split(',');

// Each measurement gets a program of its own, so a web view that gives up on one scene spoils no other.
for (const scene of kScenes) {
  for (const engine of kEngines) {
    if (!chosen(`${scene.name}, ${engine.name}`)) continue;
    describe(`${scene.name}, ${engine.name}`, () => {
      const program = withProgram();
      test('pan and zoom', async () => {
        const { app } = program;
        await openBoard(app, engine, scene);
        await measureGestures(app.driver, scene.name, engine.name);
      });
    });
  }
}

function waitForCards(driver, pageName) {
  return driver.wait(
    () => driver.executeScript((selector) => document.querySelectorAll(selector).length > 0, kCardSelector),
    kPageTimeoutMs,
    `the ${pageName} was not drawn`,
  );
}

if (chosen(`${kScenes[0].name}, ${kPlainFlowPage.name}`)) {
  describe(`${kScenes[0].name}, ${kPlainFlowPage.name}`, () => {
    const program = withProgram();
    test('pan and zoom', { skip: kPlainFlowPage.folder === undefined && `${kPlainFlowPage.variable} is not set` }, async () => {
      const { app } = program;
      await app.driver.manage().setTimeouts({ script: kScriptTimeoutMs, pageLoad: kPageTimeoutMs });
      await quietWorkspace(app);
      await showReferencePage(app, kPlainFlowPage.folder);
      await waitForCards(app.driver, kPlainFlowPage.name);
      await measureGestures(app.driver, kScenes[0].name, kPlainFlowPage.name);
    });
  });
}

const kContentTypes = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css' };

// Serves a reference page on the loopback interface: at "/" a document that
// sets the camera and loads the page's script and style sheet, and the
// page's built files under "/assets/".
async function serveReferencePage(folder, viewport) {
  const assets = await pageAssets(folder);
  const page =
    '<!doctype html><html><head><meta charset="utf-8">' +
    `<link rel="stylesheet" href="/assets/${assets.styles}">` +
    `<script>window.benchViewport = ${JSON.stringify(viewport)};</script>` +
    '</head><body style="margin:0"><div id="root" class="board-canvas" style="width:100vw;height:100vh"></div>' +
    `<script src="/assets/${assets.script}"></script></body></html>`;
  const served = new Map([
    ['/', page],
    [`/assets/${assets.script}`, await readFile(path.join(assets.folder, assets.script))],
    [`/assets/${assets.styles}`, await readFile(path.join(assets.folder, assets.styles))],
  ]);
  const server = createServer((request, response) => {
    const pathname = new URL(request.url, 'http://127.0.0.1').pathname;
    const body = served.get(pathname);
    if (body === undefined) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { 'content-type': kContentTypes[path.extname(pathname) || '.html'] }).end(body);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  // The browser keeps its connections open; they are ended with the server.
  const close = () =>
    new Promise((resolve) => {
      server.close(resolve);
      server.closeAllConnections();
    });
  return { url: `http://127.0.0.1:${server.address().port}/`, close };
}

// Gives the browser's page the view size the program's page had, so both draw the same area.
async function matchViewSize(driver, wanted) {
  const now = await viewSize(driver);
  const browserWindow = driver.manage().window();
  const rect = await browserWindow.getRect();
  await browserWindow.setRect({ width: rect.width + wanted.width - now.width, height: rect.height + wanted.height - now.height });
  return viewSize(driver);
}

const kProgramViewUnknown = { width: 1280, height: 800 };

for (const page of kReferencePages) {
  const name = `${page.name}${kInPlainBrowser}`;
  if (!chosen(`${kScenes[0].name}, ${name}`)) continue;
  describe(`${kScenes[0].name}, ${name}`, () => {
    let driver;
    before(async () => {
      if (kPlainBrowser === undefined || page.folder === undefined) return;
      driver = await new Builder()
        .disableEnvironmentOverrides()
        .usingServer(process.env.WEBDRIVER_URL)
        .withCapabilities({ browserName: 'MiniBrowser', 'webkitgtk:browserOptions': { binary: kPlainBrowser, args: ['--automation'] } })
        .build();
    });
    after(async () => {
      await driver?.quit();
    });
    const skip =
      (kPlainBrowser === undefined && 'MIVORA_PLAIN_BROWSER is not set') ||
      (page.folder === undefined && `${page.variable} is not set`);
    test('pan and zoom', { skip }, async () => {
      await driver.manage().setTimeouts({ script: kScriptTimeoutMs, pageLoad: kPageTimeoutMs });
      const size = await matchViewSize(driver, programViewSize ?? kProgramViewUnknown);
      console.log(`${name}: view ${size.width} × ${size.height}`);
      const server = await serveReferencePage(page.folder, fittedCamera(kScenes[0], size));
      try {
        await driver.get(server.url);
        await waitForCards(driver, name);
        await measureGestures(driver, kScenes[0].name, name);
      } finally {
        await server.close();
      }
    });
  });
}

const isReference = (row) => kReferencePages.some((page) => row.engine.startsWith(page.name));

// The reference pages are measured on the 1,000-card scene only; they are the
// yardstick of every scene, so a larger board is set against them too.
function ratioLines(rows) {
  const lines = ['scene | gesture | engine or page | against | median ratio | p95 ratio'];
  for (const row of rows) {
    for (const other of rows) {
      if (other === row || other.kind !== row.kind) continue;
      if (other.scene !== row.scene && (isReference(row) || !isReference(other))) continue;
      const against = other.scene === row.scene ? other.engine : `${other.engine} (${other.scene})`;
      lines.push(
        [row.scene, row.kind, row.engine, against, (row.median / other.median).toFixed(2), (row.p95 / other.p95).toFixed(2)].join(' | '),
      );
    }
  }
  return lines;
}

// The ratio of a row's figure to the plain React Flow page's for the same gesture, or a dash where that page was not measured.
function plainFlowRatio(rows, row, figure) {
  const plain = rows.find((other) => other.engine === kReferencePages[0].name && other.kind === row.kind);
  return plain === undefined ? '-' : (row[figure] / plain[figure]).toFixed(2);
}

// Frame times depend on how busy the machine is; the load it had says how far to trust them.
function loadLine() {
  const [one, five, fifteen] = loadavg().map((load) => load.toFixed(2));
  return `load average: ${one} (1 min), ${five} (5 min), ${fifteen} (15 min)`;
}

describe('figures', () => {
  test('printed', () => {
    const lines = [
      loadLine(),
      '',
      'scene | engine or page | gesture | cards in page | median ms | p95 ms | median / 16.7 ms | median / plain React Flow | p95 / plain React Flow',
    ];
    const measured = results.filter((row) => row.failure === undefined);
    for (const row of results) {
      if (row.failure !== undefined) {
        lines.push([row.scene, row.engine, row.kind, `failed: ${row.failure}`].join(' | '));
        continue;
      }
      lines.push(
        [
          row.scene,
          row.engine,
          row.kind,
          row.mounted,
          row.median.toFixed(2),
          row.p95.toFixed(2),
          (row.median / kFrameBudgetMs).toFixed(2),
          plainFlowRatio(measured, row, 'median'),
          plainFlowRatio(measured, row, 'p95'),
        ].join(' | '),
      );
    }
    console.log([...lines, '', ...ratioLines(measured), '', ...workLines].join('\n'));
  });
});
