// The page around the game: one tab plays at a time (the Web Locks API: a second tab says so and
// loads nothing), the save folder comes back from IndexedDB before the game starts (a folder that
// cannot be read stops the start: the stored save is never played over), then the data and the
// code load. It passes the page's visibility to the game as its pause, the browser's back gesture
// as the back key, and offers full screen (landscape where the browser allows) and the save's
// export and import as a file. It loads the game through the service worker (sw.js) that keeps
// this build for starts without the network, and asks now and then whether the server has a newer
// build, which then waits for the next start.
'use strict';
(function () {
  const canvas = document.getElementById('canvas');
  const statusBox = document.getElementById('status');
  // pageBuild: the build this page is; build: the build of the service worker that serves it
  // (null while none does).
  const buildMeta = document.querySelector('meta[name="brinehulk-build"]');
  const state = { phase: 'loading', refused: false, started: false, error: '', build: null,
                  pageBuild: buildMeta ? buildMeta.content : '' };
  window.brinehulkPage = state;
  canvas.addEventListener('contextmenu', (event) => event.preventDefault());

  function show(text) {
    statusBox.textContent = text;
    statusBox.classList.toggle('hidden', !text);
  }

  function refuse(text, phase) {
    state.phase = phase;
    state.error = text;
    show(text);
  }

  if (!navigator.locks) {
    refuse('이 브라우저에서는 게임을 열 수 없습니다 (Web Locks 없음).\nThis browser cannot run the game (no Web Locks API).', 'unsupported');
    return;
  }
  navigator.locks.request('brinehulk-game', { ifAvailable: true }, (lock) => {
    if (!lock) {
      state.refused = true;
      refuse('게임이 다른 탭에서 이미 열려 있습니다.\nThe game is already open in another tab.', 'refused');
      return undefined;
    }
    start();
    return new Promise(() => {});  // held for as long as this tab lives
  });

  function load(src) {
    const script = document.createElement('script');
    script.src = src;
    script.async = false;
    document.body.appendChild(script);
  }

  function start() {
    state.phase = 'loading';
    // The address's query reaches the game as its arguments (picture=SCRIPT&seed=N&seconds=S).
    const args = [];
    new URLSearchParams(location.search).forEach((value, key) => { args.push(key, value); });
    if (args.includes('picture')) document.getElementById('tools').classList.add('hidden');
    window.Module = {
      canvas: canvas,
      arguments: args,
      print: (text) => console.log(text),
      printErr: (text) => console.warn(text),
      brinehulkStatus: (text) => {
        state.phase = text;
        show(text === 'playing' || text === 'picture' || text === 'drawing the picture' ? '' : text);
      },
      preRun: [function () {
        FS.mkdir('/save');
        FS.mount(IDBFS, {}, '/save');
        addRunDependency('save folder');
        FS.syncfs(true, (err) => {
          if (err) {
            refuse('저장을 브라우저에서 읽을 수 없습니다.\nThe save could not be read from this browser\'s storage: ' + err, 'storage');
            return;  // the game does not start over a save it could not read
          }
          removeRunDependency('save folder');
        });
      }],
      onRuntimeInitialized: () => {
        state.started = true;
      },
    };
    withWorker().then(() => {
      load('assets.js');
      load('brinehulk.js');
    });
  }

  // The service worker keeps this build and serves every later start from it. A first start waits
  // for it to fetch the build's set and take the page (so the files are downloaded once) and then
  // loads the game through it; should the worker hold another build than this page (the server
  // changed in between), the page starts again, whole from the worker. Without a worker (none in
  // this browser, or its install refused) the page loads from the network. Update checks: the
  // browser's own at every start, and this page's while it stays open (every quarter of an hour
  // and when it is shown again), so that a new build is ready for the next start.
  function withWorker() {
    const sw = navigator.serviceWorker;
    if (!sw) return Promise.resolve();
    if (sw.controller) {
      askBuild(sw.controller);
      sw.getRegistration().then((registration) => { if (registration) watchUpdates(registration); });
      return Promise.resolve();
    }
    return new Promise((resolve) => {
      sw.addEventListener('controllerchange', () => {
        askBuild(sw.controller).then((build) => {
          if (build !== state.pageBuild) location.reload();
          else resolve();
        });
      }, { once: true });
      sw.register('sw.js', { scope: './' }).then((registration) => {
        watchUpdates(registration);
        const installing = registration.installing;
        if (!installing) {
          resolve();  // a worker this page bypassed (a forced reload): the network this time
          return;
        }
        installing.addEventListener('statechange', () => { if (installing.state === 'redundant') resolve(); });
      }, (err) => {
        console.warn('service worker not registered: ' + err);
        resolve();
      });
    });
  }

  function askBuild(worker) {
    return new Promise((resolve) => {
      const channel = new MessageChannel();
      channel.port1.onmessage = (event) => {
        state.build = event.data.build;
        resolve(state.build);
      };
      worker.postMessage({ type: 'build' }, [channel.port2]);
    });
  }

  function watchUpdates(registration) {
    const check = () => registration.update().catch(() => {});  // offline: try again later
    setInterval(check, 15 * 60 * 1000);
    document.addEventListener('visibilitychange', () => { if (!document.hidden) check(); });
  }

  function game() { return state.started && window.Module && Module._WebSetPaused ? Module : null; }

  document.addEventListener('visibilitychange', () => {
    const m = game();
    if (m) m._WebSetPaused(document.hidden ? 1 : 0);
  });
  window.addEventListener('pagehide', () => {
    const m = game();
    if (m) m._WebSetPaused(1);
  });

  // The back gesture leaves a page: one entry of our own is kept on top, and each return to it is
  // the back key.
  history.pushState({ brinehulk: true }, '');
  window.addEventListener('popstate', () => {
    history.pushState({ brinehulk: true }, '');
    const m = game();
    if (m) m._WebBack();
  });

  document.getElementById('fullscreen').addEventListener('click', () => {
    const stage = document.getElementById('stage');
    const request = stage.requestFullscreen || stage.webkitRequestFullscreen;
    if (!request) return;
    Promise.resolve(request.call(stage)).then(() => {
      if (screen.orientation && screen.orientation.lock) return screen.orientation.lock('landscape');
      return undefined;
    }).catch(() => {});
    canvas.focus();
  });

  document.getElementById('export').addEventListener('click', () => {
    const m = game();
    if (!m) return;
    const file = '/tmp/brinehulk-save.json';
    const fault = m.ccall('WebExportSave', 'string', ['string'], [file]);
    if (fault) {
      alert(fault);
      return;
    }
    const blob = new Blob([m.FS.readFile(file)], { type: 'application/json' });
    m.FS.unlink(file);
    const link = document.createElement('a');
    link.href = URL.createObjectURL(blob);
    link.download = 'brinehulk-save.json';
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 10000);
    canvas.focus();
  });

  // An imported save is checked at once (as the native import checks it) and then taken in at the
  // next start, before the game opens the save: the page reloads once it is kept.
  document.getElementById('import').addEventListener('change', async (event) => {
    const m = game();
    const chosen = event.target.files && event.target.files[0];
    event.target.value = '';
    if (!m || !chosen) return;
    const bytes = new Uint8Array(await chosen.arrayBuffer());
    const file = '/tmp/brinehulk-import.json';
    m.FS.writeFile(file, bytes);
    const fault = m.ccall('WebCheckImport', 'string', ['string'], [file]);
    m.FS.unlink(file);
    if (fault) {
      state.importFault = fault;
      alert(fault);
      return;
    }
    m.FS.writeFile('/save/import-pending.json', bytes);
    m.FS.syncfs(false, (err) => {
      if (err) {
        state.importFault = String(err);
        alert('저장을 가져올 수 없습니다 / the save could not be kept: ' + err);
        return;
      }
      location.reload();
    });
  });
})();
