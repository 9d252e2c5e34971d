// The page: a terminal, the two cables (the bridge board over Web Serial,
// or the virtual GameBoy), and the actions. Every action is one run of the
// program with the options a user would give it; terminal mode runs
// whenever no other action does.
'use strict';

(() => {
  const $ = (id) => document.getElementById(id);
  const BoardDevice = 'Web Serial';
  const StateFile = '/gb.state';
  const ScreenFile = '/screen.png';
  const ListingFile = '/listing.bas';
  // How long a run is given to end after ESC before it is ended by force.
  const EndAfterEscMs = 5000;

  // Without the headers of cross-origin isolation the page cannot share
  // memory with its Workers: the service worker adds them, and the page
  // loads again under it (once: a second time it says what it lacks).
  if (!self.crossOriginIsolated) {
    const tried = sessionStorage.getItem('ravlo-isolation') === 'tried';
    if ('serviceWorker' in navigator && window.isSecureContext && !tried) {
      sessionStorage.setItem('ravlo-isolation', 'tried');
      navigator.serviceWorker.register('isolation_worker.js').then(() => navigator.serviceWorker.ready)
        .then(() => location.reload());
      return;
    }
    $('no-isolation').hidden = false;
    return;
  }
  sessionStorage.removeItem('ravlo-isolation');

  const channel = new RavloChannel.PageSide();
  const log = new SessionLog($('log'));
  const terminal = new Terminal({ convertEol: true, cols: 80, rows: 24, scrollback: 5000 });
  terminal.open($('terminal'));

  let cable = null;       // 'board' or 'gameboy'
  let current = null;     // the ProgramRun going on
  let currentKind = null; // 'terminal' or the action's name
  let queue = Promise.resolve();
  let board = null;

  function status(text) { $('status').textContent = text; }

  // The download's own progress line ("12 of 340 bytes, 3%") drives the bar.
  const progressDecoder = new TextDecoder('latin1');
  function progressFrom(bytes) {
    if (currentKind !== 'send') return;
    const text = progressDecoder.decode(bytes);
    const matches = [...text.matchAll(/(\d+) of (\d+) bytes/g)];
    if (matches.length > 0) {
      const [, done, total] = matches[matches.length - 1];
      $('progress').value = Math.floor((100 * Number(done)) / Number(total));
    }
  }

  // Keys to type once the next terminal mode has the link (RUN after a
  // send), as a user would type them.
  let keysForTerminal = null;
  const terminalStart = 'Terminal mode.\n';
  let recent = '';

  function show(bytes) {
    terminal.write(bytes);
    log.add(bytes);
    progressFrom(bytes);
    // Terminal mode has the link once the program says so: keys typed
    // before then would go to the lock's wait, which takes only ESC.
    if (currentKind === 'terminal' && document.body.dataset.running !== 'terminal') {
      recent = (recent + progressDecoder.decode(bytes)).slice(-64);
      if (recent.includes(terminalStart)) {
        document.body.dataset.running = 'terminal';
        if (keysForTerminal) channel.sendKeys(keysForTerminal);
        keysForTerminal = null;
      }
    }
  }

  terminal.onData((data) => {
    const bytes = Uint8Array.from(data, (ch) => ch.charCodeAt(0) & 0xff);
    channel.sendKeys(bytes);
  });

  // The GameBoy's memory between visits, as --state keeps it in a file.
  const store = {
    open() {
      return new Promise((resolve, reject) => {
        const request = indexedDB.open('ravlo', 1);
        request.onupgradeneeded = () => request.result.createObjectStore('files');
        request.onsuccess = () => resolve(request.result);
        request.onerror = () => reject(request.error);
      });
    },
    async get(name) {
      const db = await store.open();
      return new Promise((resolve) => {
        const request = db.transaction('files').objectStore('files').get(name);
        request.onsuccess = () => resolve(request.result || null);
        request.onerror = () => resolve(null);
      });
    },
    async put(name, bytes) {
      const db = await store.open();
      return new Promise((resolve) => {
        const transaction = db.transaction('files', 'readwrite');
        transaction.objectStore('files').put(bytes, name);
        transaction.oncomplete = () => resolve();
        transaction.onerror = () => resolve();
      });
    },
  };

  function gapOptions() {
    const gap = $('gap').value.trim();
    return gap === '' ? [] : ['-g', gap];
  }

  // The program and its leading options for the cable in use.
  async function programFor(take) {
    if (cable === 'board') {
      channel.setSerialState(RavloChannel.SerialState.Closed);
      return { program: 'ravlo', args: ['--bridge', BoardDevice], files: {} };
    }
    take.push(StateFile, ScreenFile);
    const state = await store.get('gb.state');
    return {
      program: 'ravlo-sim',
      args: ['--state', StateFile, '--screenshot', ScreenFile],
      files: state ? { [StateFile]: state } : {},
    };
  }

  async function afterRun(result) {
    if (cable !== 'gameboy') return;
    if (result.files[StateFile]) await store.put('gb.state', result.files[StateFile]);
    // The screen as the run left it, from its --screenshot.
    if (result.files[ScreenFile]) {
      const picture = await createImageBitmap(new Blob([result.files[ScreenFile]], { type: 'image/png' }));
      $('screen').getContext('2d').drawImage(picture, 0, 0);
    }
  }

  function runProgram(kind, options, files, take) {
    return (async () => {
      const chosen = await programFor(take);
      const run = new ProgramRun(channel, {
        output: show,
        serialOpen: (baud) => board.open(baud),
        serialWrite: (bytes) => board.write(bytes),
        screen: (rgba, width, height) => {
          $('screen').getContext('2d').putImageData(new ImageData(new Uint8ClampedArray(rgba.buffer), width, height), 0, 0);
        },
      });
      current = run;
      currentKind = kind;
      recent = '';
      document.body.dataset.running = kind === 'terminal' ? 'terminal-starting' : kind;
      const result = await run.start(chosen.program, [...chosen.args, ...options],
                                     { ...chosen.files, ...files }, take);
      current = null;
      currentKind = null;
      delete document.body.dataset.running;
      await afterRun(result);
      result.stopped = stopped === run;
      return result;
    })();
  }

  // ESC to the run going on; ended by force if it has not ended in time.
  async function stopCurrent() {
    const run = current;
    if (!run) return;
    channel.sendKeys(Uint8Array.of(27));
    const timer = setTimeout(() => run.kill(), EndAfterEscMs);
    await run.done;
    clearTimeout(timer);
  }

  function terminalOptions() { return [...gapOptions(), '-t']; }

  // Terminal mode, again each time it ends, until something else is asked
  // (which starts a new generation).
  let wanted = 0;  // actions asked for and not yet begun
  let generation = 0;
  async function terminalLoop(mine) {
    while (cable && mine === generation) {
      const result = await runProgram('terminal', terminalOptions(), {}, []);
      if (mine !== generation || !cable) return;
      if (result.status !== 0) {
        if (cable !== 'board') status('The program ended.');
        else status(board.absent ? 'The board went away: plug it in again.' : 'The program ended: see the terminal.');
        cable = cable === 'board' ? 'board-stopped' : null;
        document.body.dataset.cable = cable || '';
        return;
      }
    }
  }

  // Runs one action, terminal mode ended first and started again after.
  function action(kind, options, files, take, then) {
    wanted++;
    generation++;
    queue = queue.then(async () => {
      await stopCurrent();
      wanted--;
      const result = await runProgram(kind, options, files, take);
      await then(result);
      if (wanted === 0) terminalLoop(++generation);
    });
    return queue;
  }

  function useCable(kind) {
    wanted++;
    generation++;
    queue = queue.then(async () => {
      await stopCurrent();
      wanted--;
      cable = kind;
      document.body.dataset.cable = kind;
      $('gameboy').hidden = kind !== 'gameboy';
      status(kind === 'board' ? 'Bridge board' : 'Virtual GameBoy');
      terminal.focus();
      if (wanted === 0) terminalLoop(++generation);
    });
    return queue;
  }

  const serial = navigator.serial;
  if (!serial) {
    $('no-serial').hidden = false;
    $('connect').disabled = true;
  } else {
    board = new Board(serial, channel,
      () => status('The board went away: plug it in again.'),
      () => { if (cable === 'board-stopped' || cable === 'board') { status('The board is back.'); useCable('board'); } });
  }

  $('connect').addEventListener('click', async () => {
    if (!(await board.choose())) { status('No board chosen.'); return; }
    useCable('board');
  });
  $('playground').addEventListener('click', () => useCable('gameboy'));

  function sendFile(file) {
    if (!cable || !file) return;
    $('answers').textContent = '';
    $('progress').value = 0;
    file.arrayBuffer().then((buffer) => {
      const name = '/send/' + file.name.replace(/[\/\\]/g, '_');
      // RUN is typed once the terminal mode that follows has the link, as a
      // user types it: the program's output is then all seen (a lock sought
      // while the program prints would take some of it for noise).
      const flags = [['new', '-n'], ['save', '-s'], ['auto', '-a'], ['verify', '--verify']]
        .filter(([id]) => $(id).checked).map(([, flag]) => flag);
      const typeRun = $('run').checked;
      const begin = log.text().length;
      keysForTerminal = null;
      action('send', [...gapOptions(), ...flags, '-d', name], { [name]: new Uint8Array(buffer) }, [],
        async (result) => {
          if (result.status !== 0 || result.stopped) return;
          $('progress').value = 100;
          if (typeRun) keysForTerminal = new TextEncoder().encode('RUN\r');
          // The lines that drew an answer, as the download listed them.
          for (const line of log.text().slice(begin).split('\n')) {
            if (/^line \d+: /.test(line)) {
              const item = document.createElement('li');
              item.textContent = line;
              $('answers').append(item);
            }
          }
        });
    });
  }

  $('send-program').addEventListener('click', () => sendFile($('program').files[0]));
  const drop = $('send');
  drop.addEventListener('dragover', (event) => { event.preventDefault(); drop.classList.add('dragging'); });
  drop.addEventListener('dragleave', () => drop.classList.remove('dragging'));
  drop.addEventListener('drop', (event) => {
    event.preventDefault();
    drop.classList.remove('dragging');
    if (event.dataTransfer.files.length > 0) sendFile(event.dataTransfer.files[0]);
  });

  function saveAs(name, bytes, type) {
    const link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob([bytes], { type }));
    link.download = name;
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 60000);
  }

  $('receive').addEventListener('click', () => {
    if (!cable) return;
    action('receive', [...gapOptions(), '-u', ListingFile], {}, [ListingFile], async (result) => {
      // Only a listing that came whole is put in its place.
      if (result.status === 0 && !result.stopped && result.files[ListingFile]) saveAs('listing.bas', result.files[ListingFile], 'text/plain');
    });
  });

  // The program ends an action stopped by ESC as it ends one done (status
  // 0): the page remembers that it was stopped.
  let stopped = null;
  $('stop').addEventListener('click', () => {
    if (current && currentKind !== 'terminal') {
      stopped = current;
      channel.sendKeys(Uint8Array.of(27));
    }
  });

  $('save-log').addEventListener('click', () => saveAs('ravlo.log', log.text(), 'text/plain'));

  // Ready: both programs compiled.
  Promise.all([ProgramRun.compile('ravlo-sim'), serial ? ProgramRun.compile('ravlo') : null]).then(() => {
    document.body.dataset.ready = 'yes';
  });
})();
