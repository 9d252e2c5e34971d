// The actions of the page on the virtual GameBoy, as a user runs them:
// a program sent with NEW and RUN (at the gap given, and with -g auto), its
// listing received into a file, a long send stopped half-way, and the log
// saved. Each time terminal mode comes back after the action.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { openPage, logText, waitForLog, waitForTerminal, typeInTerminal, Root, WaitMs } from '../tools/page_session.mjs';

const Hello = path.join(Root, 'examples/hello.bas');

let session;
let scratch;
before(async () => {
  scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'ravlo-page-'));
  session = await openPage();
  await session.page.getByRole('button', { name: 'Virtual GameBoy' }).click();
  await waitForTerminal(session.page);
});
after(async () => {
  await session.close();
  fs.rmSync(scratch, { recursive: true, force: true });
});

// The screen beside the terminal: its size and the colours it shows.
function screenNow(page) {
  return page.evaluate(() => {
    const canvas = document.getElementById('screen');
    const pixels = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    const colours = new Set();
    let dark = 0;  // the two darker greens
    for (let i = 0; i < pixels.length; i += 4) {
      colours.add(`${pixels[i]},${pixels[i + 1]},${pixels[i + 2]}`);
      if (pixels[i + 1] < 100) dark++;
    }
    return { width: canvas.width, height: canvas.height, colours: [...colours], dark };
  });
}

// Waits until the screen has more than above and fewer than below pixels of
// the two darker greens; gives the count it saw then.
async function waitForDarkPixels(page, { above = -1, below = Infinity }) {
  const seen = await page.waitForFunction(([more, fewer]) => {
    const canvas = document.getElementById('screen');
    const pixels = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    let dark = 0;
    for (let i = 0; i < pixels.length; i += 4) if (pixels[i + 1] < 100) dark++;
    return dark > more && dark < fewer ? { dark } : null;
  }, [above, below === Infinity ? Number.MAX_SAFE_INTEGER : below], { timeout: WaitMs, polling: 50 });
  return (await seen.jsonValue()).dark;
}

async function setBoxes(page, boxes) {
  for (const name of ['NEW', 'SAVE', 'AUTO', 'RUN', 'verify']) {
    await page.getByLabel(name, { exact: true }).setChecked(boxes.includes(name));
  }
}

async function send(page, file, boxes) {
  await setBoxes(page, boxes);
  await page.getByLabel('Program file').setInputFiles(file);
  await page.getByRole('button', { name: 'Send program' }).click();
}

// The download event of a click, and the file's bytes.
async function savedBy(page, click) {
  const [download] = await Promise.all([page.waitForEvent('download', { timeout: WaitMs }), click()]);
  const file = path.join(scratch, download.suggestedFilename());
  await download.saveAs(file);
  return { name: download.suggestedFilename(), bytes: fs.readFileSync(file) };
}

test('hello.bas sent with NEW and RUN runs, and terminal mode comes back', async () => {
  const { page } = session;
  const from = (await logText(page)).length;
  await send(page, Hello, ['NEW', 'RUN']);
  await waitForLog(page, /Downloading file\.\.\.\n/, from);
  // What the program prints, worked out from its lines.
  const squares = [1, 2, 3, 4, 5].map((i) => ` ${i}  SQUARED IS  ${i * i} \n`).join('');
  await waitForLog(page, new RegExp('HELLO, GAMEBOY!\n' + squares.replace(/ /g, ' ') + 'Ok\n'), from);
  await waitForTerminal(page);
  assert.equal(await page.locator('#progress').getAttribute('value'), '100');
  // The GameBoy's screen beside the terminal: 160 x 144 in the four greens,
  // the program's lines in the darkest on the lightest, once it is drawn.
  await waitForDarkPixels(page, { above: 1000 });
  const screen = await screenNow(page);
  assert.equal(screen.width, 160);
  assert.equal(screen.height, 144);
  const greens = ['155,188,15', '139,172,15', '48,98,48', '15,56,15'];
  assert.ok(screen.colours.length >= 2, `the screen is blank: ${screen.colours}`);
  for (const colour of screen.colours) assert.ok(greens.includes(colour), `${colour} is none of the greens`);
  assert.deepEqual(session.errors, []);
});

test('the gap field takes auto: the program finds the gap, says so, and the send runs', async () => {
  const { page } = session;
  const gap = page.getByLabel('gap');
  await gap.fill('auto');
  try {
    const from = (await logText(page)).length;
    await send(page, Hello, ['NEW', 'RUN']);
    const found = /ravlo: -g auto: the GameBoy took a gap of (\d+) us; going on at -g (\d+)\.\n/;
    await waitForLog(page, found, from);
    const [, took, chosen] = (await logText(page)).slice(from).match(found);
    assert.ok(Number(chosen) >= Number(took), `going on at ${chosen} us, below the ${took} us the GameBoy took`);
    await waitForLog(page, /HELLO, GAMEBOY!\n(.*SQUARED IS.*\n){5}Ok\n/, from);
    await waitForTerminal(page);
    assert.equal(await page.locator('#progress').getAttribute('value'), '100');
  } finally {
    await gap.fill('45');
  }
  await waitForTerminal(page);
  assert.deepEqual(session.errors, []);
});

test('the screen follows what the interpreter prints while terminal mode runs', async () => {
  const { page } = session;
  await waitForTerminal(page);
  // Each run of the program starts on a blank screen, which the program
  // that ran before may fill: the screen is looked at once the CLS has been
  // answered, and what it shows then is the CLS's.
  const from = (await logText(page)).length;
  await typeInTerminal(page, 'CLS\r');
  await waitForLog(page, /CLS\nOk\n/, from);
  const cleared = await waitForDarkPixels(page, { below: 400 });  // "Ok" and the cursor at the most
  await typeInTerminal(page, 'PRINT "WWWWWWWWWWWWWWWWWWW"\r');
  await waitForDarkPixels(page, { above: cleared + 500 });
  assert.equal(await page.evaluate(() => document.body.dataset.running), 'terminal');
});

test('Receive listing saves the listing, whole and as the lines were typed', async () => {
  const { page } = session;
  await waitForTerminal(page);
  const saved = await savedBy(page, () => page.getByRole('button', { name: 'Receive listing' }).click());
  assert.equal(saved.name, 'listing.bas');
  // The listing's file: the program's lines as typed, each ended CR LF.
  const lines = fs.readFileSync(Hello, 'latin1').split('\n').filter((line) => line !== '');
  assert.equal(saved.bytes.toString('latin1'), lines.map((line) => line + '\r\n').join(''));
  await waitForTerminal(page);
});

test('Stop ends a long send half-way, and terminal mode comes back', async () => {
  const { page } = session;
  const long = path.join(scratch, 'long.bas');
  const count = 3000;
  fs.writeFileSync(long, Array.from({ length: count }, (_, i) => `${i + 1} PRINT "LINE ${i + 1}"\n`).join(''));
  const from = (await logText(page)).length;
  await send(page, long, ['NEW']);
  await waitForLog(page, /Downloading file\.\.\.\n/, from);
  await page.getByRole('button', { name: 'Stop' }).click();
  await waitForTerminal(page);
  assert.notEqual(await page.locator('#progress').getAttribute('value'), '100');
  // The GameBoy has the program's start and not its end. The line the
  // send was typing when it stopped is ended first.
  const ended = (await logText(page)).length;
  await typeInTerminal(page, '\r');
  await waitForLog(page, /Ok\n/, ended);
  const saved = await savedBy(page, () => page.getByRole('button', { name: 'Receive listing' }).click());
  const listing = saved.bytes.toString('latin1');
  assert.ok(listing.startsWith('1 PRINT "LINE 1"\r\n2 PRINT "LINE 2"\r\n'), listing.slice(0, 200));
  assert.doesNotMatch(listing, new RegExp(`(^|\n)${count} PRINT`));
  await waitForTerminal(page);
});

test('Save log saves what the log shows', async () => {
  const { page } = session;
  const saved = await savedBy(page, () => page.getByRole('button', { name: 'Save log' }).click());
  const shown = await logText(page);
  assert.ok(saved.bytes.toString('utf8').length > 0);
  assert.ok(shown.startsWith(saved.bytes.toString('utf8')));
  assert.match(saved.bytes.toString('utf8'), /HELLO, GAMEBOY!\n/);
  assert.deepEqual(session.errors, []);
});

test('the lines that drew an answer are listed after the send', async () => {
  const { page } = session;
  const file = path.join(scratch, 'answers.bas');
  fs.writeFileSync(file, '10 PRINT 1\nPRINT (\n20 END\n');
  await send(page, file, ['NEW']);
  await page.waitForFunction(() => document.getElementById('progress').value === 100, null, { timeout: WaitMs });
  assert.deepEqual(await page.locator('#answers li').allTextContents(), ['line 2: ?SYNTAX ERROR']);
  await waitForTerminal(page);
});

test('a program dropped on Send program is sent as one chosen', async () => {
  const { page } = session;
  await setBoxes(page, ['NEW', 'RUN']);
  const from = (await logText(page)).length;
  const dropped = await page.evaluateHandle(() => {
    const transfer = new DataTransfer();
    transfer.items.add(new File(['10 PRINT "DROPPED"; 6*7\n'], 'dropped.bas', { type: 'text/plain' }));
    return transfer;
  });
  await page.dispatchEvent('#send', 'dragover', { dataTransfer: dropped });
  await page.dispatchEvent('#send', 'drop', { dataTransfer: dropped });
  await waitForLog(page, /Downloading file\.\.\.\n(.|\n)*\nDROPPED 42 ?\n/, from);
  await waitForTerminal(page);
});

test('the GameBoy keeps its memory between visits', async () => {
  const { page } = session;
  await send(page, Hello, ['NEW']);
  await page.waitForFunction(() => document.getElementById('progress').value === 100, null, { timeout: WaitMs });
  await waitForTerminal(page);
  await page.reload();
  await page.waitForSelector('body[data-ready="yes"]', { timeout: WaitMs });
  await page.getByRole('button', { name: 'Virtual GameBoy' }).click();
  await waitForTerminal(page);
  const saved = await savedBy(page, () => page.getByRole('button', { name: 'Receive listing' }).click());
  const lines = fs.readFileSync(Hello, 'latin1').split('\n').filter((line) => line !== '');
  assert.equal(saved.bytes.toString('latin1'), lines.map((line) => line + '\r\n').join(''));
  assert.deepEqual(session.errors, []);
});
