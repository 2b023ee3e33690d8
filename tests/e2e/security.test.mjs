import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { setTimeout as sleep } from 'node:timers/promises';
import { kMainPageUrl, startProgram, withProgram } from './harness.mjs';

// How long a blocked navigation is watched: long enough for a load that was
// let through to replace the page, including its error page.
const kNavigationWatchMs = 1500;
const kNavigationPollMs = 100;
const kViolationWaitMs = 2000;

describe('content security policy', () => {
  const program = withProgram();

  test('an inline script element added to the page does not run', async () => {
    const outcome = await program.app.driver.executeAsyncScript(function (violationWaitMs) {
      const done = arguments[arguments.length - 1];
      const violations = [];
      const finish = () => done({ ran: window.__e2eInlineRan === true, violations });
      document.addEventListener('securitypolicyviolation', (violation) => {
        violations.push(violation.effectiveDirective);
        finish();
      });
      const script = document.createElement('script');
      script.textContent = 'window.__e2eInlineRan = true;';
      document.body.appendChild(script);
      setTimeout(finish, violationWaitMs);
    }, kViolationWaitMs);
    assert.equal(outcome.ran, false);
    assert.ok(
      outcome.violations.some((directive) => directive.startsWith('script-src')),
      `no script-src violation was reported: ${JSON.stringify(outcome.violations)}`,
    );
  });
});

describe('navigation away from the app origin', () => {
  for (const target of ['https://example.invalid/', 'file:///etc/passwd']) {
    test(`location.href = '${target}' leaves the main page in place`, async () => {
      const app = await startProgram();
      try {
        const { driver } = app;
        await driver.executeScript(() => { window.__e2eOriginalDocument = true; });
        await driver.executeScript((url) => {
          setTimeout(() => { window.location.href = url; }, 0);
        }, target);
        for (let watched = 0; watched < kNavigationWatchMs; watched += kNavigationPollMs) {
          await sleep(kNavigationPollMs);
          assert.equal(await driver.getCurrentUrl(), kMainPageUrl);
          assert.equal(await driver.executeScript(() => window.__e2eOriginalDocument === true), true,
            'the page was replaced');
        }
      } finally {
        await app.stop();
      }
    });
  }
});
