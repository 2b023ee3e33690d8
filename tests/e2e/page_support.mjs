// Page helpers the end-to-end files share: finding what the page shows and
// waiting, with a deadline, for the page or the store to reach a state.
//
// Waits that watch something leave the page run their check inside the page:
// an element removed while the driver builds its handle fails a driver-side
// check with a stale reference instead of answering.

import { inflateSync } from 'node:zlib';
import { By, Key, until } from 'selenium-webdriver';
import { kMainPageUrl, mustSucceed, quietWorkspace } from './harness.mjs';

export const kScreenTimeoutMs = 60000;
export const kSaveTimeoutMs = 60000;

/** The first element matching `css`, once the page shows one. */
export function element(app, css, timeoutMs = kScreenTimeoutMs) {
  return app.driver.wait(until.elementLocated(By.css(css)), timeoutMs, `no ${css} on the page`);
}

/** Waits until `script`, run in the page with `args`, returns a truthy value. */
export async function waitForScriptWithin(app, timeoutMs, script, description, ...args) {
  await app.driver.wait(() => app.driver.executeScript(script, ...args), timeoutMs, description);
}

export function waitForScript(app, script, description, ...args) {
  return waitForScriptWithin(app, kScreenTimeoutMs, script, description, ...args);
}

/** Waits until the page shows the board named `name`. */
/**
 * Replaces the text of `field` as a person does, selecting all of it and
 * typing over it. WebDriver's own clear sets the value behind the page's back:
 * a controlled field never hears of it and puts its old text back on its next
 * render. The selection is made in the page: this driver keeps Control down
 * after a chord, so a Ctrl+A sent as keys turns the text after it into
 * shortcuts.
 */
export async function replaceText(app, field, text, ...keysAfter) {
  await app.driver.executeScript((node) => {
    node.focus();
    node.select();
  }, field);
  await field.sendKeys(text, ...keysAfter);
}

export function waitForBoardName(app, name) {
  return waitForScript(
    app,
    (expected) => document.querySelector('input[aria-label="Board name"]')?.value === expected,
    `the board "${name}" was not shown`,
    name,
  );
}

/** The document the store holds now. */
export async function storedDocument(app) {
  return (await mustSucceed(app, 'load_workspace')).document;
}

/** Waits until the stored document passes `check`; resolves with that document. */
export async function waitForStored(app, check, description, timeoutMs = kSaveTimeoutMs) {
  let stored;
  await app.driver.wait(
    async () => {
      stored = await storedDocument(app);
      return check(stored);
    },
    timeoutMs,
    description,
  );
  return stored;
}

/** A board named "Readers" holding one card of `material`, with its one saved version. */
export function boardWith(material, revision) {
  return {
    version: 1,
    boardTitle: 'Readers',
    objects: { [material.id]: material },
    sourceRevisions: { [revision.id]: revision },
    placements: [{ id: `p-${material.id}`, objectId: material.id, x: 0, y: 0, w: 320, h: 240, rotation: 0 }],
    edges: [],
  };
}

/** A transcript of two seconds in two rows, "the heron waits" and "by the weir". */
export const kHeronTranscript = {
  id: 'tr-1',
  model: 'tiny',
  createdAt: '2026-01-02T10:00:00.000Z',
  durationMs: 2000,
  raw: [
    { id: 'seg-1', startMs: 0, endMs: 1000, text: 'the heron waits' },
    { id: 'seg-2', startMs: 1000, endMs: 2000, text: 'by the weir' },
  ],
};

/** Selects the words of one transcript row as a user's drag would, ending with the pointer's release. */
export async function selectTranscriptRow(app, row) {
  await app.driver.executeScript((text) => {
    const range = document.createRange();
    range.selectNodeContents(text);
    window.getSelection().removeAllRanges();
    window.getSelection().addRange(range);
    text.closest('.transcript-rows')?.dispatchEvent(new PointerEvent('pointerup', { bubbles: true }));
  }, row);
}

/** Selects every card of the shown board from the keyboard, with no field holding the focus. */
async function selectEveryCard(app) {
  await app.driver.executeScript(() => document.activeElement?.blur());
  await app.driver.actions().keyDown(Key.CONTROL).sendKeys('a').keyUp(Key.CONTROL).perform();
}

/** Opens the only card of the shown board as a user does from the keyboard: select it, then Enter. */
export async function openOnlyCard(app) {
  await selectEveryCard(app);
  await app.driver.actions().sendKeys(Key.ENTER).perform();
}

/** The board stored and the page opened on it, once its first card shows. */
async function showStoredBoard(app, document, timeoutMs = kScreenTimeoutMs) {
  const revision = await quietWorkspace(app);
  await mustSucceed(app, 'save_workspace', { revision, document });
  await app.driver.get(kMainPageUrl);
  return element(app, `[data-placement="${document.placements[0].id}"]`, timeoutMs);
}

/** The board stored, the page opened on it, and its one card opened with Enter. */
export async function openStoredOnlyCard(app, document, timeoutMs) {
  await showStoredBoard(app, document, timeoutMs);
  await openOnlyCard(app);
}

/** The board stored, the page opened on it, its first card selected and read from the board's menu. */
export async function readOnlyCard(app, document) {
  const card = await showStoredBoard(app, document);
  await selectEveryCard(app);
  await app.driver.executeScript((target) => {
    const box = target.getBoundingClientRect();
    const at = { clientX: box.left + box.width / 2, clientY: box.top + box.height / 2 };
    target.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, button: 2, ...at }));
  }, card);
  const read = await app.driver.wait(until.elementLocated(By.xpath('//*[@role="menuitem"][normalize-space(.)="Read selection"]')), kScreenTimeoutMs, 'no "Read selection" in the menu');
  await read.click();
}

/** 16-bit mono PCM at 8 kHz as a WAV file: `samples` samples, each from `sampleAt` (silence when left out). */
export function pcmWav(samples, sampleAt = () => 0) {
  const wav = Buffer.alloc(44 + samples * 2);
  wav.write('RIFF', 0, 'ascii');
  wav.writeUInt32LE(36 + samples * 2, 4);
  wav.write('WAVEfmt ', 8, 'ascii');
  wav.writeUInt32LE(16, 16);
  wav.writeUInt16LE(1, 20);
  wav.writeUInt16LE(1, 22);
  wav.writeUInt32LE(8000, 24);
  wav.writeUInt32LE(16000, 28);
  wav.writeUInt16LE(2, 32);
  wav.writeUInt16LE(16, 34);
  wav.write('data', 36, 'ascii');
  wav.writeUInt32LE(samples * 2, 40);
  for (let at = 0; at < samples; at += 1) wav.writeInt16LE(sampleAt(at), 44 + at * 2);
  return wav;
}

function pdfString(text) {
  return `(${text.replace(/[\\()]/g, (c) => `\\${c}`)})`;
}

/** A PDF of one US Letter page per line of text, in Helvetica, with its cross-reference table. */
export function textPdf(pageLines) {
  const objects = ['', '', '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>'];
  const add = (body) => objects.push(body);
  const kids = pageLines.map((line) => {
    const drawing = `BT /F1 28 Tf 72 700 Td ${pdfString(line)} Tj ET`;
    const contents = add(`<< /Length ${Buffer.byteLength(drawing)} >>\nstream\n${drawing}\nendstream`);
    return add(`<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> /Contents ${contents} 0 R >>`);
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

function paeth(left, up, upLeft) {
  const estimate = left + up - upLeft;
  const toLeft = Math.abs(estimate - left);
  const toUp = Math.abs(estimate - up);
  const toUpLeft = Math.abs(estimate - upLeft);
  if (toLeft <= toUp && toLeft <= toUpLeft) return left;
  return toUp <= toUpLeft ? up : upLeft;
}

/**
 * The pixels of an 8-bit RGB or RGBA PNG without interlacing, as a
 * screenshot of the page comes: `at(x, y)` gives [r, g, b].
 */
export function pngPixels(png) {
  let offset = 8;
  let header;
  const data = [];
  while (offset < png.length) {
    const length = png.readUInt32BE(offset);
    const type = png.toString('latin1', offset + 4, offset + 8);
    const body = png.subarray(offset + 8, offset + 8 + length);
    if (type === 'IHDR') header = { width: body.readUInt32BE(0), height: body.readUInt32BE(4), depth: body[8], colour: body[9], interlace: body[12] };
    if (type === 'IDAT') data.push(body);
    offset += 12 + length;
  }
  if (header === undefined || header.depth !== 8 || ![2, 6].includes(header.colour) || header.interlace !== 0) {
    throw new Error(`unsupported PNG: ${JSON.stringify(header)}`);
  }
  const bytesPerPixel = header.colour === 6 ? 4 : 3;
  const stride = header.width * bytesPerPixel;
  const raw = inflateSync(Buffer.concat(data));
  const pixels = Buffer.alloc(stride * header.height);
  for (let row = 0; row < header.height; row += 1) {
    const filter = raw[row * (stride + 1)];
    for (let at = 0; at < stride; at += 1) {
      const value = raw[row * (stride + 1) + 1 + at];
      const left = at >= bytesPerPixel ? pixels[row * stride + at - bytesPerPixel] : 0;
      const up = row > 0 ? pixels[(row - 1) * stride + at] : 0;
      const upLeft = row > 0 && at >= bytesPerPixel ? pixels[(row - 1) * stride + at - bytesPerPixel] : 0;
      const predicted = [0, left, up, (left + up) >> 1, paeth(left, up, upLeft)][filter];
      pixels[row * stride + at] = (value + predicted) & 0xff;
    }
  }
  return {
    width: header.width,
    height: header.height,
    at: (x, y) => {
      const start = y * stride + x * bytesPerPixel;
      return [pixels[start], pixels[start + 1], pixels[start + 2]];
    },
  };
}
