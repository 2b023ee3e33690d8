// Accounts through the edition's own screens: an account created with the
// browser's passkey shows its recovery code once, signs out and back in;
// and a person with only a keyboard signs in and saves a capture.

import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { call, startBrowser, startWebServer, syncLibrary } from './harness.mjs';
import {
  button, click, closeRecoveryCode, createAccountOnScreen, field, find, focusedName, Key, openEdition,
  pageText, screenshot, tabTo, typeInto, typeKeys, waitForText, waitForTextGone, waitForWorkspace, waitInPage, words,
} from './screens.mjs';

let server;
let browser;

before(async () => {
  server = await startWebServer(['--title', 'Orchard notes']);
  browser = await startBrowser();
});

after(async () => {
  await browser?.stop();
  await server?.stop();
});

async function signOut(driver, handle) {
  await click(driver, button(`Sign out ${handle}`));
  await find(driver, words('Open your studio'), 'the sign-in page');
}

test('an account made on the sign-in page shows its recovery code once, signs out and signs back in', async () => {
  const { driver } = browser;
  await openEdition(driver, server);
  await find(driver, words('Open your studio'));
  await screenshot(driver, 'accounts-1-sign-in');

  const code = await createAccountOnScreen(driver, 'pomona');
  assert.match(code, /^[A-Z0-9]{5}(-[A-Z0-9]{5}){3}$/);
  await waitForText(driver, 'Keep this code somewhere you can reach without your passkey.');
  await screenshot(driver, 'accounts-2-recovery-code');
  await closeRecoveryCode(driver);
  await waitForWorkspace(driver);
  await find(driver, words('Orchard notes'), 'the library title');
  await screenshot(driver, 'accounts-3-studio');

  // Shown once: neither a reload nor the devices dialog shows it again.
  await driver.navigate().refresh();
  await waitForWorkspace(driver);
  assert.ok(!(await pageText(driver)).includes(code), 'the code after a reload');
  await click(driver, button('Devices and recovery'));
  await waitForText(driver, 'Create a new recovery code with your passkey. This replaces the previous code.');
  assert.ok(!(await pageText(driver)).includes(code), 'the code in the devices dialog');
  await click(driver, button('Close devices and recovery'));

  await signOut(driver, 'pomona');
  assert.equal((await call(driver, 'session')).status, 401, 'the server ended the session');

  await typeInto(driver, field('Account name'), 'pomona');
  await click(driver, button('Sign in with a passkey'));
  await waitForWorkspace(driver);
  assert.equal((await call(driver, 'session')).json.handle, 'pomona');
  assert.ok(!(await pageText(driver)).includes('Save your recovery code'), 'signing in shows no recovery code');
  await signOut(driver, 'pomona');
});

test('sign-in failures show their texts on the sign-in page and keep it open', async () => {
  const { driver } = browser;
  await openEdition(driver, server);
  const cases = [
    { name: 'a taken name', mode: 'Create an account', handle: 'POMONA', submit: 'Create with a passkey', text: 'That account name is already in use.' },
    { name: 'an unknown name', mode: null, handle: 'nobody_here', submit: 'Sign in with a passkey', text: 'Mivora could not verify that account name and passkey.' },
    {
      name: 'a wrong recovery code', mode: 'Use recovery code', handle: 'pomona', code: 'AAAAA-AAAAA-AAAAA-AAAAA',
      submit: 'Set a new passkey', text: 'Mivora could not verify that account name and recovery code.',
    },
  ];
  for (const { name, mode, handle, code, submit, text } of cases) {
    await openEdition(driver, server);
    if (mode !== null) await click(driver, button(mode));
    await typeInto(driver, field('Account name'), handle);
    if (code !== undefined) await typeInto(driver, field('Recovery code'), code);
    await click(driver, button(submit));
    const alert = await find(driver, words(text), name);
    assert.equal(await alert.getAttribute('role'), 'alert', name);
    assert.equal((await call(driver, 'session')).status, 401, `${name} opened no session`);
  }
  await screenshot(driver, 'accounts-4-refused');
  // Switching the mode clears the error.
  await click(driver, button('Sign in instead'));
  await waitForTextGone(driver, 'Mivora could not verify that account name and recovery code.');
});

test('with the keyboard alone a person signs in and saves a capture', async () => {
  const { driver } = browser;
  await openEdition(driver, server);
  await find(driver, words('Open your studio'));
  await tabTo(driver, 'handle');
  await typeKeys(driver, 'pomona', Key.ENTER);
  await waitForWorkspace(driver);

  await tabTo(driver, 'Capture');
  await typeKeys(driver, Key.ENTER);
  // The composer takes the focus when it opens.
  await find(driver, field('Note or link'));
  assert.equal(await driver.executeScript('return document.activeElement.tagName'), 'TEXTAREA');
  await typeKeys(driver, 'Graft the quince before the frost');
  await tabTo(driver, 'Save to Inbox');
  await typeKeys(driver, Key.ENTER);
  // The page goes to the Inbox once the server has answered the save.
  await waitInPage(driver, () => location.pathname === '/inbox', 'the Inbox');
  await find(driver, words('Graft the quince before the frost'), 'the capture in the Inbox');
  await screenshot(driver, 'accounts-5-keyboard-capture');

  const library = await syncLibrary(server);
  const captured = Object.values(library.entities).filter((value) => value?.body === 'Graft the quince before the frost');
  assert.equal(captured.length, 1, 'the capture reached the library once');

  // Opening it from the list and closing the reader work from the keyboard too.
  await tabTo(driver, 'Graft the quince before the frost');
  await typeKeys(driver, Key.ENTER);
  await find(driver, button('Close material'));
  await typeKeys(driver, Key.ESCAPE);
  await waitForTextGone(driver, 'Annotate');
  assert.notEqual(await focusedName(driver), 'BODY', 'the focus returns to the page');
});
