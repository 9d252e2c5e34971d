// One run of a program's main() in a Web Worker: ravlo for the bridge
// board, or ravlo-sim with its virtual GameBoy. The page sends the program,
// its arguments, its files and the shared memory; the Worker sends back
// what the program wrote, its serial bytes for the board, and at the end
// its exit status and the files the page asked for. The program's waits
// block here, on the shared memory, while the page goes on.
'use strict';

importScripts('shared_channel.js');

// What the program wrote, handed to the page in pieces: at every wait, and
// otherwise at most every few milliseconds or kilobytes.
const FlushIntervalMs = 10;
const FlushBytes = 4096;
let pending = [];
let pendingSince = 0;

function flush() {
  if (pending.length === 0) return;
  self.postMessage({ type: 'output', bytes: Uint8Array.from(pending) });
  pending = [];
}

function flushIfDue() {
  if (pending.length > 0 && (pending.length >= FlushBytes || performance.now() - pendingSince >= FlushIntervalMs)) flush();
}

function written(byte) {
  if (byte === null || byte === undefined) return;
  if (pending.length === 0) pendingSince = performance.now();
  pending.push(byte & 0xff);
  if (pending.length >= FlushBytes) flush();
}

// The calls of src/platform/web/page_channel.cpp.
function pageFor(channel) {
  return {
    events() { flushIfDue(); return channel.events(); },
    wait(events, timeoutMs) { flush(); channel.wait(events, timeoutMs); },
    keyBytes() { flushIfDue(); return channel.keyBytes(); },
    takeKeyBytes(heap, address, n) { return channel.takeKeyBytes(heap, address, n); },
    serialOpen(baud) {
      flush();
      self.postMessage({ type: 'serial-open', baud });
      for (;;) {
        const events = channel.events();
        const state = channel.serialState();
        if (state !== RavloChannel.SerialState.Closed) return state;
        channel.wait(events, -1);
      }
    },
    serialState() { return channel.serialState(); },
    serialWrite(heap, address, n) {
      flush();
      self.postMessage({ type: 'serial-write', bytes: heap.slice(address, address + n) });
    },
    serialBytes() { return channel.serialBytes(); },
    serialTake(heap, address, n) { return channel.takeSerialBytes(heap, address, n); },
    showScreen(heap, address, width, height) {
      const rgba = heap.slice(address, address + width * height * 4);
      self.postMessage({ type: 'screen', width, height, rgba }, [rgba.buffer]);
    },
  };
}

// A Worker is made ready ahead of its run ('prepare': the program's module
// instantiated), so that an action starts at once; then it runs the
// program once ('run': the files written, main() called) and ends.
let prepared = null;
let run = null;
let module = null;
let finished = false;

function finish(status) {
  if (finished) return;
  finished = true;
  flush();
  const files = {};
  for (const path of (run && run.take) || []) {
    try { files[path] = module.FS.readFile(path); } catch (e) { /* not written */ }
  }
  self.postMessage({ type: 'exit', status, files });
}

function prepare(message) {
  self.ravloPage = pageFor(new RavloChannel.WorkerSide(message.shared));
  importScripts(message.program + '.js');
  const factory = message.program === 'ravlo' ? self.ravloBridgeModule : self.ravloSimModule;
  prepared = factory({
    noInitialRun: true,
    instantiateWasm(imports, done) {
      WebAssembly.instantiate(message.wasm, imports).then((instance) => done(instance));
      return {};
    },
    preRun: [(m) => m.FS.init(null, written, written)],
    onExit: (status) => finish(status),
    quit: (status, toThrow) => { throw toThrow; },
    onAbort: () => finish(-1),
  });
}

function start(message) {
  run = message;
  prepared.then((m) => {
    module = m;
    for (const [path, bytes] of Object.entries(run.files || {})) {
      const folder = path.slice(0, path.lastIndexOf('/'));
      if (folder) m.FS.mkdirTree(folder);
      m.FS.writeFile(path, bytes);
    }
    try {
      m.callMain(run.args);
    } catch (e) {
      if (!(e && e.name === 'ExitStatus')) {
        finish(-1);
        return;
      }
    }
    finish(0);
  }).catch(() => finish(-1));  // the module could not be made
}

self.onmessage = (event) => {
  if (event.data.type === 'prepare') prepare(event.data);
  else if (event.data.type === 'run') start(event.data);
};
