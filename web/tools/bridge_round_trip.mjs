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
// listing's bytes, and how long each action took by the page's clock, from
// the page taking its click to its end (the send's run ended; the listing
// handed to the browser to save), the ending of the terminal mode before
// it included. The page's clock leaves out what driving it from here adds
// (the remote control's round trips to click, to see the bar full and to
// fetch the saved file), which a user's page has not.
export async function pageRoundTrip(page, file, saved) {
  for (const name of ['NEW', 'SAVE', 'AUTO', 'RUN', 'verify']) {
    await page.getByLabel(name, { exact: true }).setChecked(name === 'NEW');
  }
  await page.getByLabel('Program file').setInputFiles(file);
  await page.evaluate(() => {
    document.getElementById('progress').value = 0;
    const marks = { clicked: null, ended: null };
    window.roundTripMarks = marks;
    document.addEventListener('click', (event) => {
      if (event.target.id === 'send-program' || event.target.id === 'receive') marks.clicked = performance.now();
      else if (event.target.download) marks.ended = performance.now();
    }, { capture: true });
    new MutationObserver(() => {
      if (document.body.dataset.running === undefined) marks.ended = performance.now();
    }).observe(document.body, { attributes: true, attributeFilter: ['data-running'] });
  });
  const took = async () => {
    const { clicked, ended } = await page.evaluate(() => ({ ...window.roundTripMarks }));
    if (clicked === null || ended === null || ended < clicked) {
      throw new Error(`the page marked no whole action (clicked ${clicked}, ended ${ended})`);
    }
    return Math.round(ended - clicked);
  };
  await page.getByRole('button', { name: 'Send program' }).click();
  await page.waitForFunction(() => document.getElementById('progress').value === 100, null, { timeout: WaitMs });
  const sendMs = await took();
  await waitForTerminal(page);
  await page.evaluate(() => { window.roundTripMarks.clicked = window.roundTripMarks.ended = null; });
  const [download] = await Promise.all([
    page.waitForEvent('download', { timeout: WaitMs }),
    page.getByRole('button', { name: 'Receive listing' }).click(),
  ]);
  const receiveMs = await took();
  await download.saveAs(saved);
  return { bytes: fs.readFileSync(saved), sendMs, receiveMs };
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
