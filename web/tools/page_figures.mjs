// The page's figures: what it loads, in bytes and gzipped, and the time from
// opening it to ready (both programs compiled, the controls live) in
// headless Chromium, the median of several openings. `scripts/web figures`.
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import { execFileSync } from 'node:child_process';
import { openPage, Site, Root } from './page_session.mjs';

const Openings = 7;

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
const commit = execFileSync('git', ['-C', Root, 'rev-parse', '--short', 'HEAD']).toString().trim();
console.log(`\nready after ${times[Math.floor(Openings / 2)].toFixed(0)} ms (median of ${Openings} openings; ` +
            `fastest ${times[0].toFixed(0)} ms, slowest ${times[Openings - 1].toFixed(0)} ms)`);
console.log(`run: scripts/web figures, ${new Date().toISOString().slice(0, 10)}, commit ${commit}`);
