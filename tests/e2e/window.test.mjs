import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { stat } from 'node:fs/promises';
import { join } from 'node:path';
import { kDataFolderName, kMainPageUrl, withProgram } from './harness.mjs';

const kProductTitle = 'Dovanel';
const kPrivateFolderMode = 0o700;
const kPermissionBits = 0o777;

describe('main window and page', () => {
  const program = withProgram();

  test('serves the main page from the app origin under the product title', async () => {
    assert.equal(await program.app.driver.getCurrentUrl(), kMainPageUrl);
    assert.equal(await program.app.driver.getTitle(), kProductTitle);
  });

  test('reports the main window with its title, default size and minimum size', async () => {
    assert.deepEqual(await program.app.invoke('automation_window_info'), {
      ok: true,
      value: {
        label: 'main',
        title: kProductTitle,
        width: 1200,
        height: 820,
        minWidth: 570,
        minHeight: 460,
      },
    });
  });

  test('creates its data folder readable by the owner only', async () => {
    const folder = await stat(join(program.app.dataDir, kDataFolderName));
    assert.equal(folder.isDirectory(), true);
    assert.equal((folder.mode & kPermissionBits).toString(8), kPrivateFolderMode.toString(8));
  });

  test('marks the page as the desktop program and exposes the bridge', async () => {
    const page = await program.app.driver.executeScript(() => ({
      desktop: window.__MIVORA_DESKTOP__,
      invoke: typeof window.__mivoraBridge?.invoke,
      transformCallback: typeof window.__mivoraBridge?.transformCallback,
    }));
    assert.deepEqual(page, { desktop: true, invoke: 'function', transformCallback: 'function' });
  });
});
