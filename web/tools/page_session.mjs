// What the page's tests share: the built page served on a free port, a
// headless Chromium (the system's, driven by playwright-core) on it, and
// the waits a user's eyes make, each for what the page shows, with a
// generous bound for a busy machine.
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { serveSite } from './site_server.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
export const Root = path.resolve(here, '../..');
// The native programs that the board's tests run beside the page, built by
// scripts/web test and figures.
export const NativeBuild = path.join(Root, 'build-web/native');
export const Site = path.join(Root, 'build-web/site');
export const Chromium = process.env.RAVLO_CHROMIUM || '/usr/bin/chromium';
// The longest any one wait may take.
export const WaitMs = 120000;

// withServer(server) may add to the server before the page opens; what it
// returns is closed with the session.
export async function openPage({ initScript = null, arg = undefined, withServer = null, isolation = true } = {}) {
  const { server, url } = await serveSite(Site, 0, { isolation });
  const extra = withServer ? withServer(server) : null;
  const browser = await chromium.launch({
    executablePath: Chromium,
    args: ['--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage'],
  });
  const context = await browser.newContext({ acceptDownloads: true });
  if (initScript) await context.addInitScript(initScript, arg);
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(String(error)));
  await page.goto(url);
  await page.waitForSelector('body[data-ready="yes"]', { timeout: WaitMs });
  return {
    server, url, browser, page, errors,
    extra,
    async close() {
      await browser.close();
      if (extra && extra.close) await extra.close();
      await new Promise((resolve) => server.close(resolve));
    },
  };
}

// The log's text as the page shows it.
export function logText(page) {
  return page.locator('#log').textContent();
}

// Waits until the log, from its character at `from` on, matches pattern.
export async function waitForLog(page, pattern, from = 0) {
  try {
    await page.waitForFunction(
      ([source, flags, start]) => new RegExp(source, flags).test(document.getElementById('log').textContent.slice(start)),
      [pattern.source, pattern.flags, from], { timeout: WaitMs, polling: 50 });
  } catch (error) {
    const shown = (await logText(page)).slice(from);
    throw new Error(`the log never showed ${pattern}; from ${from} on it shows:\n${shown.slice(-2000)}`);
  }
}

// Waits until terminal mode has the link (no other action runs).
export async function waitForTerminal(page) {
  await page.waitForSelector('body[data-running="terminal"]', { timeout: WaitMs });
}

// Types into the terminal as a user does.
export async function typeInTerminal(page, text) {
  await page.locator('#terminal .xterm-helper-textarea').focus();
  await page.keyboard.type(text);
}
