// A 4 KiB program sent to the board and listed back: through the page (Send
// program with NEW, then Receive listing), and by native `ravlo --bridge` on
// a simulated board of its own with the same options, each action its own
// run as in the page. For the tests (the bytes) and the figures (the times).
import fs from 'node:fs';
import path from 'node:path';
import { spawnSync } from 'node:child_process';
import { NativeBuild, WaitMs, waitForTerminal } from './page_session.mjs';
import { BridgeSim, startBoard, stopBoard } from './simulated_board.mjs';

export const Simulator = BridgeSim(NativeBuild);
export const Ravlo = path.join(NativeBuild, 'ravlo');
// The firmware that names an older protocol, for a board the program refuses.
export const OlderFirmware = path.join(NativeBuild, 'firmware/ravlo-bridge-older.elf');
export const BoardOptions = ['--seed', '19', '--phase', '3'];

// The program's lines: 4 KiB that the interpreter lists back as typed.
export function roundTripLines() {
  const lines = [];
  let size = 0;
  for (let n = 10; size < 4096; n += 10) {
    const line = `${n} PRINT "LINE ${n} OF THE ROUND TRIP"`;
    lines.push(line);
    size += line.length + 1;
  }
  return lines;
}

// Through the page, whose board is connected and in terminal mode: the
// listing's bytes, and how long each action took from its click to its end
// (the send's run ended, its bar full; the listing saved), the ending of
// the terminal mode before it included.
export async function pageRoundTrip(page, file, saved) {
  for (const name of ['NEW', 'SAVE', 'AUTO', 'RUN', 'verify']) {
    await page.getByLabel(name, { exact: true }).setChecked(name === 'NEW');
  }
  await page.getByLabel('Program file').setInputFiles(file);
  await page.evaluate(() => { document.getElementById('progress').value = 0; });
  const sendStart = Date.now();
  await page.getByRole('button', { name: 'Send program' }).click();
  await page.waitForFunction(() => document.getElementById('progress').value === 100, null, { timeout: WaitMs });
  const sendMs = Date.now() - sendStart;
  await waitForTerminal(page);
  const receiveStart = Date.now();
  const [download] = await Promise.all([
    page.waitForEvent('download', { timeout: WaitMs }),
    page.getByRole('button', { name: 'Receive listing' }).click(),
  ]);
  await download.saveAs(saved);
  const end = Date.now();
  return { bytes: fs.readFileSync(saved), sendMs, receiveMs: end - receiveStart };
}

function timedRun(args) {
  const start = Date.now();
  const run = spawnSync(Ravlo, args, { input: '', timeout: WaitMs, encoding: 'latin1' });
  if (run.status !== 0) throw new Error(`ravlo ${args.join(' ')}: status ${run.status}\n${run.stdout}${run.stderr}`);
  return Date.now() - start;
}

// Native: `ravlo --bridge LINE -n -d FILE`, then `ravlo --bridge LINE -u
// BACK`, on a board started for them.
export async function nativeRoundTrip(file, back) {
  const board = await startBoard(Simulator, BoardOptions);
  try {
    const downloadMs = timedRun(['--bridge', board.path, '-n', '-d', file]);
    const uploadMs = timedRun(['--bridge', board.path, '-u', back]);
    return { bytes: fs.readFileSync(back), downloadMs, uploadMs };
  } finally {
    await stopBoard(board);
  }
}
