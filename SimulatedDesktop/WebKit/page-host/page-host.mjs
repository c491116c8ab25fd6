// The page host: runs the simulated desktop's web pages, one node:vm context
// per web view ("its content process"), for one application process.
//
// Channel: the socket inherited at the descriptor named by "--channel-fd=N"
// (3 when absent); each frame is a 4-byte big-endian length and that many
// bytes of UTF-8 JSON (at most 16 MiB). Every frame from the host has a
// "seq"; once a frame was handled and the microtask queues drained, the
// host gets {"type":"settled","seq"}.
//
// Time is the host's: frames that run page code carry "now" (milliseconds
// of the host's clock), timers are the host's (setTimer / timerFired), so
// pages live in the host's (virtual) time and Node does nothing unasked.
//
// Safety: script sources are compiled by V8 and never printed; string code
// generation is off in every context; every run has a real one-second
// limit; file: documents are read only inside the frontend folder the host
// names.
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import vm from 'node:vm';

const kMaximumFrame = 16 * 1024 * 1024;
const kRunLimitMs = 1000;
const kMaximumDepth = 256;

const fdArg = process.argv.find((arg) => arg.startsWith('--channel-fd='));
const channelFd = fdArg ? Number(fdArg.slice('--channel-fd='.length)) : 3;
const socket = new net.Socket({ fd: channelFd, readable: true, writable: true });

let hostNow = 0;
let epochMs = 0;
let frontendRoot = '';
let frontendRealRoot = '';
const pages = new Map();          // page id -> Page
const openedWindows = new Map();  // token -> Page (made before the host bound it)
let nextToken = 1;
let nextReply = 1;
let nextRequest = 1;

function send(message) {
  const body = Buffer.from(JSON.stringify(message), 'utf8');
  const head = Buffer.alloc(4);
  head.writeUInt32BE(body.length, 0);
  socket.write(Buffer.concat([head, body]));
}

// --- Values ---------------------------------------------------------------

class BridgeError extends Error {}

// A script value as the host reads it: plain JSON, with objects as
// {"$o":{...}}, dates as {"$d":ms} and non-finite numbers as {"$n":"NaN"}.
// Functions, symbols, promises and cycles cannot cross (BridgeError).
function encode(value, depth = 0, seen = new Set()) {
  if (depth > kMaximumDepth) throw new BridgeError('too deep');
  if (value === null || value === undefined) return null;
  switch (typeof value) {
    case 'boolean':
    case 'string':
      return value;
    case 'number':
      if (Number.isFinite(value)) return value;
      return { $n: String(value) };
    case 'bigint':
      return Number(value);
    case 'object':
      break;
    default:
      throw new BridgeError(typeof value);
  }
  if (seen.has(value)) throw new BridgeError('cycle');
  if (Object.prototype.toString.call(value) === '[object Date]') return { $d: value.getTime() };
  if (typeof value.then === 'function') throw new BridgeError('promise');
  seen.add(value);
  try {
    if (Array.isArray(value)) return value.map((item) => (item === undefined ? null : encode(item, depth + 1, seen)));
    const out = {};
    for (const key of Object.keys(value)) {
      const item = value[key];
      if (item === undefined || typeof item === 'function' || typeof item === 'symbol') continue;
      out[key] = encode(item, depth + 1, seen);
    }
    return { $o: out };
  } finally {
    seen.delete(value);
  }
}

// The host's coding of a value, made in the page's realm.
function decode(realm, value, depth = 0) {
  if (depth > kMaximumDepth) throw new BridgeError('too deep');
  if (value === null || typeof value !== 'object') return value;
  if (Array.isArray(value)) {
    const out = new realm.Array();
    for (const item of value) out.push(decode(realm, item, depth + 1));
    return out;
  }
  if ('$d' in value) return new realm.Date(value.$d);
  if ('$n' in value) return Number(value.$n);
  if ('$b' in value) return realm.Uint8Array.from(Buffer.from(value.$b, 'base64'));
  const out = new realm.Object();
  for (const [key, item] of Object.entries(value.$o ?? {})) out[key] = decode(realm, item, depth + 1);
  return out;
}

function lineOf(error, filename) {
  const stack = String(error && error.stack ? error.stack : '');
  const escaped = filename.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
  const match = stack.match(new RegExp(`${escaped}:(\\d+)`));
  return match ? Number(match[1]) : null;
}

function describe(error) {
  try {
    return String(error);
  } catch {
    return 'Error';
  }
}

function isTimeout(error) {
  return error && error.code === 'ERR_SCRIPT_EXECUTION_TIMEOUT';
}

// --- URLs and documents ----------------------------------------------------

function originOf(url, opener) {
  if (url.startsWith('about:')) return opener ? opener.origin : { protocol: '', host: '', port: 0 };
  try {
    const parsed = new URL(url);
    const protocol = parsed.protocol.replace(/:$/, '');
    return { protocol, host: parsed.hostname, port: parsed.port ? Number(parsed.port) : 0 };
  } catch {
    return { protocol: '', host: '', port: 0 };
  }
}

// A file of the frontend folder, or null: every component of the path
// below the folder is one plain name, and the real file stays inside.
function frontendFile(filePath) {
  if (!frontendRoot) return null;
  const prefix = frontendRoot.endsWith('/') ? frontendRoot : `${frontendRoot}/`;
  if (!filePath.startsWith(prefix)) return null;
  const rest = filePath.slice(prefix.length);
  const parts = rest.split('/');
  for (const part of parts) {
    if (part === '' || part === '.' || part === '..' || part.includes('\\') || part.includes('\0')) return null;
  }
  let real;
  try {
    real = fs.realpathSync(filePath);
  } catch {
    return null;
  }
  const realPrefix = frontendRealRoot.endsWith('/') ? frontendRealRoot : `${frontendRealRoot}/`;
  if (!real.startsWith(realPrefix)) return null;
  try {
    if (!fs.statSync(real).isFile()) return null;
  } catch {
    return null;
  }
  return real;
}

function filePathOf(url) {
  try {
    const parsed = new URL(url);
    if (parsed.protocol !== 'file:' || (parsed.host && parsed.host !== 'localhost')) return null;
    return decodeURIComponent(parsed.pathname);
  } catch {
    return null;
  }
}

// The scripts of an HTML file: the src of each <script> tag, in order.
function scriptSources(html) {
  const sources = [];
  const pattern = /<script\b[^>]*\bsrc\s*=\s*("([^"]*)"|'([^']*)')[^>]*>/gi;
  let match;
  while ((match = pattern.exec(html)) !== null) sources.push(match[2] ?? match[3]);
  return sources;
}

// --- The document ------------------------------------------------------------

class Event {
  constructor(type, init = {}) {
    this.type = String(type);
    this.bubbles = Boolean(init.bubbles);
    this.cancelable = Boolean(init.cancelable);
    this.defaultPrevented = false;
    this.target = null;
    this.currentTarget = null;
  }
  preventDefault() {
    if (this.cancelable) this.defaultPrevented = true;
  }
  stopPropagation() {
    this.stopped = true;
  }
}

class CustomEvent extends Event {
  constructor(type, init = {}) {
    super(type, init);
    this.detail = init.detail ?? null;
  }
}

class EventTarget {
  constructor() {
    this.listeners = new Map();
  }
  addEventListener(type, listener) {
    if (typeof listener !== 'function' && !(listener && typeof listener.handleEvent === 'function')) return;
    const list = this.listeners.get(type) ?? [];
    if (!list.includes(listener)) list.push(listener);
    this.listeners.set(type, list);
  }
  removeEventListener(type, listener) {
    const list = this.listeners.get(type);
    if (list) this.listeners.set(type, list.filter((item) => item !== listener));
  }
  dispatchEvent(event) {
    if (!event.target) event.target = this;
    event.currentTarget = this;
    for (const listener of [...(this.listeners.get(event.type) ?? [])]) {
      if (typeof listener === 'function') listener.call(this, event);
      else listener.handleEvent(event);
      if (event.stopped) break;
    }
    const handler = this[`on${event.type}`];
    if (typeof handler === 'function') handler.call(this, event);
    if (event.bubbles && !event.stopped && this.parentNode) this.parentNode.dispatchEvent(event);
    return !event.defaultPrevented;
  }
}

class Element extends EventTarget {
  constructor(document, tagName) {
    super();
    this.ownerDocument = document;
    this.tagName = String(tagName).toUpperCase();
    this.nodeName = this.tagName;
    this.attributes = new Map();
    this.children = [];
    this.childNodes = this.children;
    this.parentNode = null;
    this.textContent = '';
    this.style = {};
    this.dataset = {};
    this.value = '';
  }
  get id() {
    return this.attributes.get('id') ?? '';
  }
  set id(value) {
    this.attributes.set('id', String(value));
  }
  get className() {
    return this.attributes.get('class') ?? '';
  }
  set className(value) {
    this.attributes.set('class', String(value));
  }
  setAttribute(name, value) {
    this.attributes.set(String(name), String(value));
  }
  getAttribute(name) {
    return this.attributes.has(String(name)) ? this.attributes.get(String(name)) : null;
  }
  hasAttribute(name) {
    return this.attributes.has(String(name));
  }
  removeAttribute(name) {
    this.attributes.delete(String(name));
  }
  appendChild(child) {
    if (child.parentNode) child.parentNode.removeChild(child);
    child.parentNode = this;
    this.children.push(child);
    return child;
  }
  append(...nodes) {
    for (const node of nodes) if (node instanceof Element) this.appendChild(node);
  }
  removeChild(child) {
    const index = this.children.indexOf(child);
    if (index >= 0) this.children.splice(index, 1);
    child.parentNode = null;
    return child;
  }
  remove() {
    if (this.parentNode) this.parentNode.removeChild(this);
  }
  get firstChild() {
    return this.children[0] ?? null;
  }
  focus() {
    this.ownerDocument.activeElement = this;
  }
  blur() {
    if (this.ownerDocument.activeElement === this) this.ownerDocument.activeElement = this.ownerDocument.body;
  }
  click() {
    this.dispatchEvent(new Event('click', { bubbles: true, cancelable: true }));
  }
  querySelector(selector) {
    return this.querySelectorAll(selector)[0] ?? null;
  }
  querySelectorAll(selector) {
    const text = String(selector).trim();
    const found = [];
    const visit = (node) => {
      for (const child of node.children) {
        if (text.startsWith('#') ? child.id === text.slice(1) : child.tagName === text.toUpperCase()) found.push(child);
        visit(child);
      }
    };
    visit(this);
    return found;
  }
  getBoundingClientRect() {
    return { x: 0, y: 0, width: 0, height: 0, top: 0, left: 0, right: 0, bottom: 0 };
  }
}

class Document extends EventTarget {
  constructor() {
    super();
    this.documentElement = new Element(this, 'html');
    this.head = new Element(this, 'head');
    this.body = new Element(this, 'body');
    this.documentElement.appendChild(this.head);
    this.documentElement.appendChild(this.body);
    this.documentElement.parentNode = null;
    this.activeElement = this.body;
    this.visibilityState = 'visible';
    this.readyState = 'loading';
    this.title = '';
    this.cookie = '';
  }
  get hidden() {
    return this.visibilityState !== 'visible';
  }
  hasFocus() {
    return this.visibilityState === 'visible';
  }
  createElement(tag) {
    return new Element(this, tag);
  }
  createTextNode(text) {
    const node = new Element(this, '#text');
    node.textContent = String(text);
    return node;
  }
  getElementById(id) {
    return this.documentElement.querySelector(`#${id}`);
  }
  querySelector(selector) {
    const text = String(selector).trim();
    if (text.toUpperCase() === 'HTML') return this.documentElement;
    return this.documentElement.querySelector(text);
  }
  querySelectorAll(selector) {
    return this.documentElement.querySelectorAll(selector);
  }
}

// --- Pages -------------------------------------------------------------------

class Page {
  constructor(id, config) {
    this.id = id;
    this.config = config;
    this.userScripts = [];
    this.handlers = config.handlers ?? [];
    this.userAgent = config.userAgent ?? '';
    this.url = 'about:blank';
    this.origin = { protocol: '', host: '', port: 0 };
    this.opener = null;
    this.document = new Document();
    this.worlds = new Map();
    this.timers = new Map();
    this.replies = new Map();
    this.fetches = new Map();
    this.panels = new Map();
    this.nextTimer = 1;
    this.hung = false;
    this.closed = false;
    this.startedAt = hostNow;
    this.visible = true;
    this.presets = {};
  }
}

function realmOf(context) {
  return vm.runInContext('({Array, Object, Date, Error, TypeError, Promise, Uint8Array, JSON})', context);
}

// Runs `action` inside the page's world under the run limit: every entry
// into page code goes through here, so the limit covers callbacks and the
// microtasks they queue.
function runInWorld(world, action) {
  world.queue.push(action);
  try {
    world.drain.runInContext(world.context, { timeout: kRunLimitMs });
  } catch (error) {
    world.queue.length = 0;
    if (isTimeout(error)) {
      scriptError(world.page, { kind: 'timeout', message: describe(error), line: null, index: null });
      return { timedOut: true, error };
    }
    return { error };
  }
  return {};
}

function scriptError(page, error) {
  send({ type: 'scriptError', page: page.id, ...error });
}

function makeWorld(page, worldId) {
  const sandbox = {};
  const world = { page, id: worldId, queue: [], context: null, drain: null, realm: null, messageHandlers: {} };
  Object.defineProperty(sandbox, '__tolvaneDrain', {
    value: () => {
      while (world.queue.length > 0) {
        const next = world.queue.shift();
        next();
      }
    },
    enumerable: false,
  });
  world.context = vm.createContext(sandbox, {
    name: `page-${page.id}-${worldId}`,
    codeGeneration: { strings: false, wasm: false },
    microtaskMode: 'afterEvaluate',
  });
  world.drain = new vm.Script('__tolvaneDrain()', { filename: 'page-host' });
  world.realm = realmOf(world.context);
  world.global = vm.runInContext('globalThis', world.context);
  installGlobals(page, world, sandbox);
  page.worlds.set(worldId, world);
  return world;
}

function worldFor(page, worldId) {
  return page.worlds.get(worldId) ?? makeWorld(page, worldId);
}

function installGlobals(page, world, global) {
  const document = page.document;
  global.document = document;
  global.Event = Event;
  global.CustomEvent = CustomEvent;
  global.EventTarget = EventTarget;
  global.URL = URL;
  global.URLSearchParams = URLSearchParams;
  global.TextEncoder = TextEncoder;
  global.TextDecoder = TextDecoder;
  global.AbortController = AbortController;
  global.AbortSignal = AbortSignal;
  global.navigator = {
    get userAgent() {
      return page.userAgent;
    },
    language: 'en-US',
    languages: ['en-US'],
    platform: 'MacIntel',
  };
  global.location = makeLocation(page);
  global.console = makeConsole(page);
  global.setTimeout = (callback, delay, ...args) => addTimer(page, world, callback, delay, args, false);
  global.setInterval = (callback, delay, ...args) => addTimer(page, world, callback, delay, args, true);
  global.clearTimeout = (timer) => clearTimer(page, timer);
  global.clearInterval = (timer) => clearTimer(page, timer);
  global.requestAnimationFrame = (callback) =>
    addTimer(page, world, () => callback(hostNow - page.startedAt), 16, [], false);
  global.cancelAnimationFrame = (timer) => clearTimer(page, timer);
  global.queueMicrotask = (callback) => world.realm.Promise.resolve().then(callback);
  global.performance = { now: () => hostNow - page.startedAt, mark() {}, measure() {} };
  global.fetch = (input, init) => pageFetch(page, world, input, init);
  global.open = (url, name, features) => openWindow(page, String(url ?? ''), String(features ?? ''));
  global.close = () => send({ type: 'closeWindow', page: page.id });
  global.webkit = { messageHandlers: world.messageHandlers };
  global.addEventListener = (type, listener) => windowTarget(page).addEventListener(type, listener);
  global.removeEventListener = (type, listener) => windowTarget(page).removeEventListener(type, listener);
  global.dispatchEvent = (event) => windowTarget(page).dispatchEvent(event);
  new vm.Script(
    'globalThis.window = globalThis; globalThis.self = globalThis; globalThis.top = globalThis;' +
      'globalThis.parent = globalThis; globalThis.frames = globalThis;',
    { filename: 'page-host' },
  ).runInContext(world.context);
  // Dates on the host's clock.
  const now = () => epochMs + hostNow;
  new vm.Script('(now) => { const Base = Date; globalThis.Date = class extends Base {' +
    'constructor(...args) { if (args.length === 0) super(now()); else super(...args); }' +
    'static now() { return now(); } }; }', { filename: 'page-host' })
    .runInContext(world.context)(now);
  updateHandlers(page, world);
  // What the page controls preset for the page kit (answers, readiness).
  Object.defineProperty(global, '__pageKitPresets', {
    value: decode(world.realm, toTagged(page.presets)),
    enumerable: false,
  });
  Object.defineProperty(global, 'closed', { get: () => page.closed, enumerable: true, configurable: true });
  Object.defineProperty(global, 'opener', {
    get: () => (page.opener ? page.opener.worlds.get('page')?.global ?? null : null),
    enumerable: true,
    configurable: true,
  });
}

function windowTarget(page) {
  if (!page.windowTarget) page.windowTarget = new EventTarget();
  return page.windowTarget;
}

function makeConsole(page) {
  const line = (level) => (...args) => {
    const text = args.map((arg) => (typeof arg === 'string' ? arg : describe(arg))).join(' ');
    send({ type: 'console', page: page.id, level, text });
  };
  return { log: line('log'), info: line('info'), warn: line('warn'), error: line('error'), debug: line('debug') };
}

function makeLocation(page) {
  const parsed = () => {
    try {
      return new URL(page.url);
    } catch {
      return null;
    }
  };
  return {
    get href() {
      return page.url;
    },
    set href(url) {
      requestNavigation(page, String(url), 'other');
    },
    get protocol() {
      return parsed()?.protocol ?? '';
    },
    get host() {
      return parsed()?.host ?? '';
    },
    get hostname() {
      return parsed()?.hostname ?? '';
    },
    get port() {
      return parsed()?.port ?? '';
    },
    get pathname() {
      return parsed()?.pathname ?? '';
    },
    get search() {
      return parsed()?.search ?? '';
    },
    get hash() {
      return parsed()?.hash ?? '';
    },
    get origin() {
      return parsed()?.origin ?? 'null';
    },
    assign: (url) => requestNavigation(page, String(url), 'other'),
    replace: (url) => requestNavigation(page, String(url), 'other'),
    reload: () => requestNavigation(page, page.url, 'reload'),
    toString: () => page.url,
  };
}

function updateHandlers(page, world) {
  const handlers = world.messageHandlers;
  for (const key of Object.keys(handlers)) delete handlers[key];
  for (const handler of page.handlers) {
    if (handler.world !== world.id) continue;
    handlers[handler.name] = {
      postMessage: (body) => postMessage(page, world, handler, body, { main: true }),
    };
  }
}

function postMessage(page, world, handler, body, frame) {
  let encoded;
  try {
    encoded = encode(body);
  } catch {
    throw new world.realm.Error('DataCloneError: The object can not be cloned.');
  }
  const message = {
    type: 'message',
    page: page.id,
    handler: handler.name,
    body: encoded,
    world: world.id,
    frame: { main: frame.main, url: frame.url ?? page.url, origin: frame.origin ?? page.origin },
  };
  if (!handler.withReply) {
    send(message);
    return undefined;
  }
  const replyId = nextReply++;
  message.replyId = replyId;
  const promise = new world.realm.Promise((resolve, reject) => {
    page.replies.set(replyId, { world, resolve, reject });
  });
  send(message);
  return promise;
}

// --- Timers ------------------------------------------------------------------

function addTimer(page, world, callback, delay, args, repeat) {
  if (typeof callback !== 'function') return 0;
  const timer = page.nextTimer++;
  const wait = Math.min(Math.max(0, Number(delay) || 0), 2147483647);
  page.timers.set(timer, { world, callback, args, repeat, wait });
  send({ type: 'setTimer', page: page.id, timer, delay: wait });
  return timer;
}

function clearTimer(page, timer) {
  if (!page.timers.delete(Number(timer))) return;
  send({ type: 'clearTimer', page: page.id, timer: Number(timer) });
}

function fireTimer(page, timer) {
  const entry = page.timers.get(timer);
  if (!entry) return;
  if (entry.repeat) send({ type: 'setTimer', page: page.id, timer, delay: entry.wait });
  else page.timers.delete(timer);
  runInWorld(entry.world, () => {
    try {
      entry.callback(...entry.args);
    } catch (error) {
      scriptError(page, { kind: 'timer', message: describe(error), line: null, index: null });
    }
  });
}

// --- Fetch and scheme tasks ----------------------------------------------------

class Headers {
  constructor(fields = {}) {
    this.fields = new Map(Object.entries(fields).map(([key, value]) => [key.toLowerCase(), String(value)]));
  }
  get(name) {
    return this.fields.get(String(name).toLowerCase()) ?? null;
  }
  has(name) {
    return this.fields.has(String(name).toLowerCase());
  }
}

function makeResponse(world, status, headers, bytes, url) {
  const body = Buffer.from(bytes);
  return {
    status,
    ok: status >= 200 && status < 300,
    url,
    headers: new Headers(headers),
    text: () => world.realm.Promise.resolve(body.toString('utf8')),
    json: () => {
      try {
        return world.realm.Promise.resolve(world.realm.JSON.parse(body.toString('utf8')));
      } catch (error) {
        return world.realm.Promise.reject(new world.realm.Error(describe(error)));
      }
    },
    arrayBuffer: () => world.realm.Promise.resolve(new world.realm.Uint8Array(body).buffer),
  };
}

function pageFetch(page, world, input, init = {}) {
  const url = String(input && input.url ? input.url : input);
  const { Promise: PagePromise, TypeError: PageTypeError } = world.realm;
  let scheme = '';
  try {
    scheme = new URL(url).protocol.replace(/:$/, '');
  } catch {
    return PagePromise.reject(new PageTypeError('Load failed'));
  }
  if ((page.config.schemes ?? []).includes(scheme)) {
    const task = nextRequest++;
    const promise = new PagePromise((resolve, reject) => {
      page.fetches.set(task, { world, resolve, reject, url, status: 200, headers: {}, chunks: [], responded: false });
    });
    const signal = init && init.signal;
    if (signal && typeof signal.addEventListener === 'function') {
      if (signal.aborted) {
        page.fetches.delete(task);
        return PagePromise.reject(new world.realm.Error('AbortError: Fetch is aborted'));
      }
      signal.addEventListener('abort', () => {
        const entry = page.fetches.get(task);
        if (!entry) return;
        page.fetches.delete(task);
        send({ type: 'schemeStop', page: page.id, task });
        entry.reject(new world.realm.Error('AbortError: Fetch is aborted'));
      });
    }
    const headers = init && init.headers && typeof init.headers === 'object' ? { ...init.headers } : {};
    send({ type: 'schemeStart', page: page.id, task, url, method: String(init?.method ?? 'GET'), headers });
    return promise;
  }
  if (scheme === 'file') {
    const file = frontendFile(filePathOf(url) ?? '');
    if (!file) return PagePromise.reject(new PageTypeError('Load failed'));
    return PagePromise.resolve(makeResponse(world, 200, {}, fs.readFileSync(file), url));
  }
  return PagePromise.reject(new PageTypeError('Load failed'));
}

function schemeEvent(page, frame) {
  const entry = page.fetches.get(frame.task);
  if (!entry) return;
  if (frame.event === 'response') {
    entry.responded = true;
    entry.status = frame.response?.statusCode ?? 200;
    entry.headers = frame.response?.headers ?? {};
    if (frame.response?.mimeType) entry.headers['content-type'] = frame.response.mimeType;
  } else if (frame.event === 'data') {
    entry.chunks.push(Buffer.from(frame.data ?? '', 'base64'));
  } else if (frame.event === 'finish') {
    page.fetches.delete(frame.task);
    const bytes = Buffer.concat(entry.chunks);
    runInWorld(entry.world, () => entry.resolve(makeResponse(entry.world, entry.status, entry.headers, bytes, entry.url)));
  } else if (frame.event === 'fail') {
    page.fetches.delete(frame.task);
    runInWorld(entry.world, () => entry.reject(new entry.world.realm.TypeError(frame.error?.description ?? 'Load failed')));
  }
}

// --- Windows -----------------------------------------------------------------

function openWindow(opener, url, features) {
  const token = nextToken++;
  const child = new Page(null, { ...opener.config, handlers: opener.handlers });
  child.opener = opener;
  child.origin = originOf(url || 'about:blank', opener);
  child.pendingUrl = url || 'about:blank';
  makeWorld(child, 'page');
  openedWindows.set(token, child);
  send({ type: 'openWindow', page: opener.id, token, url: url || 'about:blank', features });
  return child.worlds.get('page').global;
}

// --- Navigation ----------------------------------------------------------------

function requestNavigation(page, url, navigationType) {
  const request = nextRequest++;
  let resolved = url;
  try {
    resolved = new URL(url, page.url).href;
  } catch {
    // Kept as given; the load fails.
  }
  send({ type: 'decidePolicy', page: page.id, request, url: resolved, navigationType, main: true });
}

function disposeWorlds(page) {
  for (const world of page.worlds.values()) world.queue.length = 0;
  page.worlds.clear();
  for (const timer of page.timers.keys()) send({ type: 'clearTimer', page: page.id, timer });
  page.timers.clear();
  page.replies.clear();
  page.fetches.clear();
  page.windowTarget = null;
}

function navigationFailed(page, navigation, code, description) {
  send({
    type: 'navigation',
    page: page.id,
    navigation,
    event: 'failed',
    provisional: true,
    error: { domain: 'NSURLErrorDomain', code, description },
  });
}

function load(page, navigation, url) {
  send({ type: 'navigation', page: page.id, navigation, event: 'started', url });
  let sources = [];
  let folder = '';
  if (url.startsWith('about:blank')) {
    // The initial empty document of an opened window stays: the opener
    // already holds it.
    if (page.url === 'about:blank' && page.worlds.size > 0) {
      send({ type: 'navigation', page: page.id, navigation, event: 'committed', url });
      send({ type: 'navigation', page: page.id, navigation, event: 'finished' });
      return;
    }
  } else {
    const file = frontendFile(filePathOf(url) ?? '');
    if (!file) {
      navigationFailed(page, navigation, -1009, 'The Internet connection appears to be offline.');
      return;
    }
    folder = path.dirname(file);
    sources = scriptSources(fs.readFileSync(file, 'utf8'));
  }
  disposeWorlds(page);
  page.document = new Document();
  page.document.visibilityState = page.visible ? 'visible' : 'hidden';
  page.url = url;
  page.origin = originOf(url, page.opener);
  page.startedAt = hostNow;
  const world = makeWorld(page, 'page');
  send({ type: 'navigation', page: page.id, navigation, event: 'committed', url });
  runUserScripts(page, 0);
  for (const source of sources) runPageScript(page, world, folder, source);
  page.document.readyState = 'interactive';
  runUserScripts(page, 1);
  runInWorld(world, () => {
    page.document.dispatchEvent(new Event('DOMContentLoaded'));
    page.document.readyState = 'complete';
    windowTarget(page).dispatchEvent(new Event('load'));
  });
  send({ type: 'navigation', page: page.id, navigation, event: 'finished' });
}

function runUserScripts(page, injectionTime) {
  page.userScripts.forEach((script, index) => {
    if (script.injectionTime !== injectionTime) return;
    const world = worldFor(page, script.world);
    const filename = `user-script-${index}`;
    let compiled;
    try {
      compiled = new vm.Script(script.source, { filename });
    } catch (error) {
      scriptError(page, { kind: 'userScript', index, message: describe(error), line: lineOf(error, filename) });
      return;
    }
    runInWorld(world, () => {
      try {
        compiled.runInContext(world.context, { timeout: kRunLimitMs });
      } catch (error) {
        if (isTimeout(error)) throw error;
        scriptError(page, { kind: 'userScript', index, message: describe(error), line: lineOf(error, filename) });
      }
    });
  });
}

function runPageScript(page, world, folder, source) {
  const file = frontendFile(path.resolve(folder, source));
  const filename = source;
  if (!file) {
    scriptError(page, { kind: 'page', file: source, message: 'Failed to load resource', line: null, index: null });
    return;
  }
  let compiled;
  try {
    compiled = new vm.Script(fs.readFileSync(file, 'utf8'), { filename });
  } catch (error) {
    scriptError(page, { kind: 'page', file: source, message: describe(error), line: lineOf(error, filename) });
    return;
  }
  runInWorld(world, () => {
    try {
      compiled.runInContext(world.context, { timeout: kRunLimitMs });
    } catch (error) {
      if (isTimeout(error)) throw error;
      scriptError(page, { kind: 'page', file: source, message: describe(error), line: lineOf(error, filename) });
    }
  });
}

// --- Host calls ------------------------------------------------------------------

function resultFrame(page, call, outcome) {
  send({ type: 'result', page: page.id, call, ...outcome });
}

function exceptionOutcome(error, filename) {
  return { error: { code: 4, message: describe(error), line: lineOf(error, filename) } };
}

function bridged(value) {
  try {
    return value === undefined ? {} : { value: encode(value) };
  } catch {
    return { error: { code: 5 } };
  }
}

function evaluate(page, frame, testing) {
  const world = worldFor(page, frame.world ?? 'page');
  const filename = testing ? 'evaluate-for-testing' : 'evaluate';
  let compiled;
  try {
    compiled = new vm.Script(frame.source, { filename });
  } catch (error) {
    resultFrame(page, frame.call, exceptionOutcome(error, filename));
    return;
  }
  let outcome = null;
  const run = runInWorld(world, () => {
    let value;
    try {
      value = compiled.runInContext(world.context, { timeout: kRunLimitMs });
    } catch (error) {
      if (isTimeout(error)) throw error;
      outcome = exceptionOutcome(error, filename);
      return;
    }
    if (typeof value === 'function' || (value && typeof value.then === 'function')) {
      outcome = { error: { code: 5 } };
      return;
    }
    outcome = bridged(value);
  });
  if (run.timedOut) outcome = exceptionOutcome(run.error, filename);
  resultFrame(page, frame.call, outcome ?? exceptionOutcome(run.error, filename));
}

const kIdentifier = /^[A-Za-z_$][A-Za-z0-9_$]*$/;

function callAsync(page, frame, testing) {
  const world = worldFor(page, frame.world ?? 'page');
  const names = frame.names ?? [];
  if (!names.every((name) => kIdentifier.test(name))) {
    resultFrame(page, frame.call, { error: { code: 1, message: 'Invalid argument name' } });
    return;
  }
  const filename = testing ? 'call-for-testing' : 'call-async';
  let compiled;
  try {
    compiled = new vm.Script(`(async function (${names.join(', ')}) {\n${frame.body}\n})`, { filename });
  } catch (error) {
    resultFrame(page, frame.call, exceptionOutcome(error, filename));
    return;
  }
  let done = false;
  const finish = (outcome) => {
    if (done) return;
    done = true;
    resultFrame(page, frame.call, outcome);
  };
  const run = runInWorld(world, () => {
    let fn;
    let args;
    try {
      fn = compiled.runInContext(world.context, { timeout: kRunLimitMs });
      args = (frame.values ?? []).map((value) => decode(world.realm, value));
    } catch (error) {
      if (isTimeout(error)) throw error;
      finish(exceptionOutcome(error, filename));
      return;
    }
    const promise = fn.apply(world.global, args);
    promise.then(
      (value) => finish(typeof value === 'function' ? { error: { code: 5 } } : bridged(value)),
      (error) => finish(exceptionOutcome(error, filename)),
    );
  });
  if (run.timedOut || run.error) finish(exceptionOutcome(run.error, filename));
}

// --- Controls --------------------------------------------------------------------

function control(page, frame) {
  const done = (outcome) => send({ type: 'controlResult', page: page.id, call: frame.call, ...outcome });
  switch (frame.action) {
    case 'postMessage': {
      const world = worldFor(page, frame.world ?? 'page');
      const handler = page.handlers.find((entry) => entry.name === frame.handler && entry.world === world.id);
      if (!handler) {
        done({ error: 'No handler' });
        return;
      }
      let body;
      try {
        body = JSON.parse(frame.json);
      } catch (error) {
        done({ error: describe(error) });
        return;
      }
      runInWorld(world, () => {
        const reply = postMessage(page, world, handler, decode(world.realm, toTagged(body)), frame.frame ?? { main: true });
        if (!reply) {
          done({});
          return;
        }
        reply.then(
          (value) => done(bridged(value)),
          (error) => done({ error: describe(error && error.message !== undefined ? error.message : error) }),
        );
      });
      return;
    }
    case 'clickLink': {
      const request = nextRequest++;
      let resolved = frame.url;
      try {
        resolved = new URL(frame.url, page.url).href;
      } catch {
        // Kept as given.
      }
      send({ type: 'decidePolicy', page: page.id, request, url: resolved, navigationType: 'linkActivated', main: true });
      done({});
      return;
    }
    case 'openWindow': {
      const world = worldFor(page, 'page');
      runInWorld(world, () => {
        openWindow(page, String(frame.url), String(frame.features ?? ''));
      });
      done({});
      return;
    }
    case 'closeWindow':
      send({ type: 'closeWindow', page: page.id });
      done({});
      return;
    case 'fetch': {
      const world = worldFor(page, 'page');
      runInWorld(world, () => {
        pageFetch(page, world, frame.url, {}).then(
          (response) => response.text().then((text) => done({ value: { $o: { status: response.status, body: text } } })),
          (error) => done({ error: describe(error) }),
        );
      });
      return;
    }
    case 'openPanel': {
      const request = nextRequest++;
      page.panels.set(request, done);
      send({
        type: 'openPanel',
        page: page.id,
        request,
        allowsDirectories: Boolean(frame.allowsDirectories),
        allowsMultipleSelection: Boolean(frame.allowsMultipleSelection),
        frame: { main: true, url: page.url, origin: page.origin },
      });
      return;
    }
    case 'mediaCapture': {
      const request = nextRequest++;
      page.panels.set(request, done);
      send({
        type: 'mediaCapture',
        page: page.id,
        request,
        captureType: Number(frame.captureType ?? 0),
        frame: frame.frame ?? { main: true, url: page.url, origin: page.origin },
      });
      return;
    }
    default:
      done({ error: `Unknown control ${frame.action}` });
  }
}

// JSON from a test in the host's tagged coding (objects wrapped).
function toTagged(value) {
  if (value === null || typeof value !== 'object') return value;
  if (Array.isArray(value)) return value.map(toTagged);
  const out = {};
  for (const [key, item] of Object.entries(value)) out[key] = toTagged(item);
  return { $o: out };
}

// --- Frames ----------------------------------------------------------------------

function handle(frame) {
  if (typeof frame.now === 'number') hostNow = frame.now;
  if (frame.type === 'init') {
    epochMs = Number(frame.epoch ?? 0);
    frontendRoot = String(frame.frontendRoot ?? '');
    try {
      frontendRealRoot = frontendRoot ? fs.realpathSync(frontendRoot) : '';
    } catch {
      frontendRealRoot = '';
    }
    return;
  }
  if (frame.type === 'createPage') {
    let page = null;
    if (frame.token !== undefined && frame.token !== null && openedWindows.has(frame.token)) {
      page = openedWindows.get(frame.token);
      openedWindows.delete(frame.token);
      page.id = frame.page;
      page.config = frame.config;
      page.handlers = frame.config.handlers ?? [];
      page.userAgent = frame.config.userAgent ?? '';
      for (const world of page.worlds.values()) updateHandlers(page, world);
    } else {
      page = new Page(frame.page, frame.config);
    }
    pages.set(frame.page, page);
    return;
  }
  if (frame.type === 'windowRefused') {
    const child = openedWindows.get(frame.token);
    openedWindows.delete(frame.token);
    if (child) child.closed = true;
    return;
  }
  const page = pages.get(frame.page);
  if (!page) return;
  if (page.hung && frame.type !== 'terminate' && frame.type !== 'close') return;
  switch (frame.type) {
    case 'setUserScripts':
      page.userScripts = frame.scripts ?? [];
      break;
    case 'setHandlers':
      page.handlers = frame.handlers ?? [];
      for (const world of page.worlds.values()) updateHandlers(page, world);
      break;
    case 'setPresets':
      page.presets = frame.presets && typeof frame.presets === 'object' ? frame.presets : {};
      break;
    case 'setUserAgent':
      page.userAgent = String(frame.userAgent ?? '');
      break;
    case 'load':
      load(page, frame.navigation, String(frame.url));
      break;
    case 'policy':
      if (frame.allow) load(page, frame.navigation, String(frame.url));
      break;
    case 'stop':
      break;
    case 'evaluate':
      evaluate(page, frame, false);
      break;
    case 'callAsync':
      callAsync(page, frame, false);
      break;
    case 'testEvaluate':
      evaluate(page, frame, true);
      break;
    case 'testCall':
      callAsync(page, frame, true);
      break;
    case 'reply': {
      const entry = page.replies.get(frame.replyId);
      if (!entry) break;
      page.replies.delete(frame.replyId);
      runInWorld(entry.world, () => {
        if (frame.error !== undefined && frame.error !== null) entry.reject(new entry.world.realm.Error(String(frame.error)));
        else entry.resolve(frame.value === undefined ? undefined : decode(entry.world.realm, frame.value));
      });
      break;
    }
    case 'timerFired':
      fireTimer(page, frame.timer);
      break;
    case 'schemeEvent':
      schemeEvent(page, frame);
      break;
    case 'visibility': {
      page.visible = Boolean(frame.visible);
      page.document.visibilityState = page.visible ? 'visible' : 'hidden';
      const world = page.worlds.get('page');
      if (world) runInWorld(world, () => page.document.dispatchEvent(new Event('visibilitychange')));
      break;
    }
    case 'panelResult': {
      const done = page.panels.get(frame.request);
      page.panels.delete(frame.request);
      if (done) done({ value: frame.value ?? null });
      break;
    }
    case 'control':
      control(page, frame);
      break;
    case 'hang':
      page.hung = true;
      break;
    case 'terminate':
      disposeWorlds(page);
      page.hung = false;
      page.url = 'about:blank';
      page.document = new Document();
      send({ type: 'terminated', page: page.id, reason: frame.reason ?? 'terminated' });
      break;
    case 'close':
      disposeWorlds(page);
      page.closed = true;
      pages.delete(page.id);
      break;
    default:
      break;
  }
}

let buffered = Buffer.alloc(0);
socket.on('data', (chunk) => {
  buffered = Buffer.concat([buffered, chunk]);
  while (buffered.length >= 4) {
    const size = buffered.readUInt32BE(0);
    if (size > kMaximumFrame) {
      process.exit(2);
    }
    if (buffered.length < 4 + size) break;
    const body = buffered.subarray(4, 4 + size).toString('utf8');
    buffered = buffered.subarray(4 + size);
    let frame;
    try {
      frame = JSON.parse(body);
    } catch {
      process.exit(2);
    }
    try {
      handle(frame);
    } catch (error) {
      send({ type: 'hostError', message: describe(error) });
    }
    const seq = frame.seq;
    setImmediate(() => send({ type: 'settled', seq }));
  }
});
socket.on('end', () => process.exit(0));
socket.on('error', () => process.exit(0));
