// Serves the built page from a folder on 127.0.0.1, with the headers that
// give it cross-origin isolation (SharedArrayBuffer needs them), and the
// types a browser wants for WebAssembly. Used by `scripts/web serve` and by
// the tests, which may add a handler of their own for WebSocket upgrades.
import http from 'node:http';
import fs from 'node:fs';
import path from 'node:path';

const Types = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.wasm': 'application/wasm',
  '.png': 'image/png',
  '.json': 'application/json',
};

export const IsolationHeaders = {
  'Cross-Origin-Opener-Policy': 'same-origin',
  'Cross-Origin-Embedder-Policy': 'require-corp',
};

// Resolves to { server, url } once it listens on port (0: one chosen free).
// Without isolation, as a host that cannot set headers serves it.
export function serveSite(root, port = 0, { isolation = true } = {}) {
  const server = http.createServer((request, response) => {
    const name = decodeURIComponent(new URL(request.url, 'http://x').pathname);
    const file = path.join(root, name === '/' ? 'index.html' : name);
    if (!file.startsWith(path.resolve(root) + path.sep)) {
      response.writeHead(403).end();
      return;
    }
    fs.readFile(file, (error, body) => {
      if (error) {
        response.writeHead(404, { 'Content-Type': 'text/plain' }).end('not found\n');
        return;
      }
      response.writeHead(200, {
        'Content-Type': Types[path.extname(file)] || 'application/octet-stream',
        'Cache-Control': 'no-cache',
        ...(isolation ? IsolationHeaders : {}),
      });
      response.end(body);
    });
  });
  return new Promise((resolve, reject) => {
    server.on('error', reject);
    server.listen(port, '127.0.0.1', () => {
      resolve({ server, url: `http://127.0.0.1:${server.address().port}/` });
    });
  });
}

// `node site_server.mjs FOLDER [PORT]`: serves until interrupted.
if (import.meta.url === `file://${process.argv[1]}`) {
  const [root, port] = process.argv.slice(2);
  const { url } = await serveSite(path.resolve(root), Number(port || 0));
  console.log(`The page is at ${url} (Ctrl-C ends the server)`);
}
