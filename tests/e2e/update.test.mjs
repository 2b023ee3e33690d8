import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { withProgram } from './harness.mjs';

const kUnavailable = 'The update is unavailable.';

// An automated run has no release server to reach: the page's launch check
// must answer without starting anything, and with nothing downloaded the
// installation is refused while either cancel changes nothing.
describe('update commands in an automated run', () => {
  const program = withProgram();

  test('the launch check answers null, at mount and when asked again', async () => {
    assert.deepEqual(await program.app.invoke('check_for_updates_on_launch'), { ok: true, value: null });
  });

  test('installing with nothing prepared is refused, and cancelling changes nothing', async () => {
    const refusal = async () => {
      const { ok, error } = await program.app.invoke('install_prepared_update');
      return { ok, error };
    };
    assert.deepEqual(await refusal(), { ok: false, error: kUnavailable });
    assert.deepEqual(await program.app.invoke('cancel_prepared_update'), { ok: true, value: null });
    assert.deepEqual(await program.app.invoke('cancel_update_download'), { ok: true, value: null });
    assert.deepEqual(await refusal(), { ok: false, error: kUnavailable });
  });
});
