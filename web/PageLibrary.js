// What the game's code calls in the page's script.
// BrinehulkStatus: the game's status line for the page ("playing", or why it cannot go on).
// BrinehulkSaveSync, the page's side of web/SaveSync.h: copies the persistent folder (/save, an IDBFS mount) into the
// browser's IndexedDB. Each copy is one IndexedDB transaction over every changed file, so the
// stored save is the one of a moment between two frames, whole, or the one before it. At most one
// copy runs; a request while it runs makes one more copy after it.
// BrinehulkNet*, BrinehulkChat*, the page's side of web/BrowserTransport: the browser's fetch (POST
// /v1/call and GET /healthz, each aborted at its deadline) and its WebSocket (/v1/chat), whose answers
// and messages go back to the game's code by its WebNet* functions, outside any frame.
mergeInto(LibraryManager.library, {
  $BrinehulkNetState: {
    calls: {},    // id -> AbortController of a call travelling
    sockets: {},  // id -> WebSocket
    // Hands a text to the game's code as bytes in its memory for the length of `use`.
    withText: function (text, use) {
      var size = lengthBytesUTF8(text) + 1;
      var at = _malloc(size);
      stringToUTF8(text, at, size);
      try {
        use(at, size - 1);
      } finally {
        _free(at);
      }
    },
  },
  BrinehulkNetCall__deps: ['$BrinehulkNetState'],
  BrinehulkNetCall: function (id, url, body, timeoutMs) {
    var net = BrinehulkNetState;
    var controller = new AbortController();
    var timer = setTimeout(function () { controller.abort(); }, timeoutMs);
    net.calls[id] = controller;
    function finish(status, text, why) {
      clearTimeout(timer);
      if (net.calls[id] !== controller) return;  // cancelled
      delete net.calls[id];
      net.withText(text, function (at, length) {
        net.withText(why, function (whyAt) { Module['_WebNetCallDone'](id, status, at, length, whyAt); });
      });
    }
    fetch(UTF8ToString(url), {
      method: 'POST', headers: { 'Content-Type': 'application/json' }, body: UTF8ToString(body),
      signal: controller.signal, cache: 'no-store', credentials: 'omit', redirect: 'error'
    }).then(function (response) {
      return response.text().then(function (text) { finish(response.status, text, ''); });
    }).catch(function (err) {
      finish(0, '', controller.signal.aborted ? 'no answer in time'
                                              : 'the request failed: ' + String(err && err.message || err));
    });
  },
  BrinehulkNetProbe__deps: ['$BrinehulkNetState'],
  BrinehulkNetProbe: function (id, url, timeoutMs) {
    var controller = new AbortController();
    var timer = setTimeout(function () { controller.abort(); }, timeoutMs);
    fetch(UTF8ToString(url), { cache: 'no-store', credentials: 'omit', redirect: 'error', signal: controller.signal })
      .then(function (response) {
        return response.text().then(function () { return response.status === 200; });
      })
      .catch(function () { return false; })
      .then(function (up) {
        clearTimeout(timer);
        Module['_WebNetProbeDone'](id, up ? 1 : 0);
      });
  },
  BrinehulkNetCancel__deps: ['$BrinehulkNetState'],
  BrinehulkNetCancel: function (id) {
    var controller = BrinehulkNetState.calls[id];
    delete BrinehulkNetState.calls[id];
    if (controller) controller.abort();
  },
  // Opens the chat socket and sends `hello` (the session and the filter) once it is open; every
  // message and the close go back to the game's code until BrinehulkChatClose.
  BrinehulkChatOpen__deps: ['$BrinehulkNetState'],
  BrinehulkChatOpen: function (id, url, hello) {
    var net = BrinehulkNetState;
    var first = UTF8ToString(hello);
    var ws;
    try {
      ws = new WebSocket(UTF8ToString(url));
    } catch (err) {
      setTimeout(function () { Module['_WebNetChatClosed'](id, 1006); }, 0);
      return;
    }
    net.sockets[id] = ws;
    ws.onopen = function () { ws.send(first); };
    ws.onmessage = function (event) {
      if (net.sockets[id] !== ws || typeof event.data !== 'string') return;
      net.withText(event.data, function (at, length) { Module['_WebNetChatMessage'](id, at, length); });
    };
    ws.onclose = function (event) {
      if (net.sockets[id] !== ws) return;
      delete net.sockets[id];
      Module['_WebNetChatClosed'](id, event.code);
    };
  },
  BrinehulkChatClose__deps: ['$BrinehulkNetState'],
  BrinehulkChatClose: function (id) {
    var ws = BrinehulkNetState.sockets[id];
    delete BrinehulkNetState.sockets[id];
    if (ws) ws.close(1000);
  },
  // The page's origin ("http://127.0.0.1:8470"), written into `out` (`size` bytes).
  BrinehulkPageOrigin: function (out, size) {
    stringToUTF8(String(location.origin), out, size);
  },
  // SDL's Web Audio code resumes its audio context at a touch, and calls its mixing callback, through
  // two of emscripten's helpers that nothing else pulls into the build.
  BrinehulkStatus__deps: ['$autoResumeAudioContext', '$dynCall'],
  BrinehulkStatus: function (text) {
    if (Module['brinehulkStatus']) Module['brinehulkStatus'](UTF8ToString(text));
  },
  BrinehulkSaveSync__deps: ['$FS'],
  BrinehulkSaveSync: function () {
    var state = Module['brinehulkSave'] || (Module['brinehulkSave'] = {
      requested: 0, completed: 0, failed: 0, lastError: '', busy: false, again: false
    });
    state.requested++;
    if (state.busy) {
      state.again = true;
      return;
    }
    function run() {
      state.busy = true;
      state.again = false;
      FS.syncfs(false, function (err) {
        state.busy = false;
        if (err) {
          state.failed++;
          state.lastError = String(err && (err.message || err.name) || err);
          console.error('brinehulk: the save could not be kept in the browser: ' + state.lastError);
        } else {
          state.completed++;
        }
        if (state.again) run();
      });
    }
    run();
  },
});
