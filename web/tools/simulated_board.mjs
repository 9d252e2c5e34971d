// ravlo-bridge-sim for the page's tests: the simulated board started with
// its pseudo-terminal, and a WebSocket endpoint on the page's server whose
// messages are the line's bytes both ways, for the page's stand-in of Web
// Serial. Pulling the board out ends the simulator and closes the socket,
// as an unplugged board ends its USB line.
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import tty from 'node:tty';
import { WebSocketServer } from 'ws';

export const BridgeSim = (build) => path.join(build, 'ravlo-bridge-sim');

// Starts the simulator; resolves to { path, process } once it has printed
// the path of its line, made raw (no echo, no line ends changed).
export function startBoard(simulator, options = []) {
  const child = spawn(simulator, options, { stdio: ['pipe', 'pipe', 'ignore'] });
  return new Promise((resolve, reject) => {
    let text = '';
    child.on('error', reject);
    child.on('exit', (code) => reject(new Error(`ravlo-bridge-sim ended (${code}) before its line`)));
    child.stdout.on('data', (chunk) => {
      text += chunk.toString();
      const end = text.indexOf('\n');
      if (end < 0) return;
      const line = text.slice(0, end);
      execFileSync('stty', ['-F', line, 'raw', '-echo']);
      child.removeAllListeners('exit');
      resolve({ path: line, process: child });
    });
  });
}

export function stopBoard(board) {
  return new Promise((resolve) => {
    if (board.process.exitCode !== null || board.process.signalCode !== null) { resolve(); return; }
    board.process.once('exit', () => resolve());
    board.process.stdin.end();
    board.process.kill('SIGTERM');
  });
}

// Serves /board on server: each connection starts a board of its own and
// relays its line. plug.out() pulls the board in use out; from then on,
// until plug.in(), a connection is refused as an absent board's open is.
// With plug.silent set, a connection is a device that answers nothing, as
// a board without the firmware.
export function serveBoards(server, simulator, options = []) {
  const sockets = new WebSocketServer({ noServer: true });
  const plug = { plugged: true, silent: false, boards: new Set(), opened: 0 };
  server.on('upgrade', (request, socket, head) => {
    if (new URL(request.url, 'http://x').pathname !== '/board' || !plug.plugged) {
      socket.destroy();
      return;
    }
    sockets.handleUpgrade(request, socket, head, (ws) => relay(ws));
  });

  async function relay(ws) {
    plug.opened++;
    if (plug.silent) {
      ws.send(Buffer.alloc(0)); // the line is open, and nothing answers
      return;
    }
    const board = await startBoard(simulator, options);
    plug.boards.add(board);
    // The line as a terminal of node's own (polled, as a serial line is,
    // not read in a thread of the file pool): each byte on as it comes.
    const fd = fs.openSync(board.path, fs.constants.O_RDWR | fs.constants.O_NOCTTY);
    const reader = new tty.ReadStream(fd);
    reader.setRawMode(true);
    const writer = new tty.WriteStream(fs.openSync(board.path, fs.constants.O_RDWR | fs.constants.O_NOCTTY));
    let open = true;
    const end = async () => {
      if (!open) return;
      open = false;
      reader.destroy();
      writer.destroy();
      plug.boards.delete(board);
      await stopBoard(board);
      ws.close();
    };
    board.end = end;
    reader.on('data', (bytes) => { if (open) ws.send(bytes); });
    reader.on('error', () => end());
    writer.on('error', () => end());
    ws.on('message', (data) => { if (open && data.length > 0) writer.write(Buffer.from(data)); });
    ws.on('close', () => end());
    ws.send(Buffer.alloc(0)); // the line is open
  }

  plug.out = async () => {
    plug.plugged = false;
    await Promise.all([...plug.boards].map((board) => board.end()));
  };
  plug.in = () => { plug.plugged = true; };
  plug.close = async () => {
    await plug.out();
    sockets.close();
  };
  return plug;
}

// The page's stand-in for navigator.serial: the same shape (requestPort,
// getPorts, connect and disconnect events; a port with open, readable,
// writable and close), its bytes over a WebSocket to serveBoards. Run in
// the page before its own scripts.
export function serialStandIn() {
  const serial = new EventTarget();
  class StandInPort extends EventTarget {
    constructor() { super(); this.socket = null; this.readable = null; this.writable = null; }
    open() {
      return new Promise((resolve, reject) => {
        const socket = new WebSocket(`ws://${location.host}/board`);
        socket.binaryType = 'arraybuffer';
        let opened = false;
        socket.onerror = () => { if (!opened) reject(new DOMException('no board', 'NetworkError')); };
        socket.onmessage = (event) => {
          if (!opened) {
            opened = true;
            this.socket = socket;
            this.readable = new ReadableStream({
              start: (controller) => {
                socket.onmessage = (e) => controller.enqueue(new Uint8Array(e.data));
                socket.onclose = () => {
                  try { controller.error(new DOMException('The device has been lost.', 'NetworkError')); } catch (e) { /* */ }
                  this.socket = null;
                  serial.dispatchEvent(new Event('disconnect'));
                };
              },
            });
            this.writable = new WritableStream({
              write: (chunk) => { if (socket.readyState === WebSocket.OPEN) socket.send(chunk); },
            });
            resolve();
          }
        };
        socket.onclose = () => { if (!opened) reject(new DOMException('no board', 'NetworkError')); };
      });
    }
    async close() {
      const socket = this.socket;
      this.socket = null;
      if (socket) { socket.onclose = null; socket.close(); }
    }
  }
  const port = new StandInPort();
  serial.requestPort = async () => port;
  serial.getPorts = async () => [port];
  Object.defineProperty(navigator, 'serial', { value: serial, configurable: true });
}
