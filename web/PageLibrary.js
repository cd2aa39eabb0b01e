// What the game's code calls in the page's script.
// BrinehulkStatus: the game's status line for the page ("playing", or why it cannot go on).
// BrinehulkSaveSync, the page's side of web/SaveSync.h: copies the persistent folder (/save, an IDBFS mount) into the
// browser's IndexedDB. Each copy is one IndexedDB transaction over every changed file, so the
// stored save is the one of a moment between two frames, whole, or the one before it. At most one
// copy runs; a request while it runs makes one more copy after it.
mergeInto(LibraryManager.library, {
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
