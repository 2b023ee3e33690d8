// Drives the web edition through its screens as a person does: finds
// controls by the words they show or their labels, clicks and types, and
// waits for what the page shows next. Every wait ends on something the page
// does; its limit only stops a test that would otherwise hang.
//
// MIVORA_WEB_SCREENSHOTS names a folder where screenshot() keeps pictures for
// a look by eye; without it screenshot() does nothing.

import { mkdir, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { By, Key } from 'selenium-webdriver';

const kWaitMs = 180000;

/** An XPath string literal for any text, quotes included. */
function literal(text) {
  if (!text.includes('"')) return `"${text}"`;
  return `concat(${text.split('"').map((part) => `"${part}"`).join(', \'"\', ')})`;
}

/** A button by its words or its accessible label. */
export const button = (text) =>
  By.xpath(`//button[normalize-space()=${literal(text)} or @aria-label=${literal(text)}]`);

/** A link by its words. */
export const link = (text) => By.xpath(`//a[normalize-space()=${literal(text)}]`);

/** The field inside the label that starts with these words. */
export const field = (label) =>
  By.xpath(`//label[starts-with(normalize-space(), ${literal(label)})]//*[self::input or self::textarea]`);

/** An element whose own words are these. */
export const words = (text) => By.xpath(`//*[normalize-space()=${literal(text)}]`);

/** The open modal dialog. */
export const openDialog = By.css('dialog[open]');

/**
 * The first shown element (and enabled, when asked) that matches; looked up
 * afresh on every try, since React may replace an element between renders.
 */
async function shownElement(driver, locator, enabled) {
  try {
    for (const element of await driver.findElements(locator)) {
      if ((await element.isDisplayed()) && (!enabled || (await element.isEnabled()))) return element;
    }
  } catch (error) {
    if (error.name !== 'StaleElementReferenceError') throw error;
  }
  return null;
}

export function find(driver, locator, what = String(locator)) {
  return driver.wait(() => shownElement(driver, locator, false), kWaitMs, `waiting for ${what}`);
}

/** Clicks a control once it shows and is enabled. */
export async function click(driver, locator, what = String(locator)) {
  await driver.wait(async () => {
    const element = await shownElement(driver, locator, true);
    if (element === null) return false;
    try {
      await element.click();
      return true;
    } catch (error) {
      if (error.name === 'StaleElementReferenceError') return false;
      throw error;
    }
  }, kWaitMs, `waiting to click ${what}`);
}

/** Types into a field once it shows. */
export async function typeInto(driver, locator, ...keys) {
  await driver.wait(async () => {
    const element = await shownElement(driver, locator, true);
    if (element === null) return false;
    try {
      await element.sendKeys(...keys);
      return true;
    } catch (error) {
      if (error.name === 'StaleElementReferenceError') return false;
      throw error;
    }
  }, kWaitMs, `waiting to type into ${locator}`);
}

/** Waits until the page's visible text holds these words. */
export async function waitForText(driver, text) {
  await driver.wait(
    async () => (await driver.executeScript('return document.body.innerText')).includes(text),
    kWaitMs,
    `waiting for "${text}"`,
  );
}

/** Waits until the page's visible text no longer holds these words. */
export async function waitForTextGone(driver, text) {
  await driver.wait(
    async () => !(await driver.executeScript('return document.body.innerText')).includes(text),
    kWaitMs,
    `waiting for "${text}" to go`,
  );
}

/** Waits until a condition run in the page answers true. */
export async function waitInPage(driver, script, what, ...args) {
  await driver.wait(async () => (await driver.executeScript(script, ...args)) === true, kWaitMs, `waiting for ${what}`);
}

export const pageText = (driver) => driver.executeScript('return document.body.innerText');

/** The text of the focused element's accessible name or its words. */
export function focusedName(driver) {
  return driver.executeScript(`
    const element = document.activeElement;
    return element?.getAttribute('aria-label') || element?.innerText?.trim() || element?.name || element?.tagName || '';`);
}

/**
 * Presses Tab until the focused element has this name; fails after `limit`
 * presses. The keyboard is the only thing that moves the focus.
 */
export async function tabTo(driver, name, limit = 60) {
  for (let step = 0; step < limit; step += 1) {
    if ((await focusedName(driver)) === name) return;
    await driver.actions().sendKeys(Key.TAB).perform();
  }
  throw new Error(`Tab never reached "${name}"`);
}

/** Types into the focused element. */
export const typeKeys = (driver, ...keys) => driver.actions().sendKeys(...keys).perform();

export async function screenshot(driver, name) {
  const folder = process.env.MIVORA_WEB_SCREENSHOTS;
  if (!folder) return;
  await mkdir(folder, { recursive: true });
  await writeFile(join(folder, `${name}.png`), Buffer.from(await driver.takeScreenshot(), 'base64'));
}

/** Opens a route of the edition and waits for its first screen after the start. */
export async function openEdition(driver, server, route = '/studio') {
  // From another page, so that an address differing only in its fragment loads afresh, as from a client's link.
  await driver.get('about:blank');
  await driver.get(`${server.origin}${route}`);
  await driver.wait(
    async () => driver.executeScript(`
      const text = document.body.innerText;
      return document.querySelector('.studio-login, .studio-header, .mcp-consent, [role=alert]') !== null
        && !text.includes('Opening Mivora…');`),
    kWaitMs,
    `waiting for ${route} to open`,
  );
}

/**
 * Creates an account on the sign-in page; answers the recovery code shown
 * once, with the dialog still open.
 */
export async function createAccountOnScreen(driver, handle) {
  const login = await driver.findElements(button('Create an account'));
  if (login.length > 0) await login[0].click();
  await find(driver, words('Create your studio'), 'the create heading');
  await typeInto(driver, field('Account name'), handle);
  await click(driver, button('Create with a passkey'));
  await find(driver, words('Save your recovery code'), 'the recovery code dialog');
  const code = await find(driver, By.css('output[aria-label="Recovery code"]'));
  return (await code.getText()).trim();
}

/** Closes the recovery-code dialog and waits for the studio to load its workspace. */
export async function closeRecoveryCode(driver) {
  await click(driver, button('I saved the code'));
  await waitForTextGone(driver, 'Save your recovery code');
}

/** Waits for the studio's workspace to load (the search button enables with it). */
export async function waitForWorkspace(driver) {
  // Looked up afresh on every try: the header renders again as the studio opens.
  await waitInPage(driver, `return document.querySelector('button[aria-label="Search workspace"]')?.disabled === false`, 'the workspace');
}

export { By, Key };

/** The captures waiting in this browser's database: [{ id, body, annotates, fileName }]. */
export function storedCaptures(driver) {
  return driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    const opening = indexedDB.open('mivora-captures');
    opening.onerror = () => done({ error: String(opening.error) });
    opening.onsuccess = () => {
      const database = opening.result;
      if (!database.objectStoreNames.contains('pending')) { database.close(); done([]); return; }
      const reading = database.transaction('pending').objectStore('pending').getAll();
      reading.onerror = () => done({ error: String(reading.error) });
      reading.onsuccess = () => {
        database.close();
        done(reading.result.map((record) => ({
          id: record.id, body: record.body, annotates: record.annotates ?? null, fileName: record.file?.name ?? null,
        })));
      };
    };`);
}
