// The memory the page and a program's Worker share: the terminal's keys and
// the board's bytes, each a ring the page writes and the Worker reads, and
// a count of events the Worker waits on. Loaded by the page and by the
// Worker alike.
'use strict';

const RavloChannel = (() => {
  // Int32 words at the start.
  const EVENTS = 0;       // raised by the page at every hand-over
  const KEYS_WRITTEN = 1; // bytes written into the keys' ring, ever
  const KEYS_READ = 2;
  const SERIAL_WRITTEN = 3;
  const SERIAL_READ = 4;
  const SERIAL_STATE = 5; // 0 closed, 1 open, 2 no board, 3 gone
  const HEADER = 64;
  const KEYS_SIZE = 4096;
  const SERIAL_SIZE = 1 << 20;
  const TOTAL = HEADER + KEYS_SIZE + SERIAL_SIZE;

  function views(buffer) {
    return {
      words: new Int32Array(buffer, 0, HEADER / 4),
      keyRing: new Uint8Array(buffer, HEADER, KEYS_SIZE),
      serialRing: new Uint8Array(buffer, HEADER + KEYS_SIZE, SERIAL_SIZE),
    };
  }

  // Copies bytes into a ring; false when it has no room for them all.
  function put(words, ring, writtenAt, readAt, bytes) {
    const written = Atomics.load(words, writtenAt);
    const read = Atomics.load(words, readAt);
    if (written - read + bytes.length > ring.length) return false;
    for (let i = 0; i < bytes.length; i++) ring[(written + i) % ring.length] = bytes[i];
    Atomics.store(words, writtenAt, written + bytes.length);
    return true;
  }

  function waiting(words, writtenAt, readAt) {
    return Atomics.load(words, writtenAt) - Atomics.load(words, readAt);
  }

  // Moves up to n bytes out of a ring into heap at address.
  function take(words, ring, writtenAt, readAt, heap, address, n) {
    const read = Atomics.load(words, readAt);
    const count = Math.min(n, Atomics.load(words, writtenAt) - read);
    for (let i = 0; i < count; i++) heap[address + i] = ring[(read + i) % ring.length];
    Atomics.store(words, readAt, read + count);
    return count;
  }

  function wake(words) {
    Atomics.add(words, EVENTS, 1);
    Atomics.notify(words, EVENTS);
  }

  // The page's side.
  class PageSide {
    constructor() {
      this.buffer = new SharedArrayBuffer(TOTAL);
      Object.assign(this, views(this.buffer));
    }
    // One send of the terminal, whole, or nothing when there is no room.
    sendKeys(bytes) {
      const taken = put(this.words, this.keyRing, KEYS_WRITTEN, KEYS_READ, bytes);
      if (taken) wake(this.words);
      return taken;
    }
    sendSerialBytes(bytes) {
      const taken = put(this.words, this.serialRing, SERIAL_WRITTEN, SERIAL_READ, bytes);
      if (taken) wake(this.words);
      return taken;
    }
    setSerialState(state) {
      Atomics.store(this.words, SERIAL_STATE, state);
      wake(this.words);
    }
    // What was waiting on the line is dropped, as an open drops it.
    dropSerialBytes() {
      Atomics.store(this.words, SERIAL_READ, Atomics.load(this.words, SERIAL_WRITTEN));
    }
    dropKeys() {
      Atomics.store(this.words, KEYS_READ, Atomics.load(this.words, KEYS_WRITTEN));
    }
  }

  // The Worker's side.
  class WorkerSide {
    constructor(buffer) {
      Object.assign(this, views(buffer));
    }
    events() { return Atomics.load(this.words, EVENTS); }
    wait(events, timeoutMs) {
      Atomics.wait(this.words, EVENTS, events, timeoutMs < 0 ? Infinity : timeoutMs);
    }
    keyBytes() { return waiting(this.words, KEYS_WRITTEN, KEYS_READ); }
    takeKeyBytes(heap, address, n) {
      return take(this.words, this.keyRing, KEYS_WRITTEN, KEYS_READ, heap, address, n);
    }
    serialState() { return Atomics.load(this.words, SERIAL_STATE); }
    serialBytes() { return waiting(this.words, SERIAL_WRITTEN, SERIAL_READ); }
    takeSerialBytes(heap, address, n) {
      return take(this.words, this.serialRing, SERIAL_WRITTEN, SERIAL_READ, heap, address, n);
    }
  }

  return { PageSide, WorkerSide, SerialState: { Closed: 0, Open: 1, NoBoard: 2, Gone: 3 } };
})();

if (typeof self !== 'undefined') self.RavloChannel = RavloChannel;
