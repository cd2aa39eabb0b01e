// The operators' console: a login, then screens over the admin API of the listener that served this
// page (players, chat, coupons, the audit log, the figures). Everything shown is set as text
// (textContent), never parsed as markup; every change carries the session's CSRF token. Nothing is
// loaded from another origin: the chart library is served beside this file.
'use strict';
(() => {
  const $ = (id) => document.getElementById(id);
  const SCREENS = ['players', 'chat', 'coupons', 'audit', 'figures'];
  const COLORS = ['#0b5cad', '#d4552b', '#2e8540', '#8a3ab9', '#b08800', '#00838f', '#c2185b', '#5d4037', '#455a64'];
  const TOP_SERIES = 8;
  // What the page holds; the tests read the charts' data here.
  const state = { session: null, charts: {}, player: null, figures: null, refresh: 0 };
  window.brinehulkConsole = state;

  function el(tag, text, cls) {
    const e = document.createElement(tag);
    if (text !== undefined && text !== null) e.textContent = String(text);
    if (cls) e.className = cls;
    return e;
  }

  function say(text, bad) {
    const s = $('status');
    s.textContent = text || '';
    s.classList.toggle('error', !!bad);
  }

  class ApiError extends Error {
    constructor(status, body) {
      super((body && (body.message || body.error)) || 'HTTP ' + status);
      this.status = status;
      this.body = body;
    }
  }

  async function api(method, path, body) {
    const headers = { Accept: 'application/json' };
    if (body !== undefined) headers['Content-Type'] = 'application/json';
    if (method !== 'GET' && state.session) headers['X-CSRF-Token'] = state.session.csrf;
    const answer = await fetch(path, {
      method, headers, credentials: 'same-origin', cache: 'no-store',
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const text = await answer.text();
    let data = null;
    if (text) {
      try { data = JSON.parse(text); } catch (e) { data = { message: text }; }
    }
    if (answer.status === 401 && path !== '/admin/api/login') showLogin('The session has ended: log in again.');
    if (!answer.ok) throw new ApiError(answer.status, data);
    return data || {};
  }

  // Runs an operator's action: says what happened, or why it was refused.
  async function act(what, run) {
    try {
      say(what + '…');
      const result = await run();
      say(what + ': done.');
      return result;
    } catch (e) {
      say(what + ' failed: ' + e.message, true);
      return undefined;
    }
  }

  // Reads what a screen shows: silent unless it fails, so that an action's outcome stays on the
  // status line while the screen is read again after it.
  async function load(what, run) {
    try {
      return await run();
    } catch (e) {
      say(what + ' failed: ' + e.message, true);
      return undefined;
    }
  }

  // ---- Showing data -------------------------------------------------------------------------

  function shown(key, value) {
    if (value === null || value === undefined) return '';
    if (typeof value === 'number' && /(Ms|At|Time)$/.test(key) && value > 1e11) return new Date(value).toLocaleString();
    if (typeof value === 'number' && !Number.isInteger(value)) return String(Math.round(value * 100) / 100);
    if (typeof value === 'object') return JSON.stringify(value);
    return String(value);
  }

  // The list a route answered: the array under one of `names`, else the first array in the object.
  function listOf(data, names) {
    if (Array.isArray(data)) return data;
    for (const n of names) if (data && Array.isArray(data[n])) return data[n];
    for (const v of Object.values(data || {})) if (Array.isArray(v)) return v;
    return [];
  }

  function columnsOf(rows) {
    const seen = [];
    for (const r of rows) for (const k of Object.keys(r || {})) if (!seen.includes(k)) seen.push(k);
    return seen;
  }

  // Fills `table` with one row per object; `actions(row)` gives buttons or links for a last column.
  function fill(table, rows, options = {}) {
    table.replaceChildren();
    if (!rows.length) {
      const tr = el('tr');
      tr.append(el('td', options.empty || 'Nothing to show.'));
      table.append(tr);
      return;
    }
    const columns = options.columns || columnsOf(rows);
    const head = el('tr');
    for (const c of columns) head.append(el('th', c));
    if (options.actions) head.append(el('th', ''));
    const thead = el('thead');
    thead.append(head);
    const tbody = el('tbody');
    for (const row of rows) {
      const tr = el('tr');
      for (const c of columns) {
        const v = row ? row[c] : undefined;
        tr.append(el('td', shown(c, v), typeof v === 'number' ? 'number' : ''));
      }
      if (options.actions) {
        const td = el('td');
        for (const a of options.actions(row)) td.append(a, ' ');
        tr.append(td);
      }
      if (options.onClick) {
        tr.classList.add('clickable');
        tr.addEventListener('click', (e) => { if (e.target.closest('button, a') === null) options.onClick(row); });
      }
      tbody.append(tr);
    }
    table.append(thead, tbody);
  }

  function button(text, onClick, adminOnly = true) {
    const b = el('button', text, adminOnly ? 'admin-only' : '');
    b.type = 'button';
    b.addEventListener('click', onClick);
    return b;
  }

  // An answer's fields as a two-column table, its lists and objects as sections of their own.
  function sections(container, data) {
    container.replaceChildren();
    const scalars = [];
    const rest = [];
    for (const [k, v] of Object.entries(data || {})) (v !== null && typeof v === 'object' ? rest : scalars).push([k, v]);
    if (scalars.length) container.append(keyValues('Account', scalars));
    for (const [k, v] of rest) {
      if (Array.isArray(v)) {
        const box = el('div', null, 'detail-section');
        box.append(el('h4', k));
        const t = el('table', null, 'list');
        fill(t, v.map((x) => (x !== null && typeof x === 'object' ? x : { value: x })));
        box.append(t);
        container.append(box);
      } else {
        sections(container.appendChild(el('div', null, 'detail-section')), v);
        container.lastChild.prepend(el('h4', k));
      }
    }
  }

  function keyValues(title, pairs) {
    const box = el('div', null, 'detail-section');
    box.append(el('h4', title));
    const t = el('table', null, 'list');
    for (const [k, v] of pairs) {
      const tr = el('tr');
      tr.append(el('th', k), el('td', shown(k, v)));
      t.append(tr);
    }
    box.append(t);
    return box;
  }

  const idOf = (p) => p && (p.id ?? p.userId ?? p.accountId ?? p.user);
  const nameOf = (p) => p && (p.nickname ?? p.name ?? '');

  // ---- Session ------------------------------------------------------------------------------

  function showLogin(message) {
    state.session = null;
    clearInterval(state.refresh);
    $('nav').hidden = true;
    $('who').hidden = true;
    for (const s of SCREENS) $(s + '-screen').hidden = true;
    $('login-screen').hidden = false;
    say(message || '');
  }

  function signedIn(session) {
    state.session = session;
    $('login-screen').hidden = true;
    $('nav').hidden = false;
    $('who').hidden = false;
    $('who-name').textContent = session.name;
    $('who-role').textContent = session.role;
    document.body.classList.toggle('viewer', session.role !== 'admin');
    say('');
    route();
  }

  $('login-form').addEventListener('submit', async (e) => {
    e.preventDefault();
    try {
      const session = await api('POST', '/admin/api/login', { name: $('login-name').value, password: $('login-password').value });
      $('login-password').value = '';
      signedIn(session);
    } catch (err) {
      say(err.status === 429 ? 'Too many attempts: wait, then try again.' : err.status === 401
        ? 'The name or the password is wrong.' : 'The login failed: ' + err.message, true);
    }
  });

  $('logout').addEventListener('click', async () => {
    try { await api('POST', '/admin/api/logout', {}); } catch (e) { /* the session is gone either way */ }
    showLogin('Logged out.');
  });

  // ---- Screens ------------------------------------------------------------------------------

  function route() {
    if (!state.session) return;
    const screen = SCREENS.includes(location.hash.slice(1)) ? location.hash.slice(1) : 'players';
    for (const s of SCREENS) $(s + '-screen').hidden = s !== screen;
    for (const a of $('nav').querySelectorAll('a')) a.classList.toggle('current', a.getAttribute('href') === '#' + screen);
    clearInterval(state.refresh);
    if (screen === 'chat') loadChat();
    if (screen === 'coupons') loadCoupons();
    if (screen === 'audit') loadAudit();
    if (screen === 'figures') {
      loadFigures();
      state.refresh = setInterval(loadFigures, 10000);
    }
  }
  window.addEventListener('hashchange', route);

  // Players.
  $('player-find').addEventListener('submit', async (e) => {
    e.preventDefault();
    const q = $('player-q').value.trim();
    const data = await load('Finding players', () => api('GET', '/admin/api/players?q=' + encodeURIComponent(q)));
    if (!data) return;
    const rows = listOf(data, ['players', 'rows', 'results']);
    fill($('player-results'), rows, { empty: 'No player matches.', onClick: (p) => openPlayer(idOf(p)) });
    say(rows.length + (rows.length === 1 ? ' player found.' : ' players found.'));
  });

  async function openPlayer(id) {
    const read = () => api('GET', '/admin/api/players/' + encodeURIComponent(id));
    const data = await load('Reading the player', read);
    if (!data) return;
    const player = data.player && typeof data.player === 'object' ? data.player : data;
    state.player = { id, data };
    $('player-title').textContent = nameOf(player) + ' (' + id + ')';
    sections($('player-sections'), data);
    $('player-detail').hidden = false;
  }

  function playerAction(what, run) {
    return async (e) => {
      if (e && e.preventDefault) e.preventDefault();
      if (!state.player) return;
      const id = state.player.id;
      if ((await act(what, () => run(id))) !== undefined) await openPlayer(id);
    };
  }

  $('player-suspend').addEventListener('submit', playerAction('Suspending the player', (id) =>
    api('POST', '/admin/api/players/' + encodeURIComponent(id) + '/suspend', { reason: $('suspend-reason').value })));
  $('player-restore').addEventListener('click', playerAction('Restoring the player', (id) =>
    api('POST', '/admin/api/players/' + encodeURIComponent(id) + '/restore', {})));
  $('player-mute').addEventListener('submit', playerAction('Muting the player', (id) =>
    api('POST', '/admin/api/chat/mute', { user: id, seconds: Math.round(Number($('mute-minutes').value) * 60), reason: $('mute-reason').value })));
  $('player-unmute').addEventListener('click', playerAction('Unmuting the player', (id) => api('POST', '/admin/api/chat/unmute', { user: id })));
  $('player-ban').addEventListener('click', playerAction('Banning the player from the chat', (id) => api('POST', '/admin/api/chat/ban', { user: id })));
  $('player-unban').addEventListener('click', playerAction('Lifting the chat ban', (id) => api('POST', '/admin/api/chat/unban', { user: id })));

  // Chat.
  async function loadChat() {
    const channel = $('chat-channel').value.trim();
    const limit = Number($('chat-limit').value) || 100;
    const data = await load('Reading the chat', () => api('GET', '/admin/api/chat/lines?channel=' + encodeURIComponent(channel) + '&limit=' + limit));
    if (data) {
      fill($('chat-lines'), listOf(data, ['lines', 'rows']), {
        empty: 'No lines.',
        actions: (line) => {
          const user = line.user ?? line.userId ?? line.accountId;
          return [
            button('Remove', async () => {
              if ((await act('Removing the line', () => api('POST', '/admin/api/chat/lines/' + encodeURIComponent(line.id) + '/remove', {}))) !== undefined) loadChat();
            }),
            button('Mute 1 h', () => act('Muting the player', () => api('POST', '/admin/api/chat/mute', { user, seconds: 3600, reason: 'chat line' }))),
            button('Ban', () => act('Banning the player from the chat', () => api('POST', '/admin/api/chat/ban', { user }))),
          ];
        },
      });
    }
    const filter = await load('Reading the word filter', () => api('GET', '/admin/api/chat/filter'));
    if (filter) $('chat-filter-words').value = (filter.words || []).join('\n');
  }
  $('chat-lines-form').addEventListener('submit', (e) => { e.preventDefault(); loadChat(); });
  $('chat-filter-form').addEventListener('submit', async (e) => {
    e.preventDefault();
    const words = $('chat-filter-words').value.split('\n').map((w) => w.trim()).filter((w) => w);
    await act('Saving the word filter', () => api('PUT', '/admin/api/chat/filter', { words }));
  });

  // Coupons.
  function localInput(ms) {
    const d = new Date(ms - new Date(ms).getTimezoneOffset() * 60000);
    return d.toISOString().slice(0, 16);
  }
  $('coupon-starts').value = localInput(Date.now());
  $('coupon-ends').value = localInput(Date.now() + 30 * 86400000);

  function couponKindChanged() {
    const kind = $('coupon-kind').value;
    for (const label of document.querySelectorAll('#coupon-form .for-single, #coupon-form .for-player, #coupon-form .for-serial'))
      label.hidden = !label.classList.contains('for-' + kind);
  }
  $('coupon-kind').addEventListener('change', couponKindChanged);
  couponKindChanged();

  $('coupon-form').addEventListener('submit', async (e) => {
    e.preventDefault();
    const kind = $('coupon-kind').value;
    const reward = {};
    for (const line of $('coupon-reward').value.split('\n')) {
      const [name, amount] = line.split(':').map((x) => (x || '').trim());
      if (name) reward[name] = Number(amount);
    }
    const body = {
      kind,
      title: $('coupon-title').value.trim(),
      reward,
      starts: new Date($('coupon-starts').value).getTime(),
      ends: new Date($('coupon-ends').value).getTime(),
      perPlayerLimit: Number($('coupon-per-player').value) || 1,
    };
    const total = Number($('coupon-total').value) || 0;
    if (total > 0) body.totalLimit = total;
    const code = $('coupon-code').value.trim();
    if (kind === 'serial') body.count = Number($('coupon-count').value);
    else if (code) body.codes = [code];
    if (kind === 'player') body.players = $('coupon-players').value.split('\n').map((p) => p.trim()).filter((p) => p);
    if ((await act('Creating the coupon', () => api('POST', '/admin/api/coupons', body))) !== undefined) loadCoupons();
  });

  async function loadCoupons() {
    const data = await load('Reading the coupons', () => api('GET', '/admin/api/coupons'));
    if (!data) return;
    fill($('coupon-list'), listOf(data, ['coupons', 'rows']), {
      empty: 'No coupons.',
      actions: (c) => {
        const out = [];
        if (c.state !== 'ended' && c.state !== 'endedEarly')
          out.push(button('End now', async () => {
            if ((await act('Ending the coupon', () => api('POST', '/admin/api/coupons/' + encodeURIComponent(c.uuid) + '/end', {}))) !== undefined) loadCoupons();
          }));
        if (c.kind === 'serial') {
          const a = el('a', 'Codes (CSV)');
          a.href = '/admin/api/coupons/' + encodeURIComponent(c.uuid) + '/codes.csv';
          a.download = 'coupon-' + c.uuid + '.csv';
          out.push(a);
        }
        return out;
      },
    });
  }

  // Audit log.
  async function loadAudit() {
    const data = await load('Reading the audit log', () => api('GET', '/admin/api/audit?limit=200'));
    if (data) fill($('audit-list'), listOf(data, ['entries', 'rows', 'audit']), { empty: 'No changes yet.' });
  }

  // ---- Figures ------------------------------------------------------------------------------

  const sum = (values) => values.reduce((a, b) => a + b, 0);

  // Per sample time (10 s steps), the samples of the chosen process, or of every process.
  function byTime(samples, process) {
    const times = new Map();
    for (const s of samples) {
      if (process && s.process !== process) continue;
      const t = Math.round(s.atMs / 10000) * 10;
      if (!times.has(t)) times.set(t, []);
      times.get(t).push(s);
    }
    return [...times.keys()].sort((a, b) => a - b).map((t) => ({ t, samples: times.get(t) }));
  }

  // Series of the `keyed` rates (calls by operation, refusals by category), summed over processes,
  // the busiest TOP_SERIES by name and the rest as one.
  function keyedSeries(points, field) {
    const totals = new Map();
    for (const p of points) for (const s of p.samples) for (const [k, v] of Object.entries(s[field] || {})) totals.set(k, (totals.get(k) || 0) + v);
    const names = [...totals.keys()].sort((a, b) => totals.get(b) - totals.get(a));
    const top = names.slice(0, TOP_SERIES);
    const rest = names.slice(TOP_SERIES);
    const series = top.map((k) => ({ label: k, values: points.map((p) => sum(p.samples.map((s) => (s[field] || {})[k] || 0))) }));
    if (rest.length)
      series.push({ label: 'others', values: points.map((p) => sum(p.samples.map((s) => sum(rest.map((k) => (s[field] || {})[k] || 0))))) });
    return series;
  }

  // A series per process (for the gauges and the p99, which do not add up over processes).
  function perProcess(points, processes, field) {
    return processes.map((proc) => ({
      label: proc.host + ':' + proc.pid,
      values: points.map((p) => {
        const s = p.samples.find((x) => x.process === proc.id);
        return s && s[field] !== null && s[field] !== undefined ? s[field] : null;
      }),
    }));
  }

  function drawChart(name, title, unit, points, series) {
    const box = $('chart-' + name) || (() => {
      const b = el('div', null, 'chart');
      b.id = 'chart-' + name;
      $('charts').append(b);
      return b;
    })();
    box.replaceChildren(el('h4', title + ' (' + unit + ')'));
    if (state.charts[name]) state.charts[name].plot.destroy();
    delete state.charts[name];
    if (!points.length || !series.length) {
      box.append(el('p', points.length ? 'None in this hour.' : 'No samples yet: the first comes 10 s after the start.', 'empty'));
      return;
    }
    const data = [points.map((p) => p.t), ...series.map((s) => s.values)];
    const opts = {
      width: Math.max(480, box.clientWidth - 12), height: 220,
      scales: { x: { time: true } },
      series: [{}, ...series.map((s, i) => ({ label: s.label, stroke: COLORS[i % COLORS.length], width: 1.5, spanGaps: false }))],
      axes: [{}, { label: unit, size: 60 }],
    };
    const plot = new uPlot(opts, data, box);
    state.charts[name] = { plot, data, labels: series.map((s) => s.label) };
  }

  async function loadFigures() {
    let data;
    try {
      data = await api('GET', '/admin/api/metrics/history?minutes=60');
    } catch (e) {
      say('Reading the figures failed: ' + e.message, true);
      return;
    }
    state.figures = data;
    const processes = data.processes || [];
    const samples = data.samples || [];
    const select = $('figures-process');
    const chosen = select.value;
    select.replaceChildren(el('option', 'all processes'));
    select.firstChild.value = '';
    for (const p of processes) {
      const o = el('option', p.host + ':' + p.pid + ' (since ' + new Date(p.startedMs).toLocaleString() + ')');
      o.value = p.id;
      select.append(o);
    }
    select.value = processes.some((p) => p.id === chosen) ? chosen : '';
    const process = select.value;

    // The process column: each process's latest sample.
    fill($('figures-processes'), processes.map((p) => {
      const mine = samples.filter((s) => s.process === p.id);
      const last = mine[mine.length - 1] || {};
      return {
        process: p.host + ':' + p.pid, startedMs: p.startedMs, lastSampleAt: last.atMs,
        'calls/s': sum(Object.values(last.callsPerSecond || {})), 'p99 ms': last.p99Ms ?? '', sockets: last.sockets ?? '',
        'chat lines/s': last.chatLines ?? '', '429/s': last.throttled ?? '', 'refusals/s': sum(Object.values(last.refusals || {})),
      };
    }), { empty: 'No process has written samples yet.' });

    const points = byTime(samples, process);
    const shownProcesses = process ? processes.filter((p) => p.id === process) : processes;
    const total = (field) => [{ label: process ? 'this process' : 'all processes', values: points.map((p) => sum(p.samples.map((s) => s[field] || 0))) }];
    drawChart('calls', 'Calls by operation', 'calls/s', points, keyedSeries(points, 'callsPerSecond'));
    drawChart('p99', 'Call latency, 99th percentile', 'ms', points, perProcess(points, shownProcesses, 'p99Ms'));
    drawChart('sockets', 'Open chat sockets', 'sockets', points, perProcess(points, shownProcesses, 'sockets'));
    drawChart('chat', 'Chat lines', 'lines/s', points, total('chatLines'));
    drawChart('throttled', 'Requests answered 429', 'per s', points, total('throttled'));
    drawChart('refusals', 'Refusals by category', 'per s', points, keyedSeries(points, 'refusals'));
  }
  $('figures-process').addEventListener('change', loadFigures);

  // ---- Start --------------------------------------------------------------------------------

  api('GET', '/admin/api/session').then(signedIn, () => showLogin(''));
})();
