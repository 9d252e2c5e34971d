// The page's figures: what it loads, in bytes and gzipped; the time from
// opening it to ready (both programs compiled, the controls live) in
// headless Chromium, the median of several openings; and a 4 KiB round trip
// over the simulated board through the page against native `ravlo
// --bridge` on the same board, the median of several. `scripts/web figures`.
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import os from 'node:os';
import { execFileSync } from 'node:child_process';
import { openPage, waitForTerminal, Site, Root } from './page_session.mjs';
import { serveBoards, serialStandIn } from './simulated_board.mjs';
import { Simulator, BoardOptions, roundTripLines, pageRoundTrip, nativeRoundTrip } from './bridge_round_trip.mjs';

const Openings = 7;
const RoundTrips = 5;
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const files = fs.readdirSync(Site).filter((name) => !name.endsWith('.map')).sort();
let raw = 0;
let gzipped = 0;
console.log('| file | bytes | gzipped |');
console.log('|------|------:|--------:|');
for (const name of files) {
  const bytes = fs.readFileSync(path.join(Site, name));
  const packed = zlib.gzipSync(bytes, { level: 9 }).length;
  raw += bytes.length;
  gzipped += packed;
  console.log(`| \`${name}\` | ${bytes.length} | ${packed} |`);
}
console.log(`| everything | ${raw} | ${gzipped} |`);

const times = [];
for (let i = 0; i < Openings; i++) {
  const session = await openPage();
  const ready = await session.page.evaluate(() => performance.now());
  times.push(ready);
  await session.close();
}
times.sort((a, b) => a - b);
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'ravlo-figures-'));
const file = path.join(scratch, 'round.bas');
const lines = roundTripLines();
fs.writeFileSync(file, lines.map((line) => line + '\n').join(''));
const expected = lines.map((line) => line + '\r\n').join('');
const session = await openPage({
  initScript: serialStandIn,
  withServer: (server) => serveBoards(server, Simulator, BoardOptions),
});
await session.page.getByRole('button', { name: 'Connect board' }).click();
await waitForTerminal(session.page);
const page = { send: [], receive: [] };
const native = { send: [], receive: [] };
for (let i = 0; i < RoundTrips; i++) {
  const byPage = await pageRoundTrip(session.page, file, path.join(scratch, 'back.bas'));
  const byNative = await nativeRoundTrip(file, path.join(scratch, 'native.bas'));
  if (byPage.bytes.toString('latin1') !== expected || byNative.bytes.toString('latin1') !== expected) {
    throw new Error('a round trip did not come back byte for byte');
  }
  page.send.push(byPage.sendMs);
  page.receive.push(byPage.receiveMs);
  native.send.push(byNative.downloadMs);
  native.receive.push(byNative.uploadMs);
}
await session.close();
fs.rmSync(scratch, { recursive: true, force: true });
const row = (what, p, n) => `| ${what} | ${p} ms | ${n} ms | ${(p / n).toFixed(2)} |`;
const total = (side) => side.send.map((ms, i) => ms + side.receive[i]);
console.log(`\n${Buffer.byteLength(expected)} bytes over the simulated board (${BoardOptions.join(' ')}), ` +
            `median of ${RoundTrips}, each byte for byte:\n`);
console.log('| action | page | native ravlo --bridge | page / native |');
console.log('|---|---:|---:|---:|');
console.log(row('send (-n -d)', median(page.send), median(native.send)));
console.log(row('receive (-u)', median(page.receive), median(native.receive)));
console.log(row('both', median(total(page)), median(total(native))));

const commit = execFileSync('git', ['-C', Root, 'rev-parse', '--short', 'HEAD']).toString().trim();
console.log(`\nready after ${times[Math.floor(Openings / 2)].toFixed(0)} ms (median of ${Openings} openings; ` +
            `fastest ${times[0].toFixed(0)} ms, slowest ${times[Openings - 1].toFixed(0)} ms)`);
console.log(`run: scripts/web figures, ${new Date().toISOString().slice(0, 10)}, commit ${commit}`);
