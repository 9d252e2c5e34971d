// The bridge board on a Web Serial port: chosen by the user once, opened
// when the program first asks and kept open from one run to the next (an
// Arduino resets at every open), its bytes handed to the program's Worker
// through the shared memory. The program itself checks the firmware and
// says what went wrong.
'use strict';

class Board {
  // serial: navigator.serial, or an object of the same shape.
  constructor(serial, channel, onGone, onBack) {
    this.serial = serial;
    this.channel = channel;
    this.port = null;
    this.writer = null;
    this.reader = null;
    this.baud = 0;
    this.absent = false;  // gone since it was last opened
    serial.addEventListener('disconnect', (event) => {
      if (event.target === this.port || !event.target || event.target === serial) this.gone(onGone);
    });
    serial.addEventListener('connect', (event) => {
      if (this.port && (event.target === this.port || event.target === serial)) onBack();
    });
  }

  // Asks the user for the board's port; false when none was chosen.
  async choose() {
    try {
      this.port = await this.serial.requestPort();
      return true;
    } catch (e) {
      return false;
    }
  }

  // The program opens the line: the port opened at baud if it is not open
  // yet, what was waiting on it dropped.
  async open(baud) {
    const State = RavloChannel.SerialState;
    try {
      if (!this.port) throw new Error('no board chosen');
      if (!this.writer || baud !== this.baud) {
        await this.close();
        await this.port.open({ baudRate: baud });
        this.baud = baud;
        this.writer = this.port.writable.getWriter();
        this.reader = this.port.readable.getReader();
        this.readAll(this.reader);
      }
      this.channel.dropSerialBytes();
      this.absent = false;
      this.channel.setSerialState(State.Open);
    } catch (e) {
      await this.close();
      this.channel.setSerialState(State.NoBoard);
    }
  }

  async readAll(reader) {
    try {
      for (;;) {
        const { value, done } = await reader.read();
        if (done) break;
        if (value && value.length > 0) {
          while (!this.channel.sendSerialBytes(value)) await new Promise((r) => setTimeout(r, 1));
        }
      }
    } catch (e) {
      if (reader === this.reader) this.gone(null);
    }
  }

  write(bytes) {
    if (!this.writer) return;
    this.writer.write(bytes).catch(() => this.gone(null));
  }

  gone(onGone) {
    this.absent = true;
    if (this.writer || this.reader) {
      this.writer = null;
      this.reader = null;
      this.port.close().catch(() => {});
    }
    this.channel.setSerialState(RavloChannel.SerialState.Gone);
    if (onGone) onGone();
  }

  async close() {
    const reader = this.reader;
    const writer = this.writer;
    this.reader = null;
    this.writer = null;
    try { if (reader) { await reader.cancel(); reader.releaseLock(); } } catch (e) { /* already gone */ }
    try { if (writer) writer.releaseLock(); } catch (e) { /* already gone */ }
    try { if (reader || writer) await this.port.close(); } catch (e) { /* already gone */ }
  }
}
