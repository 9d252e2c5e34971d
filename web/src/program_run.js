// One run of a program in a Worker of its own (worker.js): its arguments
// and files in, its output out as it comes, its exit status and the files
// asked for at the end. A program's module is compiled once and shared by
// every run of it.
'use strict';

class ProgramRun {
  static modules = {};
  static spares = {};  // a Worker made ready for the next run of each program

  static compile(program) {
    if (!ProgramRun.modules[program]) {
      ProgramRun.modules[program] = WebAssembly.compileStreaming(fetch(program + '.wasm'));
    }
    return ProgramRun.modules[program];
  }

  // A Worker with the program's module instantiated, waiting for its run.
  static async prepare(program, channel) {
    const wasm = await ProgramRun.compile(program);
    const worker = new Worker('worker.js');
    worker.postMessage({ type: 'prepare', program, wasm, shared: channel.buffer });
    return worker;
  }

  static async take(program, channel) {
    const spare = ProgramRun.spares[program];
    ProgramRun.spares[program] = ProgramRun.prepare(program, channel);
    return spare || ProgramRun.prepare(program, channel);
  }

  // handlers: output(bytes), serialOpen(baud), serialWrite(bytes),
  // screen(rgba, width, height).
  constructor(channel, handlers) {
    this.channel = channel;
    this.handlers = handlers;
    this.worker = null;
    this.done = null;
  }

  // Runs program with args; resolves to { status, files } when it ends.
  async start(program, args, files = {}, take = []) {
    this.worker = await ProgramRun.take(program, this.channel);
    this.channel.dropKeys();
    this.done = new Promise((resolve) => {
      this.worker.onmessage = (event) => {
        const message = event.data;
        if (message.type === 'output') this.handlers.output(message.bytes);
        else if (message.type === 'serial-open') this.handlers.serialOpen(message.baud);
        else if (message.type === 'serial-write') this.handlers.serialWrite(message.bytes);
        else if (message.type === 'screen') this.handlers.screen(message.rgba, message.width, message.height);
        else if (message.type === 'exit') {
          this.worker.terminate();
          this.worker = null;
          resolve({ status: message.status, files: message.files });
        }
      };
      this.worker.onerror = (event) => {
        this.handlers.output(new TextEncoder().encode('\n' + event.message + '\n'));
        if (this.worker) this.worker.terminate();
        this.worker = null;
        resolve({ status: -1, files: {} });
      };
    });
    this.worker.postMessage({ type: 'run', args, files, take });
    return this.done;
  }

  get running() { return this.worker !== null; }

  // Ends the run at once, its files unwritten: for a program that did not
  // end by itself.
  kill() {
    if (!this.worker) return;
    this.worker.terminate();
    this.worker = null;
  }
}
