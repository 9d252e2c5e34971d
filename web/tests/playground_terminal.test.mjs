// The virtual GameBoy in the page, in terminal mode: what a user types goes
// to the interpreter and its answers come back, and a BASIC error is the
// interpreter's answer, not the end of the page's program.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { openPage, logText, waitForLog, waitForTerminal, typeInTerminal } from '../tools/page_session.mjs';

let session;
before(async () => {
  session = await openPage();
  await session.page.getByRole('button', { name: 'Virtual GameBoy' }).click();
  await waitForTerminal(session.page);
  await waitForLog(session.page, /Terminal mode\.\n/);
});
after(async () => { await session.close(); });

test('PRINT 6*7 answers 42', async () => {
  const from = (await logText(session.page)).length;
  await typeInTerminal(session.page, 'PRINT 6*7\r');
  await waitForLog(session.page, /\n 42 ?\n/, from);
  assert.deepEqual(session.errors, []);
});

test('a BASIC error leaves the interpreter and the page running', async () => {
  const { page } = session;
  for (const [line, answer] of [['PRINT (', /\?SYNTAX ERROR/],
                                ['NEXT', /\?NEXT WITHOUT FOR ERROR/],
                                ['PRINT SQR(-1)', /\?ILLEGAL QUANTITY ERROR/]]) {
    const from = (await logText(page)).length;
    await typeInTerminal(page, line + '\r');
    await waitForLog(page, answer, from);
    const after = (await logText(page)).length;
    await typeInTerminal(page, 'PRINT 2+3\r');
    await waitForLog(page, /\n 5 ?\n/, after);
  }
  assert.equal(await page.evaluate(() => document.body.dataset.running), 'terminal');
  assert.deepEqual(session.errors, []);
});
