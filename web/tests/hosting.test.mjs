// Where the page runs: on a host that sends no isolation headers (its
// service worker adds them, and the page works), and in a browser without
// Web Serial (it says so and offers the virtual GameBoy).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openPage, logText, waitForLog, waitForTerminal, typeInTerminal } from '../tools/page_session.mjs';

async function playgroundAnswers(page) {
  await page.getByRole('button', { name: 'Virtual GameBoy' }).click();
  await waitForTerminal(page);
  const from = (await logText(page)).length;
  await typeInTerminal(page, 'PRINT 6*7\r');
  await waitForLog(page, /\n 42 ?\n/, from);
}

test('on a host without the headers the service worker isolates the page', async () => {
  const session = await openPage({ isolation: false });
  try {
    const { page } = session;
    assert.equal(await page.evaluate(() => self.crossOriginIsolated), true);
    assert.equal(await page.evaluate(() => navigator.serviceWorker.controller !== null), true);
    assert.equal(await page.locator('#no-isolation').isHidden(), true);
    await playgroundAnswers(page);
    assert.deepEqual(session.errors, []);
  } finally {
    await session.close();
  }
});

test('a browser without Web Serial says so and offers the virtual GameBoy', async () => {
  const session = await openPage({ initScript: () => { delete Navigator.prototype.serial; } });
  try {
    const { page } = session;
    assert.equal(await page.evaluate(() => 'serial' in navigator), false);
    assert.match(await page.locator('#no-serial').textContent(), /no Web Serial/);
    assert.equal(await page.locator('#no-serial').isVisible(), true);
    assert.equal(await page.getByRole('button', { name: 'Connect board' }).isDisabled(), true);
    await playgroundAnswers(page);
    assert.deepEqual(session.errors, []);
  } finally {
    await session.close();
  }
});
