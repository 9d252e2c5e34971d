// The whole chain of the board: the page, its Web Serial (a stand-in of the
// same shape whose bytes go over a WebSocket), ravlo-bridge-sim's line, the
// firmware in simavr and the virtual GameBoy on its pins. Terminal mode, a
// 4 KiB program sent and listed back byte for byte (its time beside native
// `ravlo --bridge` on the same simulated board), the board pulled out and
// plugged in again. Needs the native build (scripts/test) for the simulator.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { spawnSync } from 'node:child_process';
import { openPage, logText, waitForLog, waitForTerminal, typeInTerminal, Root, WaitMs } from '../tools/page_session.mjs';
import { BridgeSim, serveBoards, serialStandIn, startBoard, stopBoard } from '../tools/simulated_board.mjs';

const Simulator = BridgeSim(Root);
const Ravlo = path.join(Root, 'build/ravlo');
const BoardOptions = ['--seed', '19', '--phase', '3'];
const missing = !fs.existsSync(Simulator) || !fs.existsSync(Ravlo);
const skip = missing ? 'needs build/ravlo and build/ravlo-bridge-sim (scripts/test builds them with simavr)' : false;

// A program of 4 KiB that the interpreter lists back as it was typed.
function program4k() {
  const lines = [];
  let size = 0;
  for (let n = 10; size < 4096; n += 10) {
    const line = `${n} PRINT "LINE ${n} OF THE ROUND TRIP"`;
    lines.push(line);
    size += line.length + 1;
  }
  return lines;
}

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
  const { page } = session;
  const lines = program4k();
  const file = path.join(scratch, 'round.bas');
  fs.writeFileSync(file, lines.map((line) => line + '\n').join(''));
  const expected = lines.map((line) => line + '\r\n').join('');

  const started = Date.now();
  for (const name of ['NEW', 'SAVE', 'AUTO', 'RUN', 'verify']) {
    await page.getByLabel(name, { exact: true }).setChecked(name === 'NEW');
  }
  await page.getByLabel('Program file').setInputFiles(file);
  await page.getByRole('button', { name: 'Send program' }).click();
  await page.waitForFunction(() => document.getElementById('progress').value === 100, null, { timeout: WaitMs });
  await waitForTerminal(page);
  const [download] = await Promise.all([
    page.waitForEvent('download', { timeout: WaitMs }),
    page.getByRole('button', { name: 'Receive listing' }).click(),
  ]);
  const saved = path.join(scratch, 'back.bas');
  await download.saveAs(saved);
  const pageSeconds = (Date.now() - started) / 1000;
  assert.equal(fs.readFileSync(saved, 'latin1'), expected);

  // The same round trip by native ravlo on a board of its own, for the
  // figures (a time is measured here, never asserted).
  const board = await startBoard(Simulator, BoardOptions);
  const back = path.join(scratch, 'native.bas');
  const nativeStart = Date.now();
  const native = spawnSync(Ravlo, ['--bridge', board.path, '-n', '-d', file, '-u', back],
                           { input: '', timeout: WaitMs, encoding: 'latin1' });
  const nativeSeconds = (Date.now() - nativeStart) / 1000;
  await stopBoard(board);
  assert.equal(native.status, 0, native.stdout + native.stderr);
  assert.equal(fs.readFileSync(back, 'latin1'), expected);
  console.log(`bridge round trip of ${Buffer.byteLength(expected)} bytes: page ${pageSeconds.toFixed(2)} s, ` +
              `native ravlo --bridge ${nativeSeconds.toFixed(2)} s, ratio ${(pageSeconds / nativeSeconds).toFixed(2)}`);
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
