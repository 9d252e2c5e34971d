// What the page says when the board is not there, does not answer, or runs
// other firmware (the simulated board with a firmware that names an older
// protocol): the program's own messages, through the page's Web Serial (the stand-in of
// bridge_chain.test.mjs), and the page still there to connect again.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { openPage, waitForLog, WaitMs } from '../tools/page_session.mjs';
import { serveBoards, serialStandIn } from '../tools/simulated_board.mjs';
import { Simulator, Ravlo, BoardOptions, OlderFirmware } from '../tools/bridge_round_trip.mjs';

const skip = !fs.existsSync(Simulator) || !fs.existsSync(Ravlo) || !fs.existsSync(OlderFirmware)
  ? 'needs the native ravlo and ravlo-bridge-sim (scripts/web test builds them with simavr)' : false;

const cases = [
  { name: 'no board plugged in', set: (plug) => { plug.plugged = false; },
    message: /Error: No such device 'Web Serial': is the bridge board plugged in\?\n/ },
  { name: 'a device that never answers', set: (plug) => { plug.silent = true; },
    message: /Error: No answer from the bridge board on 'Web Serial'\. Is its firmware flashed\? See doc\/bridge\.md\.\n/ },
  { name: 'a board with an older firmware', set: () => {}, options: ['--firmware', OlderFirmware],
    message: new RegExp("Error: The board on 'Web Serial' does not run ravlo's bridge firmware \\(protocol 2\\)\\. Flash it:\n"
                        + "  avrdude -p atmega328p -c arduino -P Web Serial -U flash:w:ravlo-bridge\\.hex\n"
                        + "\\(see doc/bridge\\.md\\)\\.\n") },
];

for (const { name, set, options = [], message } of cases) {
  test(`${name}: the program's message, and the page goes on`, { skip }, async () => {
    const session = await openPage({
      initScript: serialStandIn,
      withServer: (server) => serveBoards(server, Simulator, [...BoardOptions, ...options]),
    });
    try {
      const { page, extra: plug } = session;
      set(plug);
      await page.getByRole('button', { name: 'Connect board' }).click();
      await waitForLog(page, message);
      await page.waitForFunction(() => document.getElementById('status').textContent === 'The program ended: see the terminal.',
                                 null, { timeout: WaitMs });
      assert.equal(await page.evaluate(() => document.body.dataset.running), undefined);
      assert.equal(await page.getByRole('button', { name: 'Virtual GameBoy' }).isEnabled(), true);
      assert.deepEqual(session.errors, []);
    } finally {
      await session.close();
    }
  });
}
