// The page's service worker: it keeps one build of the page (its HTML, script, style, code, data,
// manifest and icons) in a cache named by that build, so that a later start needs no network, and
// it answers the page's own requests from that cache only, so that a page and its code always come
// from the same build. The game's online part (/v1/…, /healthz) is never kept: it goes to the
// network and, with the server away, simply fails, which the game shows as offline.
//
// Updates follow the browser's waiting rules: a new build (the server's sw.js differs, since the
// build step writes each file's hash into it) installs its whole set in the background, checks
// every file against its hash (a set that changed while it was fetched is refused, never kept
// half new), then waits; it takes over only when every tab of the old build has closed, so a
// session keeps the build it started with and the next start runs the new one.
//
// BUILD and FILES are written by the build (web/tools/page_cache.py).
'use strict';
const BUILD = '@BUILD@';
const FILES = {/* @FILES@ */};  // the build's files under the scope, each with its SHA-256 (hex)
const CACHE = 'brinehulk-' + BUILD;
const CACHE_PREFIX = 'brinehulk-';
const PAGE = 'index.html';

const scope = new URL(self.registration.scope);

// The path of a request under the worker's scope ('' for the scope itself), or null outside it.
function localName(url) {
  const u = new URL(url);
  if (u.origin !== scope.origin || !u.pathname.startsWith(scope.pathname)) return null;
  return u.pathname.slice(scope.pathname.length);
}

function hex(buffer) {
  return Array.from(new Uint8Array(buffer), (b) => b.toString(16).padStart(2, '0')).join('');
}

// Fetches one file for the cache, revalidated (never a stale copy of the browser's HTTP cache),
// and refuses it unless it is the file this build lists.
async function fetchChecked(name) {
  const response = await fetch(new Request(new URL(name, scope).href, { cache: 'no-cache' }));
  if (!response.ok) throw new Error(name + ': HTTP ' + response.status);
  const body = await response.clone().arrayBuffer();
  const digest = hex(await crypto.subtle.digest('SHA-256', body));
  if (digest !== FILES[name]) throw new Error(name + ': not this build\'s file (the server has another build)');
  return response;
}

self.addEventListener('install', (event) => {
  // No skipWaiting: a session in progress keeps its build.
  event.waitUntil((async () => {
    const names = Object.keys(FILES);
    const responses = await Promise.all(names.map(fetchChecked));  // all or nothing
    const cache = await caches.open(CACHE);
    await Promise.all(names.map((name, i) => cache.put(new URL(name, scope).href, responses[i])));
  })().catch(async (error) => {
    await caches.delete(CACHE);  // a set that could not be had whole is not kept
    throw error;
  }));
});

self.addEventListener('activate', (event) => {
  // No tab of an older build is open any more (that is when a worker activates): their sets go.
  // The first worker of all takes the page that installed it, which waits to load the game through
  // it (and checks that it is its own build); a later one takes no page: an open one (a forced
  // reload, not served by the old worker) keeps the files it has, from the network.
  event.waitUntil((async () => {
    let older = false;
    for (const name of await caches.keys()) {
      if (!name.startsWith(CACHE_PREFIX) || name === CACHE) continue;
      older = true;
      await caches.delete(name);
    }
    if (!older) await self.clients.claim();
  })());
});

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET') return;
  const name = localName(request.url);
  if (name === null || name.startsWith('v1/') || name === 'healthz') return;  // network only
  const kept = request.mode === 'navigate' && name === '' ? PAGE : name;
  if (!(kept in FILES)) return;
  event.respondWith((async () => {
    const cache = await caches.open(CACHE);
    const hit = await cache.match(new URL(kept, scope).href);
    // A set that lost a file (the browser's storage cleared under it) falls back to the network.
    return hit || fetch(request);
  })());
});

// The page asks which build it runs (for its own state and the tests).
self.addEventListener('message', (event) => {
  if (event.data && event.data.type === 'build' && event.ports[0]) event.ports[0].postMessage({ build: BUILD });
});
