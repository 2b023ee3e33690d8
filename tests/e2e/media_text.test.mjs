// The text side of recordings in the real program: a video's stored captions
// drawn by the web view from a track of the playing video, its transcript and
// captions form opened from the reader (whose controls stay where they were
// while the video loads, plays and ends), and a transcript passage taken to
// the board as a quotation note beside the recording's card.

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { join } from 'node:path';
import { By, until } from 'selenium-webdriver';
import { mustSucceed, withProgram } from './harness.mjs';
import { motionJpegMp4, removeScratch, scratchFolder } from './media_support.mjs';
import { boardWith, element, kHeronTranscript, kScreenTimeoutMs, pcmWav, readOnlyCard, selectTranscriptRow, waitForScript, waitForStored } from './page_support.mjs';

const kCapturedAt = '2026-01-02T10:00:00.000Z';

function buttonNamed(app, scope, name) {
  return app.driver.wait(until.elementLocated(By.xpath(`${scope}//button[normalize-space(.)="${name}"]`)), kScreenTimeoutMs, `no "${name}" button`);
}

// Runs in the page once the reader shows its video: gives the page
// `readerLayout`, where the layout places the reader's controls, and keeps the
// first such record taken while the video plays as `playingLayout`. Places come
// from the layout itself (offsets), not from the screen: the dialog's entrance
// motion scales it for a moment after it opens, which moves nothing.
function watchReaderLayout() {
  const place = (target) => {
    let x = 0;
    let y = 0;
    for (let node = target; node !== null; node = node.offsetParent) {
      x += node.offsetLeft;
      y += node.offsetTop;
    }
    return `${x},${y} ${target.offsetWidth}x${target.offsetHeight}`;
  };
  const reader = document.querySelector('.media-reader');
  const buttons = [...reader.querySelectorAll('button')];
  const named = (name) => buttons.find((button) => button.textContent.trim() === name);
  const controls = { play: reader.querySelector('.reader-media-transport button'), video: named('Hide video'), open: named('Open video'), tab: reader.querySelector('[role="tab"]'), text: named('Transcript and captions') };
  window.readerLayout = () => Object.fromEntries(Object.entries(controls).map(([name, control]) => [name, place(control)]));
  const video = document.querySelector('.video-monitor video');
  video.addEventListener('timeupdate', () => {
    if (window.playingLayout === undefined && !video.paused && video.currentTime > 0) window.playingLayout = window.readerLayout();
  });
  return window.readerLayout();
}

describe('the text of recordings', () => {
  const program = withProgram();
  let scratch;

  before(async () => {
    scratch = await scratchFolder();
  });

  after(async () => {
    await removeScratch(scratch);
  });

  test("a video's captions play as a track of its video, its controls stay in place, and its form keeps a new transcript", async () => {
    const { app } = program;
    await motionJpegMp4(join(scratch, 'clip.mp4'), { seconds: 3 });
    const stored = await mustSucceed(app, 'put_original', await readFile(join(scratch, 'clip.mp4')));
    const captions = { language: 'en', cues: [{ startMs: 0, endMs: 2500, text: 'Gulls & terns' }] };
    const material = { id: 'clip', kind: 'video', title: 'Harbour', mediaHash: stored.hash, mediaType: 'video/mp4', activeRevisionId: 'rev-clip' };
    const revision = { id: 'rev-clip', sourceId: 'clip', kind: 'video', title: 'Harbour', capturedAt: kCapturedAt, mediaHash: stored.hash, mediaType: 'video/mp4', accessibility: { captions } };
    await readOnlyCard(app, boardWith(material, revision));

    await (await buttonNamed(app, '//*[contains(@class, "reader-media-transport")]', 'Show video')).click();
    const beforePlaying = await app.driver.executeScript(watchReaderLayout);
    await (await buttonNamed(app, '//*[contains(@class, "reader-media-transport")]', 'Play')).click();
    await waitForScript(app, () => {
      const track = document.querySelector('.video-monitor video track');
      const cues = track?.track.cues;
      return track?.kind === 'captions' && track.srclang === 'en' && track.label === 'Captions (en)' && track.track.mode === 'showing'
        && cues?.length === 1 && cues[0].getCueAsHTML().textContent === 'Gulls & terns';
    }, 'the playing video did not show its captions');
    await waitForScript(app, () => window.playingLayout !== undefined && document.querySelector('.video-monitor video').ended, 'the video did not play to its end');
    const [whilePlaying, afterEnd] = await app.driver.executeScript(() => [window.playingLayout, window.readerLayout()]);
    assert.deepEqual({ whilePlaying, afterEnd }, { whilePlaying: beforePlaying, afterEnd: beforePlaying });

    await (await buttonNamed(app, '//*[contains(@class, "media-reader")]', 'Transcript and captions')).click();
    const field = await element(app, '.media-text-form textarea');
    await field.sendKeys('Gulls and terns over the harbour');
    await (await buttonNamed(app, '//form[contains(@class, "media-text-form")]', 'Apply changes')).click();
    const kept = await waitForStored(app, (document) => document.sourceRevisions['rev-clip'].accessibility?.transcript !== undefined, 'the transcript was not stored');
    assert.deepEqual(kept.sourceRevisions['rev-clip'].accessibility, { transcript: 'Gulls and terns over the harbour', captions });
  });

  test('a transcript passage taken to the board becomes a quotation note beside the recording', async () => {
    const { app } = program;
    const stored = await mustSucceed(app, 'put_original', pcmWav(16000));
    const material = { id: 'talk', kind: 'audio', title: 'Harbour talk', mediaHash: stored.hash, mediaType: 'audio/wav', activeRevisionId: 'rev-talk' };
    const revision = {
      id: 'rev-talk', sourceId: 'talk', kind: 'audio', title: 'Harbour talk', capturedAt: kCapturedAt, mediaHash: stored.hash, mediaType: 'audio/wav',
      transcripts: [kHeronTranscript], activeTranscripts: { primary: 'tr-1' },
    };
    await readOnlyCard(app, boardWith(material, revision));

    const row = await element(app, '.media-reader .transcript-text[data-row="1"]');
    await selectTranscriptRow(app, row);
    await (await buttonNamed(app, '//*[contains(@class, "transcript-selection-tools")]', 'Extract to board')).click();
    const placed = await waitForStored(app, (document) => document.placements.length === 2, 'the quotation was not placed');
    const card = placed.placements.find((placement) => placement.id !== 'p-talk');
    const note = placed.objects[card.objectId];
    const [quote] = placed.sourceRevisions['rev-talk'].mediaCaptures;
    assert.equal(quote.label, 'Quote');
    assert.deepEqual(
      { kind: note.kind, role: note.role, title: note.title, body: note.body, sourceId: note.sourceId, locator: note.locator, evidence: note.evidence },
      {
        kind: 'note',
        role: 'Quotation',
        title: 'Harbour talk · Quote',
        body: 'by the weir',
        sourceId: 'talk',
        locator: '0:01–0:02',
        evidence: { revisionId: 'rev-talk', selector: quote.locator, selectedText: 'by the weir', mode: 'quotation' },
      },
    );
    assert.deepEqual({ x: card.x, y: card.y, w: card.w, h: card.h }, { x: 352, y: 0, w: 340, h: 205 });
    await waitForScript(app, () => [...document.querySelectorAll('[role="status"][aria-live]')].some((region) => region.textContent === 'Added to Readers'), 'the window did not announce the note');
  });
});
