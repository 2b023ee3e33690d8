// "Export project…" as a user makes it: the workspace menu opens the review of
// the shown board's project, "Export ZIP…" asks where to save in the native
// dialog, answered here with the keyboard like a person would, and the archive
// lands there. Every check waits for the page or the file.

import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir, readdir } from 'node:fs/promises';
import { join } from 'node:path';
import { By, until } from 'selenium-webdriver';
import { kMainPageUrl, mustSucceed, quietWorkspace, waitForManagedWindow, withProgram, xdotool } from './harness.mjs';

const kScreenTimeoutMs = 60000;
const kDialogTimeoutMs = 15000;

const kPlacement = { x: 0, y: 0, w: 315, h: 175, rotation: 0 };

// The shown board "harbour" is a project's root; a note on "root" is linked
// from it, so the review lists it as included from elsewhere.
const kWorkspace = {
  version: 1,
  boardId: 'harbour',
  boardTitle: 'Harbour survey',
  boardTrail: ['harbour'],
  objects: {
    tide: { id: 'tide', kind: 'note', title: 'Tide table', body: 'High water 06:10', role: 'Personal note' },
    log: {
      id: 'log',
      kind: 'note',
      title: 'Harbour log',
      body: 'See https://materials.mivora.invalid/material/chart',
      role: 'Personal note',
    },
    chart: { id: 'chart', kind: 'note', title: 'Sea chart', body: 'Depths', role: 'Personal note' },
  },
  placements: [
    { id: 'p-tide', objectId: 'tide', ...kPlacement },
    { id: 'p-log', objectId: 'log', ...kPlacement, x: 400 },
  ],
  edges: [],
  projects: { harbour: { id: 'harbour', rootBoardId: 'harbour', title: 'Harbour survey' } },
  boards: {
    root: { boardTitle: 'Desk', placements: [{ id: 'p-chart', objectId: 'chart', ...kPlacement }], edges: [] },
  },
};

async function element(app, css) {
  return app.driver.wait(until.elementLocated(By.css(css)), kScreenTimeoutMs, `no ${css} on the page`);
}

async function buttonIn(app, scopeCss, name) {
  const xpath = `//${scopeCss}//button[normalize-space(.)='${name}']`;
  return app.driver.wait(until.elementLocated(By.xpath(xpath)), kScreenTimeoutMs, `no "${name}" button`);
}

async function chooseExportProject(app) {
  await (await element(app, 'button[aria-label="More board options"]')).click();
  const item = await app.driver.wait(
    until.elementLocated(By.xpath("//*[@role='menuitem'][normalize-space(.)='Export project…']")),
    kScreenTimeoutMs,
    'no "Export project…" in the workspace menu',
  );
  await app.driver.wait(until.elementIsEnabled(item), kScreenTimeoutMs, '"Export project…" stayed disabled');
  await item.click();
}

async function statusReads(app, text) {
  await app.driver.wait(
    until.elementLocated(By.xpath(`//aside[@role='status']/span[normalize-space(.)='${text}']`)),
    kScreenTimeoutMs,
    `the status area never read "${text}"`,
  );
}

async function openWorkspace(app, document) {
  const revision = await quietWorkspace(app);
  await mustSucceed(app, 'save_workspace', { revision, document });
  await app.driver.get(kMainPageUrl);
  await element(app, '[data-placement="p-tide"]');
}

describe('exporting a project from the workspace menu', () => {
  const program = withProgram();

  test('the review lists the project and the archive is written where the save dialog says', async () => {
    const { app } = program;
    await openWorkspace(app, kWorkspace);
    await chooseExportProject(app);

    const review = await element(app, 'dialog[aria-label="Export project"] .archive-review');
    assert.equal(await review.findElement(By.css('h3')).getText(), 'Harbour survey');
    await review.findElement(By.xpath(".//p[normalize-space(.)='1 board · About 1 MiB on disk']"));
    await review.findElement(By.xpath(".//summary[normalize-space(.)='Included from elsewhere (1)']"));
    assert.equal(await review.findElement(By.css('details li')).getText(), 'Sea chart');

    const folder = join(app.dataDir, 'project-export');
    await mkdir(folder);
    const target = join(folder, 'Harbour.zip');
    await (await buttonIn(app, "dialog[@aria-label='Export project']", 'Export ZIP…')).click();
    const saveDialog = await waitForManagedWindow(app.pid(), 'Export Dovanel archive', kDialogTimeoutMs);
    assert.ok(saveDialog, 'no save dialog appeared');
    await xdotool('windowfocus', '--sync', saveDialog);
    await xdotool('key', '--clearmodifiers', 'ctrl+a');
    await xdotool('type', '--delay', '20', target);
    await xdotool('key', 'Return');

    await statusReads(app, 'Project archive saved.');
    await app.driver.wait(
      async () => (await app.driver.findElements(By.css('dialog[aria-label="Export project"]'))).length === 0,
      kScreenTimeoutMs,
      'the review stayed open after the archive was saved',
    );
    assert.deepEqual(await readdir(folder), ['Harbour.zip']);
  });

});

// A program of its own: the one above has a workspace page that may still be saving.
describe('exporting from a board outside every project', () => {
  const program = withProgram();

  test('is refused with a message', async () => {
    const { app } = program;
    const loose = {
      ...kWorkspace,
      boardId: 'loose',
      boardTitle: 'Loose ends',
      boardTrail: ['loose'],
      boards: { ...kWorkspace.boards, harbour: { boardTitle: 'Harbour survey', placements: [], edges: [] } },
      projects: { harbour: kWorkspace.projects.harbour },
    };
    await openWorkspace(app, loose);
    await chooseExportProject(app);
    await statusReads(app, 'Review project archive Error: Open a project board first.');
    assert.deepEqual(await app.driver.findElements(By.css('dialog[aria-label="Export project"]')), []);
  });
});
