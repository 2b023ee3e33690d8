// Boards made from templates in the real program: a template with fictional
// examples opens with its cards, and its example photograph is in the media
// library under the name the board gives it and drawn on its card.

import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { By } from 'selenium-webdriver';
import { mustSucceed, withProgram } from './harness.mjs';
import { kSaveTimeoutMs, element, waitForScript } from './page_support.mjs';

const kTemplateTitle = 'Filmmaking Moodboard';
const kTemplateCards = 7;

describe('a board from a template with examples', () => {
  const program = withProgram();

  test('opens with its cards, and its example image is stored as an original', async () => {
    const { app } = program;
    await waitForScript(app, () => document.querySelector('.boards-overview') !== null, 'the page did not open');
    // The page stores the new workspace as it opens; a board made before that
    // save would race it.
    await app.driver.wait(async () => (await app.invoke('load_workspace')).value?.revision === 1, kSaveTimeoutMs, 'the new workspace was not stored');

    await (await element(app, 'button.boards-overview-templates')).click();
    await (await element(app, '.templates-dialog input[aria-label="Search templates"]')).sendKeys('filmmaking');
    await waitForScript(
      app,
      (title) => document.querySelector('.template-detail h3')?.textContent === title,
      'the template was not chosen',
      kTemplateTitle,
    );
    await (await element(app, '.template-form input[type="checkbox"]')).click();
    await (await element(app, '.template-form button[type="submit"]')).click();

    await waitForScript(
      app,
      (title, cards) =>
        document.querySelector('input[aria-label="Board name"]')?.value === title &&
        document.querySelectorAll('[data-placement]').length === cards,
      'the new board did not open with its cards',
      kTemplateTitle,
      kTemplateCards,
    );
    assert.equal((await app.driver.findElements(By.css('.templates-dialog'))).length, 0);

    const { document } = await mustSucceed(app, 'load_workspace');
    assert.equal(document.boardTitle, kTemplateTitle);
    assert.deepEqual({ id: document.templateOrigin.id, version: document.templateOrigin.version }, { id: 'film-moodboard', version: 3 });
    assert.equal(document.placements.length, kTemplateCards);
    const images = Object.values(document.objects).filter((material) => material.kind === 'image');
    assert.equal(images.length, 1);
    const [image] = images;
    assert.equal(image.filename, 'workshop-at-dawn.jpg');
    assert.equal(image.mediaType, 'image/jpeg');
    assert.equal(image.image, undefined);
    const bytes = await app.invoke('read_original', { hash: image.mediaHash });
    assert.equal(bytes.ok, true, `the example image was not stored: ${bytes.error}`);
    assert.equal(createHash('sha256').update(bytes.value).digest('hex'), image.mediaHash);

    // The filled slot draws the stored photograph, described by its alt text.
    const placement = document.placements.find((each) => each.objectId === image.id);
    await waitForScript(
      app,
      (css, alt) => {
        const picture = document.querySelector(css);
        return picture instanceof HTMLImageElement && picture.complete && picture.naturalWidth > 0 && picture.alt === alt;
      },
      'the example photograph is not drawn on its card',
      `[data-placement="${placement.id}"] img.card-image`,
      image.altText,
    );
  });
});
