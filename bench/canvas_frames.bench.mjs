// Frame times of the board canvas in the real program's web view: a generated
// board of 1,000 cards is stored, the workspace page opens on it with each
// engine, and the page pans and zooms it by wheel input, one event a frame,
// while it records the time between animation frames. The floor is a plain
// React Flow page with 1,000 default nodes on the same grid, built from
// bench/plain_flow with the playground's own React and React Flow (named by
// MIVORA_PLAIN_FLOW_PAGE), run in the same web view with the same gestures.
//
// The engines and the floor alternate: each round starts one program and
// measures every page in it, in an order that turns by one page each round,
// so a change of the machine's load falls on all of them alike. Printed per
// engine and gesture: the median over the rounds of each round's 50th, 95th
// and 99th percentile frame and of its dropped frames, with the spread
// (lowest and highest round), and the ratio of each round's figure to the
// floor's in the same round, again as median and spread. The machine's load
// is printed before every round and with the figures.
//
// MIVORA_CANVAS_BENCH_ROUNDS (default 5) and MIVORA_CANVAS_BENCH_FRAMES
// (default 120 a gesture) size a run. MIVORA_CANVAS_BENCH_LARGE=1 adds a
// 5,000-card board seen close up, set against the same floor. The work each
// frame does (React renders, DOM mutations, layout reads, which do not vary
// with the load) is counted once, in the first round.
//
// Where MIVORA_PLAIN_BROWSER and MIVORA_TLDRAW_PAGE are set, the plain React
// Flow page and a tldraw editor page (built from bench/tldraw_page) are also
// measured in WebKitGTK's own MiniBrowser, served over loopback http into a
// view of the program's size, alternating in the same way: that editor shows
// its shapes to a production page only over http, and the program's window
// loads nothing but the program's own pages.
//
// The bench targets `canvas_bench` and `canvas_bench_quick` build the pages
// and run this file through tests/e2e/run.sh; a full run with the larger board
// and the MiniBrowser rounds outlasts that script's usual ten minutes a file on
// a loaded machine, so `canvas_bench` gives it an hour.

import { createServer } from 'node:http';
import { createRequire } from 'node:module';
import { readFileSync } from 'node:fs';
import { readdir, readFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { kMainPageUrl, mustSucceed, quietWorkspace, withProgram } from '../tests/e2e/harness.mjs';

// The WebDriver client the end-to-end tests install.
const { Builder } = createRequire(new URL('../tests/e2e/harness.mjs', import.meta.url))('selenium-webdriver');

const kFrameBudgetMs = 1000 / 60;
// Animation frames come on the display's beat, so the same speed gives ratios a little either side of 1.
const kTieTolerance = 0.02;
const kRounds = positiveNumber('MIVORA_CANVAS_BENCH_ROUNDS', 5);
const kMeasuredFrames = positiveNumber('MIVORA_CANVAS_BENCH_FRAMES', 120);
const kWarmupFrames = 10;
// A loaded machine draws slowly; the figures say so, the run should not fail on it.
const kScriptTimeoutMs = 900000;
const kPageTimeoutMs = 120000;
const kPanDeltaPx = 9;
const kZoomDeltaPx = 10;
const kZoomTurnFrames = 15;

function positiveNumber(variable, fallback) {
  const value = Number(process.env[variable] ?? fallback);
  if (!Number.isInteger(value) || value < 1) throw new Error(`${variable} must be a whole number above 0`);
  return value;
}

const kEngines = [
  { name: 'React Flow engine', query: '' },
  { name: 'DOM engine', query: '?engine=dom' },
];

// Cards small enough that a thousand fit the window at once, and a board five
// times larger seen close up, so the engines must leave most cards out.
const kThousand = { name: '1,000 cards, all visible', columns: 40, rows: 25, fit: true };
const kFiveThousand = { name: '5,000 cards on one board', columns: 100, rows: 50, camera: { x: -1800, y: -900, zoom: 0.65 } };
const kScenes = process.env.MIVORA_CANVAS_BENCH_LARGE === '1' ? [kThousand, kFiveThousand] : [kThousand];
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
  // A reference page shown before replaced the program's page, and its bridge with it.
  const hasBridge = await app.driver.executeScript(() => window.__mivoraBridge !== undefined);
  if (!hasBridge) await app.driver.get(kMainPageUrl);
  const revision = await quietWorkspace(app);
  const camera = scene.fit === true ? fittedCamera(scene, await windowSize(app)) : scene.camera;
  await mustSucceed(app, 'save_workspace', { revision, document: generatedBoard(scene, camera) });
  await app.driver.get(`${kMainPageUrl}${engine.query}`);
  await waitForCards(app.driver, `board in the ${engine.name}`);
}

function waitForCards(driver, pageName) {
  return driver.wait(
    () => driver.executeScript((selector) => document.querySelectorAll(selector).length > 0, kCardSelector),
    kPageTimeoutMs,
    `the ${pageName} was not drawn`,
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
  // Counted before the gesture: the cards the engine draws for the scene as set
  // up, and all the elements of the page, which the browser must style and lay out.
  const mounted = document.querySelectorAll(cardSelector).length;
  const elements = document.getElementsByTagName('*').length;
  const gaps = [];
  let last;
  let frame = 0;
  const step = (time) => {
    if (last !== undefined && frame > warmup) gaps.push(time - last);
    last = time;
    frame += 1;
    if (frame > warmup + frames) {
      done({ gaps, mounted, elements });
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

// The nearest-rank percentile of sorted figures.
function percentile(sorted, fraction) {
  return sorted[Math.max(0, Math.ceil(fraction * sorted.length) - 1)];
}

// A gap spanning n beats of the display means n - 1 frames were not drawn.
function frameFigures(gaps) {
  const sorted = [...gaps].sort((a, b) => a - b);
  const beats = gaps.reduce((sum, gap) => sum + Math.max(1, Math.round(gap / kFrameBudgetMs)), 0);
  return {
    p50: percentile(sorted, 0.5),
    p95: percentile(sorted, 0.95),
    p99: percentile(sorted, 0.99),
    dropped: beats === 0 ? 0 : (beats - gaps.length) / beats,
  };
}

// What each page draws a card as: our cards and the plain page's nodes carry
// data-placement; the tldraw editor draws its shapes as .tl-shape elements.
const kCardSelector = '[data-placement], .tl-shape';

const kProgramView = "the program's web view";
const kPlainBrowserView = 'MiniBrowser';
const kFloorName = 'plain React Flow page';
const kPlainFlowFolder = process.env.MIVORA_PLAIN_FLOW_PAGE;
const kTldrawFolder = process.env.MIVORA_TLDRAW_PAGE;
const kPlainBrowser = process.env.MIVORA_PLAIN_BROWSER;

// MIVORA_CANVAS_BENCH_ONLY, a regular expression, keeps only the pages whose
// names it matches (the floor is always kept, since every ratio needs it).
const kOnly = process.env.MIVORA_CANVAS_BENCH_ONLY === undefined ? undefined : new RegExp(process.env.MIVORA_CANVAS_BENCH_ONLY);
const chosen = (name) => name === kFloorName || kOnly === undefined || kOnly.test(name);
// MIVORA_CANVAS_BENCH_GESTURES, "pan", "zoom" or both joined by a comma, keeps only those gestures.
const kGestures = (process.env.MIVORA_CANVAS_BENCH_GESTURES ?? 'pan,zoom').split(',');

// The versions the plain page was built with: the playground's own.
function packageVersion(name) {
  const file = new URL(`../playground/node_modules/${name}/package.json`, import.meta.url);
  return JSON.parse(readFileSync(file, 'utf8')).version;
}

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
  await quietWorkspace(app);
  const camera = fittedCamera(kThousand, await windowSize(app));
  await app.driver.executeScript(
    (css, viewport) => {
      window.benchViewport = viewport;
      document.open();
      document.write('<!doctype html><html><body style="margin:0"><div id="root" class="board-canvas" style="width:100vw;height:100vh"></div></body></html>');
      document.close();
      const sheet = new CSSStyleSheet();
      sheet.replaceSync(css);
      document.adoptedStyleSheets = [sheet];
    },
    styles,
    camera,
  );
  await app.driver.executeScript(script);
  await waitForCards(app.driver, kFloorName);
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

async function openInPlainBrowser(driver, folder, pageName) {
  const size = await matchViewSize(driver, programViewSize ?? kProgramViewUnknown);
  const server = await serveReferencePage(folder, fittedCamera(kThousand, size));
  try {
    await driver.get(server.url);
    await waitForCards(driver, `${pageName} in ${kPlainBrowserView}`);
  } finally {
    // The page has loaded everything it needs.
    await server.close();
  }
}

// The pages each round measures in the program's window, in their first order.
const kProgramPages = [
  ...kScenes.flatMap((scene) =>
    kEngines.map((engine) => ({ name: engine.name, scene, open: (app) => openBoard(app, engine, scene) })),
  ),
  ...(kPlainFlowFolder === undefined ? [] : [{ name: kFloorName, scene: kThousand, open: (app) => showReferencePage(app, kPlainFlowFolder) }]),
].filter((page) => chosen(page.name));

const kPlainBrowserPages =
  kPlainBrowser === undefined || kPlainFlowFolder === undefined || kTldrawFolder === undefined
    ? []
    : [
        { name: kFloorName, scene: kThousand, folder: kPlainFlowFolder },
        { name: 'tldraw editor page', scene: kThousand, folder: kTldrawFolder },
      ].filter((page) => chosen(`${page.name} in ${kPlainBrowserView}`));

// Round n starts the order n - 1 pages further on, so each page is measured
// early and late, before and after each of the others.
function turned(pages, round) {
  const shift = (round - 1) % pages.length;
  return [...pages.slice(shift), ...pages.slice(0, shift)];
}

function loadLine() {
  return readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 4).join(' ');
}

function failureText(failure) {
  return `${failure?.name ?? 'Error'}: ${String(failure?.message ?? failure).split('\n')[0]}`;
}

const results = [];
const workLines = [];

// Each row is printed as soon as it is measured: a run cut short by a time
// limit on a loaded machine still shows what it measured.
function record(row) {
  results.push(row);
  const where = `round ${row.round} | ${row.view} | ${row.scene} | ${row.page} | ${row.kind}`;
  console.log(
    row.failure === undefined
      ? `measured: ${where} | ${row.mounted} cards, ${row.elements} elements | p50 ${ms(row.p50)} | p95 ${ms(row.p95)} | p99 ${ms(row.p99)} | dropped ${percent(row.dropped)}`
      : `measured: ${where} | failed: ${row.failure}`,
  );
}

async function measurePage(driver, where, countWork) {
  for (const kind of kGestures) {
    try {
      const { gaps, mounted, elements } = await driver.executeAsyncScript(
        measureFrames,
        kind,
        kMeasuredFrames,
        kWarmupFrames,
        kPanDeltaPx,
        kZoomDeltaPx,
        kZoomTurnFrames,
        kCardSelector,
      );
      record({ ...where, kind, mounted, elements, ...frameFigures(gaps) });
    } catch (failure) {
      record({ ...where, kind, failure: failureText(failure) });
    }
    if (!countWork) continue;
    try {
      const work = await driver.executeAsyncScript(measureWork, kind, kMeasuredFrames, kWarmupFrames, kPanDeltaPx, kZoomDeltaPx, kZoomTurnFrames);
      workLines.push(workLine(where.scene, `${where.page} (${where.view})`, kind, work));
    } catch (failure) {
      workLines.push(`work per frame: ${where.scene} | ${where.page} | ${kind} | failed: ${failureText(failure)}`);
    }
    console.log(workLines.at(-1));
  }
}

// Opens each page in turn and measures it; a page that does not open is
// recorded as failed for each gesture, and the round goes on with the next.
async function measureRound(driver, round, view, pages, open) {
  console.log(`round ${round} of ${kRounds} in ${view} (load ${loadLine()}): ${pages.map((page) => `${page.name} (${page.scene.name})`).join(', ')}`);
  for (const page of pages) {
    const where = { round, view, scene: page.scene.name, page: page.name };
    try {
      await open(page);
    } catch (failure) {
      for (const kind of kGestures) record({ ...where, kind, failure: failureText(failure) });
      continue;
    }
    await measurePage(driver, where, round === 1);
  }
}

console.log(`load before the first round: ${loadLine()}`);

for (let round = 1; round <= kRounds; round += 1) {
  // Each round gets a program of its own, so a web view that gives up spoils one round only.
  describe(`round ${round}, ${kProgramView}`, () => {
    const program = withProgram();
    test('pan and zoom', { skip: kProgramPages.length === 0 && 'no page chosen' }, async () => {
      const { app } = program;
      await app.driver.manage().setTimeouts({ script: kScriptTimeoutMs, pageLoad: kPageTimeoutMs });
      await measureRound(app.driver, round, kProgramView, turned(kProgramPages, round), (page) => page.open(app));
    });
  });
  if (kPlainBrowserPages.length === 0) continue;
  describe(`round ${round}, ${kPlainBrowserView}`, () => {
    let driver;
    before(async () => {
      driver = await new Builder()
        .disableEnvironmentOverrides()
        .usingServer(process.env.WEBDRIVER_URL)
        .withCapabilities({ browserName: 'MiniBrowser', 'webkitgtk:browserOptions': { binary: kPlainBrowser, args: ['--automation'] } })
        .build();
    });
    after(async () => {
      await driver?.quit();
    });
    test('pan and zoom', async () => {
      await driver.manage().setTimeouts({ script: kScriptTimeoutMs, pageLoad: kPageTimeoutMs });
      await measureRound(driver, round, kPlainBrowserView, turned(kPlainBrowserPages, round), (page) =>
        openInPlainBrowser(driver, page.folder, page.name),
      );
    });
  });
}

const ms = (value) => `${value.toFixed(1)} ms`;
const percent = (fraction) => `${(fraction * 100).toFixed(1)} %`;
const times = (ratio) => `${ratio.toFixed(2)}x`;

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 === 1 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

// The median of the rounds' figures and their spread, lowest to highest.
function spread(values, format) {
  if (values.length === 0) return '-';
  return `${format(median(values))} (${format(Math.min(...values))}–${format(Math.max(...values))})`;
}

// The floor's row of the same round, view and gesture.
function floorOf(row, measured) {
  return measured.find(
    (other) => other.page === kFloorName && other.view === row.view && other.round === row.round && other.kind === row.kind,
  );
}

function groupKey(row) {
  return `${row.view} | ${row.scene} | ${row.page} | ${row.kind}`;
}

function summaryLines() {
  const measured = results.filter((row) => row.failure === undefined);
  const groups = new Map();
  for (const row of results) groups.set(groupKey(row), [...(groups.get(groupKey(row)) ?? []), row]);
  const lines = [
    'view | scene | engine or page | gesture | rounds | cards | elements | p50 frame | p95 frame | p99 frame | dropped frames | p50 / floor | p95 / floor | p99 / floor',
  ];
  const verdicts = [];
  for (const [key, rows] of groups) {
    const good = rows.filter((row) => row.failure === undefined);
    const failed = rows.length - good.length;
    const paired = good.map((row) => [row, floorOf(row, measured)]).filter(([, floor]) => floor !== undefined);
    const ratio = (figure) => spread(paired.map(([row, floor]) => row[figure] / floor[figure]), times);
    lines.push(
      [
        key,
        `${good.length}${failed === 0 ? '' : ` (${failed} failed: ${rows.find((row) => row.failure !== undefined).failure})`}`,
        good.length === 0 ? '-' : median(good.map((row) => row.mounted)),
        good.length === 0 ? '-' : median(good.map((row) => row.elements)),
        spread(good.map((row) => row.p50), ms),
        spread(good.map((row) => row.p95), ms),
        spread(good.map((row) => row.p99), ms),
        spread(good.map((row) => row.dropped), percent),
        ratio('p50'),
        ratio('p95'),
        ratio('p99'),
      ].join(' | '),
    );
    if (rows[0].page !== kFloorName && rows[0].view === kProgramView && paired.length > 0) verdicts.push(verdict(key, good, paired));
  }
  return { table: lines, verdicts };
}

// The goal: no slower than the floor, and a frame on every beat of a 60 Hz display.
function verdict(key, good, paired) {
  const ratioP50 = median(paired.map(([row, floor]) => row.p50 / floor.p50));
  const ratioP95 = median(paired.map(([row, floor]) => row.p95 / floor.p95));
  const p95 = median(good.map((row) => row.p95));
  const againstFloor = ratioP50 <= 1 + kTieTolerance && ratioP95 <= 1 + kTieTolerance ? 'met' : 'missed';
  const sixty = p95 <= kFrameBudgetMs * (1 + kTieTolerance) ? 'met' : 'missed';
  return `${key}: no slower than the floor ${againstFloor} (p50 ${times(ratioP50)}, p95 ${times(ratioP95)}); 60 frames a second ${sixty} (p95 ${ms(p95)} against ${ms(kFrameBudgetMs)})`;
}

describe('figures', () => {
  test('printed', () => {
    const { table, verdicts } = summaryLines();
    console.log(
      [
        '',
        `floor: ${kFloorName}, ${kPlainFlowFolder === undefined ? 'not built (MIVORA_PLAIN_FLOW_PAGE is not set)' : `1,000 default nodes, @xyflow/react ${packageVersion('@xyflow/react')} and react ${packageVersion('react')} as the playground pins them, built by Vite from bench/plain_flow`}`,
        `runs: ${kRounds} rounds alternating the pages, ${kMeasuredFrames} frames a gesture after ${kWarmupFrames} unmeasured; figures are the median over the rounds (lowest–highest); ratios are taken against the floor of the same round`,
        `load at the end (1, 5, 15 min, running/all): ${loadLine()}`,
        '',
        ...table,
        '',
        'goals (the median of the rounds; equal within ' + percent(kTieTolerance) + '):',
        ...verdicts,
        '',
        ...workLines,
      ].join('\n'),
    );
  });
});
