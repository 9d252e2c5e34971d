// The whole chain of the board: the page, its Web Serial (a stand-in of the
// same shape whose bytes go over a WebSocket), ravlo-bridge-sim's line, the
// firmware in simavr and the virtual GameBoy on its pins. Terminal mode, a
// 4 KiB program sent and listed back byte for byte (as native `ravlo
// --bridge` lists it on the same simulated board), the board pulled out
// and plugged in again. Needs the native programs that scripts/web test
// builds for the simulator.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { openPage, logText, waitForLog, waitForTerminal, typeInTerminal, WaitMs } from '../tools/page_session.mjs';
import { serveBoards, serialStandIn } from '../tools/simulated_board.mjs';
import { Simulator, Ravlo, BoardOptions, roundTripLines, pageRoundTrip, nativeRoundTrip }
  from '../tools/bridge_round_trip.mjs';

const missing = !fs.existsSync(Simulator) || !fs.existsSync(Ravlo);
const skip = missing ? 'needs the native ravlo and ravlo-bridge-sim (scripts/web test builds them with simavr)' : false;

let session;
let scratch;
before(async () => {
  if (skip) return;
  scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'ravlo-board-page-'));
  session = await openPage({
    initScript: serialStandIn,
    withServer: (server) => serveBoards(server, Simulator, BoardOptions),
  });
  await session.page.getByRole('button', { name: 'Connect board' }).click();
  await waitForTerminal(session.page);
});
after(async () => {
  if (skip) return;
  await session.close();
  fs.rmSync(scratch, { recursive: true, force: true });
});

test('terminal mode through the board answers PRINT 6*7', { skip }, async () => {
  const { page } = session;
  assert.match(await logText(page), /Bridge board on Web Serial\.\n/);
  const from = (await logText(page)).length;
  await typeInTerminal(page, 'PRINT 6*7\r');
  await waitForLog(page, /\n 42 ?\n/, from);
  assert.deepEqual(session.errors, []);
});

test('a 4 KiB program comes back byte for byte', { skip }, async () => {
  const lines = roundTripLines();
  const file = path.join(scratch, 'round.bas');
  fs.writeFileSync(file, lines.map((line) => line + '\n').join(''));
  // The listing's file: the lines as typed, each ended CR LF.
  const expected = lines.map((line) => line + '\r\n').join('');
  const byPage = await pageRoundTrip(session.page, file, path.join(scratch, 'back.bas'));
  assert.equal(byPage.bytes.toString('latin1'), expected);
  // Native ravlo on the same simulated board gives the same bytes; the
  // times are for the figures (scripts/web figures), never asserted.
  const native = await nativeRoundTrip(file, path.join(scratch, 'native.bas'));
  assert.equal(native.bytes.toString('latin1'), expected);
  assert.deepEqual(session.errors, []);
});

test('the board pulled out ends the program with its message, and plugged in again it goes on', { skip }, async () => {
  const { page, extra: plug } = session;
  await waitForTerminal(page);
  const from = (await logText(page)).length;
  await plug.out();
  await waitForLog(page, /Error: The serial line 'Web Serial' failed: the board went away\.\n/, from);
  await page.waitForFunction(() => /went away/.test(document.getElementById('status').textContent), null,
                             { timeout: WaitMs });
  const again = (await logText(page)).length;
  plug.in();
  await page.evaluate(() => navigator.serial.dispatchEvent(new Event('connect')));
  await waitForLog(page, /Bridge board on Web Serial\.\n(.|\n)*Terminal mode\.\n/, again);
  await waitForTerminal(page);
  const typed = (await logText(page)).length;
  await typeInTerminal(page, 'PRINT 2+3\r');
  await waitForLog(page, /\n 5 ?\n/, typed);
  assert.deepEqual(session.errors, []);
});
