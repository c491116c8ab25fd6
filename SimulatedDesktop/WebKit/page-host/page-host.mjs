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
// names. Every global of a page is made inside its own context (see
// `pageRuntime`), which reaches the page host only through one function of
// primitives, so no object a page touches leads to the page host's realm
// and no two pages share a class. No frame over the limit is ever written:
// a value too large fails the call that made it.
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import vm from 'node:vm';

const kMaximumFrame = 16 * 1024 * 1024;
const kRunLimitMs = 1000;
const kMaximumDepth = 256;
// An error text longer than this is cut (an exception's text is the page's).
const kMaximumErrorText = 64 * 1024;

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

// The frame of `message`, or null when it is over the limit.
function frameOf(message) {
  const body = Buffer.from(JSON.stringify(message), 'utf8');
  if (body.length > kMaximumFrame) return null;
  const head = Buffer.alloc(4);
  head.writeUInt32BE(body.length, 0);
  return Buffer.concat([head, body]);
}

// Sends `message` unless its frame is over the limit; says whether it went.
function trySend(message) {
  const frame = frameOf(message);
  if (!frame) return false;
  socket.write(frame);
  return true;
}

function send(message) {
  if (trySend(message)) return;
  // The application would end the link for it: the frame is dropped, and
  // said so.
  trySend({ type: 'hostError', message: `A ${String(message.type)} frame over 16 MiB was not sent` });
}

// A result or control result; an outcome too large to cross is code 5.
function sendOutcome(type, page, call, outcome) {
  if (!trySend({ type, page: page.id, call, ...outcome })) send({ type, page: page.id, call, error: { code: 5 } });
}

function boundedText(text) {
  if (text.length <= kMaximumErrorText) return text;
  let end = kMaximumErrorText;
  const last = text.charCodeAt(end - 1);
  if (last >= 0xd800 && last <= 0xdbff) end -= 1;
  return text.slice(0, end);
}

// --- Values ---------------------------------------------------------------
//
// Values cross as JSON with objects as {"$o": {...}}, dates as {"$d": ms},
// bytes as {"$b": base64} and non-finite numbers as {"$n": "NaN"}; a page
// codes its values itself, so the page host checks each coding it gets.

function isCoding(value, depth = 0) {
  if (depth > kMaximumDepth + 1) return false;
  if (value === null || typeof value === 'boolean' || typeof value === 'string') return true;
  if (typeof value === 'number') return Number.isFinite(value);
  if (Array.isArray(value)) return value.every((item) => isCoding(item, depth + 1));
  if (typeof value !== 'object') return false;
  const keys = Object.keys(value);
  if (keys.length !== 1) return false;
  const item = value[keys[0]];
  switch (keys[0]) {
    case '$o':
      return (
        item !== null &&
        typeof item === 'object' &&
        !Array.isArray(item) &&
        Object.values(item).every((field) => isCoding(field, depth + 1))
      );
    case '$d':
      return typeof item === 'number' && Number.isFinite(item);
    case '$n':
    case '$b':
      return typeof item === 'string';
    default:
      return false;
  }
}

// The coding a page made, as JSON text: undefined for no value, null for a
// value that cannot cross.
function parsedCoding(text) {
  if (typeof text !== 'string' || text === '') return null;
  try {
    const value = JSON.parse(text);
    return isCoding(value) ? { value } : null;
  } catch {
    return null;
  }
}

function valueOutcome(text) {
  if (text === undefined) return {};
  const coding = parsedCoding(text);
  return coding ? { value: coding.value } : { error: { code: 5 } };
}

function lineOfStack(stack, filename) {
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
  try {
    return Boolean(error && error.code === 'ERR_SCRIPT_EXECUTION_TIMEOUT');
  } catch {
    return false;
  }
}

// What the page host keeps of an exception: its text and its stack's text,
// read at once (a page's exception runs the page's code when read, so it is
// read only inside a run).
function noteOf(error) {
  let stack = '';
  try {
    stack = String(error && error.stack ? error.stack : '');
  } catch {
    stack = '';
  }
  return { text: describe(error), stack, timeout: isTimeout(error) };
}

function lineOf(note, filename) {
  return lineOfStack(note.stack, filename);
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

// --- The page's runtime ---------------------------------------------------------
//
// Every global a page sees is made by this function, run inside the page's
// own context: its classes, functions and objects belong to the page's
// realm, so no object a page can touch leads to the page host's realm, and
// each page has classes of its own. It is never called in the page host:
// its source is compiled in each context, so it names nothing outside
// itself.
//
// `hostFunction` is the one way to the page host: primitives in, a
// primitive out. It is a function of the page host's realm, so it stays in
// this closure, called only through `host`, which lets no exception of the
// page host through (one thrown at the stack's limit included) and no
// value other than a primitive. The page host calls back through the
// returned `control`, with primitives (and, to hand over a window, the
// global of another page's context).
function pageRuntime(hostFunction, optionsText, sharedDocument, sharedWindowTarget) {
  'use strict';
  const kMaximumDepth = 256;
  const kTooLarge = 'The value is larger than 16 MiB and cannot leave the page';
  const { apply } = Reflect;
  const parseJSON = JSON.parse;
  const stringifyJSON = JSON.stringify;
  const PagePromise = Promise;
  const promiseThen = Promise.prototype.then;
  const PageError = Error;
  const PageTypeError = TypeError;
  const PageRangeError = RangeError;
  const BaseDate = Date;
  const PageUint8Array = Uint8Array;
  const PageArrayBuffer = ArrayBuffer;
  const objectToString = Object.prototype.toString;
  const defineProperty = Object.defineProperty;
  const objectKeys = Object.keys;
  const isArray = Array.isArray;
  const fromCodePoint = String.fromCodePoint;
  const iteratorSymbol = Symbol.iterator;

  const host = (op, a, b, c, d) => {
    let result;
    try {
      result = hostFunction(op, a, b, c, d);
    } catch {
      result = undefined;
    }
    if (result !== null && (typeof result === 'object' || typeof result === 'function')) return undefined;
    return result;
  };
  const options = parseJSON(optionsText);
  let handed = null;

  const describe = (error) => {
    try {
      return String(error);
    } catch {
      return 'Error';
    }
  };
  const stackOf = (error) => {
    try {
      return String(error && error.stack ? error.stack : '');
    } catch {
      return '';
    }
  };
  const tooLarge = () => new PageRangeError(kTooLarge);

  // --- Values: the page host's coding (objects as {"$o":{...}}, dates as
  // {"$d":ms}, bytes as {"$b":base64}, non-finite numbers as {"$n":"NaN"}).
  const kBase64 = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';
  const decodeBase64 = (text) => {
    const clean = String(text).replace(/[^A-Za-z0-9+/]/g, '');
    const bytes = new PageUint8Array(Math.floor((clean.length * 3) / 4));
    let bits = 0;
    let count = 0;
    let length = 0;
    for (let index = 0; index < clean.length; index++) {
      bits = (bits << 6) | kBase64.indexOf(clean[index]);
      count += 6;
      if (count >= 8) {
        count -= 8;
        bytes[length++] = (bits >> count) & 0xff;
      }
    }
    return length === bytes.length ? bytes : bytes.slice(0, length);
  };
  const decode = (value, depth) => {
    if (depth > kMaximumDepth) throw new PageError('too deep');
    if (value === null || typeof value !== 'object') return value;
    if (isArray(value)) {
      const out = [];
      for (const item of value) out.push(decode(item, depth + 1));
      return out;
    }
    if ('$d' in value) return new BaseDate(value.$d);
    if ('$n' in value) return Number(value.$n);
    if ('$b' in value) return decodeBase64(value.$b);
    const out = {};
    const fields = value.$o ?? {};
    for (const key of objectKeys(fields)) out[key] = decode(fields[key], depth + 1);
    return out;
  };
  class BridgeError extends PageError {}
  const encode = (value, depth, seen) => {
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
    if (apply(objectToString, value, []) === '[object Date]') return { $d: value.getTime() };
    if (typeof value.then === 'function') throw new BridgeError('promise');
    seen.add(value);
    try {
      if (isArray(value)) return value.map((item) => (item === undefined ? null : encode(item, depth + 1, seen)));
      const out = {};
      for (const key of objectKeys(value)) {
        const item = value[key];
        if (item === undefined || typeof item === 'function' || typeof item === 'symbol') continue;
        out[key] = encode(item, depth + 1, seen);
      }
      return { $o: out };
    } finally {
      seen.delete(value);
    }
  };
  // A value's coding as JSON text; undefined for no value, '' for a value
  // that cannot cross.
  const encoded = (value) => {
    if (value === undefined) return undefined;
    try {
      return stringifyJSON(encode(value, 0, new Set()));
    } catch {
      return '';
    }
  };

  // --- Events and the document.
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

  // A key-down as the page's listeners get it.
  class KeyboardEvent extends Event {
    constructor(type, init = {}) {
      super(type, init);
      this.key = String(init.key ?? '');
      this.code = String(init.code ?? '');
      this.keyCode = Number(init.keyCode ?? 0);
      this.which = this.keyCode;
      this.altKey = Boolean(init.altKey);
      this.ctrlKey = Boolean(init.ctrlKey);
      this.metaKey = Boolean(init.metaKey);
      this.shiftKey = Boolean(init.shiftKey);
      this.repeat = Boolean(init.repeat);
    }
    getModifierState(key) {
      const states = { Alt: this.altKey, Control: this.ctrlKey, Meta: this.metaKey, Shift: this.shiftKey };
      return Boolean(states[key]);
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
    // Before `reference`, one of this element's children; at the end when
    // `reference` is null.
    insertBefore(child, reference) {
      if (reference === null || reference === undefined) return this.appendChild(child);
      if (!this.children.includes(reference)) throw new PageError('NotFoundError: The object can not be found here.');
      if (child === reference) return child;
      if (child.parentNode) child.parentNode.removeChild(child);
      child.parentNode = this;
      this.children.splice(this.children.indexOf(reference), 0, child);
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
    constructor(visibilityState) {
      super();
      this.documentElement = new Element(this, 'html');
      this.head = new Element(this, 'head');
      this.body = new Element(this, 'body');
      this.documentElement.appendChild(this.head);
      this.documentElement.appendChild(this.body);
      this.documentElement.parentNode = null;
      this.activeElement = this.body;
      this.visibilityState = visibilityState;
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

  // Another content world shares the page's document and window events.
  const document = sharedDocument ?? new Document(options.visible ? 'visible' : 'hidden');
  const windowTarget = sharedWindowTarget ?? new EventTarget();

  // --- Aborting.
  const abortError = () => {
    const error = new PageError('This operation was aborted');
    error.name = 'AbortError';
    return error;
  };
  const abortSignal = (signal, reason) => {
    if (signal.aborted) return;
    signal.aborted = true;
    signal.reason = reason === undefined ? abortError() : reason;
    signal.dispatchEvent(new Event('abort'));
  };
  class AbortSignal extends EventTarget {
    constructor() {
      super();
      this.aborted = false;
      this.reason = undefined;
      this.onabort = null;
    }
    throwIfAborted() {
      if (this.aborted) throw this.reason;
    }
    static abort(reason) {
      const signal = new AbortSignal();
      abortSignal(signal, reason);
      return signal;
    }
  }
  class AbortController {
    constructor() {
      this.signal = new AbortSignal();
    }
    abort(reason) {
      abortSignal(this.signal, reason);
    }
  }

  // --- Addresses: parsed by the page host's URL parser, as text.
  const parsedAddress = (input, base) => {
    const text = host('urlParse', String(input), base === undefined ? undefined : String(base));
    return typeof text === 'string' && text !== '' ? parseJSON(text) : null;
  };
  const queryPairs = (text) => {
    const answer = host('queryParse', String(text));
    return typeof answer === 'string' && answer !== '' ? parseJSON(answer) : [];
  };
  let paramsList;
  let paramsOwner;
  class URLSearchParams {
    #list = [];
    #owner = null;
    static {
      paramsList = (params, list) => {
        params.#list = list;
      };
      paramsOwner = (params, owner) => {
        params.#owner = owner;
      };
    }
    constructor(init = '') {
      if (init !== null && typeof init === 'object') {
        if (typeof init[iteratorSymbol] === 'function') {
          for (const pair of init) {
            const [name, value, ...rest] = pair;
            if (rest.length > 0 || pair.length !== 2) throw new PageTypeError('Each query pair must be a [name, value] pair');
            this.#list.push([String(name), String(value)]);
          }
        } else {
          for (const key of objectKeys(init)) this.#list.push([key, String(init[key])]);
        }
        return;
      }
      let text = String(init);
      if (text.startsWith('?')) text = text.slice(1);
      this.#list = queryPairs(text);
    }
    #changed() {
      if (this.#owner) this.#owner.search = this.toString();
    }
    get size() {
      return this.#list.length;
    }
    append(name, value) {
      this.#list.push([String(name), String(value)]);
      this.#changed();
    }
    delete(name, value) {
      const key = String(name);
      this.#list = this.#list.filter(([n, v]) => n !== key || (value !== undefined && v !== String(value)));
      this.#changed();
    }
    get(name) {
      const found = this.#list.find(([n]) => n === String(name));
      return found ? found[1] : null;
    }
    getAll(name) {
      return this.#list.filter(([n]) => n === String(name)).map(([, v]) => v);
    }
    has(name, value) {
      return this.#list.some(([n, v]) => n === String(name) && (value === undefined || v === String(value)));
    }
    set(name, value) {
      const key = String(name);
      const index = this.#list.findIndex(([n]) => n === key);
      if (index < 0) {
        this.#list.push([key, String(value)]);
      } else {
        this.#list[index] = [key, String(value)];
        this.#list = this.#list.filter(([n], at) => n !== key || at === index);
      }
      this.#changed();
    }
    sort() {
      this.#list.sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0));
      this.#changed();
    }
    forEach(callback, thisArgument) {
      for (const [name, value] of this.#list) callback.call(thisArgument, value, name, this);
    }
    *entries() {
      for (const [name, value] of this.#list) yield [name, value];
    }
    *keys() {
      for (const [name] of this.#list) yield name;
    }
    *values() {
      for (const [, value] of this.#list) yield value;
    }
    [iteratorSymbol]() {
      return this.entries();
    }
    toString() {
      const text = host('queryString', stringifyJSON(this.#list));
      return typeof text === 'string' ? text : '';
    }
  }
  let addressOf;
  let changeAddress;
  class URL {
    #parts;
    #params = null;
    static {
      addressOf = (url) => url.#parts;
      changeAddress = (url, name, value) => url.#set(name, value);
    }
    constructor(input, base) {
      const parts = parsedAddress(input, base);
      if (!parts) throw new PageTypeError('Invalid URL');
      this.#parts = parts;
    }
    static canParse(input, base) {
      return parsedAddress(input, base) !== null;
    }
    #set(name, value) {
      const text = host('urlSet', this.#parts.href, name, String(value));
      if (typeof text !== 'string' || text === '') return;
      this.#parts = parseJSON(text);
      if (this.#params) paramsList(this.#params, queryPairs(this.#parts.search.slice(1)));
    }
    get href() {
      return this.#parts.href;
    }
    set href(value) {
      const parts = parsedAddress(value);
      if (!parts) throw new PageTypeError('Invalid URL');
      this.#parts = parts;
      if (this.#params) paramsList(this.#params, queryPairs(parts.search.slice(1)));
    }
    get origin() {
      return this.#parts.origin;
    }
    get searchParams() {
      if (!this.#params) {
        this.#params = new URLSearchParams(this.#parts.search);
        paramsOwner(this.#params, this);
      }
      return this.#params;
    }
    toString() {
      return this.#parts.href;
    }
    toJSON() {
      return this.#parts.href;
    }
  }
  const addressParts = ['protocol', 'username', 'password', 'host', 'hostname', 'port', 'pathname', 'search', 'hash'];
  for (const name of addressParts) {
    defineProperty(URL.prototype, name, {
      get() {
        return addressOf(this)[name];
      },
      set(value) {
        changeAddress(this, name, value);
      },
      configurable: true,
    });
  }

  // --- Text: UTF-8 only.
  const utf8Labels = ['utf-8', 'utf8', 'unicode-1-1-utf-8'];
  class TextEncoder {
    get encoding() {
      return 'utf-8';
    }
    encode(input = '') {
      const text = String(input);
      const bytes = [];
      for (let index = 0; index < text.length; index++) {
        let point = text.charCodeAt(index);
        if (point >= 0xd800 && point <= 0xdbff && index + 1 < text.length) {
          const low = text.charCodeAt(index + 1);
          if (low >= 0xdc00 && low <= 0xdfff) {
            point = 0x10000 + ((point - 0xd800) << 10) + (low - 0xdc00);
            index++;
          } else {
            point = 0xfffd;
          }
        } else if (point >= 0xd800 && point <= 0xdfff) {
          point = 0xfffd;
        }
        if (point < 0x80) {
          bytes.push(point);
        } else if (point < 0x800) {
          bytes.push(0xc0 | (point >> 6), 0x80 | (point & 0x3f));
        } else if (point < 0x10000) {
          bytes.push(0xe0 | (point >> 12), 0x80 | ((point >> 6) & 0x3f), 0x80 | (point & 0x3f));
        } else {
          bytes.push(0xf0 | (point >> 18), 0x80 | ((point >> 12) & 0x3f), 0x80 | ((point >> 6) & 0x3f), 0x80 | (point & 0x3f));
        }
      }
      return PageUint8Array.from(bytes);
    }
  }
  class TextDecoder {
    #fatal;
    #ignoreBOM;
    #point = 0;
    #needed = 0;
    #seen = 0;
    #lower = 0x80;
    #upper = 0xbf;
    #started = false;
    constructor(label = 'utf-8', init = {}) {
      if (!utf8Labels.includes(String(label).trim().toLowerCase())) {
        throw new PageRangeError(`The "${String(label)}" encoding is not supported`);
      }
      this.#fatal = Boolean(init && init.fatal);
      this.#ignoreBOM = Boolean(init && init.ignoreBOM);
    }
    get encoding() {
      return 'utf-8';
    }
    get fatal() {
      return this.#fatal;
    }
    get ignoreBOM() {
      return this.#ignoreBOM;
    }
    #reset() {
      this.#point = 0;
      this.#needed = 0;
      this.#seen = 0;
      this.#lower = 0x80;
      this.#upper = 0xbf;
    }
    #failed(out) {
      if (this.#fatal) {
        this.#reset();
        this.#started = false;
        throw new PageTypeError('The encoded data was not valid for encoding utf-8');
      }
      out.push(0xfffd);
    }
    decode(input, init = {}) {
      let bytes;
      if (input === undefined) bytes = new PageUint8Array(0);
      else if (input instanceof PageArrayBuffer) bytes = new PageUint8Array(input);
      else if (PageArrayBuffer.isView(input)) bytes = new PageUint8Array(input.buffer, input.byteOffset, input.byteLength);
      else throw new PageTypeError('The "input" argument must be an instance of ArrayBuffer or ArrayBufferView');
      const stream = Boolean(init && init.stream);
      const points = [];
      for (let index = 0; index < bytes.length; index++) {
        const byte = bytes[index];
        if (this.#needed === 0) {
          if (byte <= 0x7f) {
            points.push(byte);
          } else if (byte >= 0xc2 && byte <= 0xdf) {
            this.#needed = 1;
            this.#point = byte & 0x1f;
          } else if (byte >= 0xe0 && byte <= 0xef) {
            if (byte === 0xe0) this.#lower = 0xa0;
            if (byte === 0xed) this.#upper = 0x9f;
            this.#needed = 2;
            this.#point = byte & 0xf;
          } else if (byte >= 0xf0 && byte <= 0xf4) {
            if (byte === 0xf0) this.#lower = 0x90;
            if (byte === 0xf4) this.#upper = 0x8f;
            this.#needed = 3;
            this.#point = byte & 0x7;
          } else {
            this.#failed(points);
          }
          continue;
        }
        if (byte < this.#lower || byte > this.#upper) {
          this.#reset();
          this.#failed(points);
          index--;
          continue;
        }
        this.#lower = 0x80;
        this.#upper = 0xbf;
        this.#point = (this.#point << 6) | (byte & 0x3f);
        this.#seen++;
        if (this.#seen === this.#needed) {
          points.push(this.#point);
          this.#reset();
        }
      }
      if (!stream && this.#needed !== 0) {
        this.#reset();
        this.#failed(points);
      }
      let text = '';
      for (let start = 0; start < points.length; start += 4096) text += fromCodePoint(...points.slice(start, start + 4096));
      if (!this.#started && !this.#ignoreBOM && text.charCodeAt(0) === 0xfeff) text = text.slice(1);
      this.#started = stream && (this.#started || text.length > 0);
      return text;
    }
  }

  // --- Time: the page host's clock.
  const performanceNow = () => host('performanceNow');
  const dateNow = () => host('dateNow');
  const PageDate = class Date extends BaseDate {
    constructor(...args) {
      if (args.length === 0) super(dateNow());
      else super(...args);
    }
    static now() {
      return dateNow();
    }
  };
  const timers = new Map();
  const addTimer = (callback, delay, args, repeat) => {
    if (typeof callback !== 'function') return 0;
    const wait = Math.min(Math.max(0, Number(delay) || 0), 2147483647);
    const timer = host('setTimer', wait, repeat);
    if (typeof timer !== 'number' || timer <= 0) return 0;
    timers.set(timer, { callback, args });
    return timer;
  };
  const clearTimer = (timer) => {
    const id = Number(timer);
    timers.delete(id);
    host('clearTimer', id);
  };
  const fireTimer = (timer, repeat) => {
    const entry = timers.get(timer);
    if (!entry) return;
    if (!repeat) timers.delete(timer);
    try {
      apply(entry.callback, undefined, entry.args);
    } catch (error) {
      host('scriptError', 'timer', describe(error));
    }
  };

  // --- Messages to the application's handlers.
  const replies = new Map();
  const postMessage = (name, body, frameText) => {
    const text = encoded(body) ?? 'null';
    if (text === '') throw new PageError('DataCloneError: The object can not be cloned.');
    const answer = host('message', name, text, frameText);
    if (answer === -1) throw tooLarge();
    if (answer === -2) throw new PageError('DataCloneError: The object can not be cloned.');
    if (typeof answer !== 'number' || answer <= 0) return undefined;
    return new PagePromise((resolve, reject) => {
      replies.set(answer, { resolve, reject });
    });
  };
  const messageHandlers = {};
  const setHandlers = (names) => {
    for (const key of objectKeys(messageHandlers)) delete messageHandlers[key];
    for (const name of names) {
      messageHandlers[name] = {
        postMessage: (body) => postMessage(name, body, ''),
      };
    }
  };

  // --- Fetch: the configuration's schemes (tasks of the application) and
  // file: inside the frontend folder.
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
  const makeResponse = (status, headers, base64, text, url) => ({
    status,
    ok: status >= 200 && status < 300,
    url,
    headers: new Headers(headers),
    text: () => PagePromise.resolve(text),
    json: () => {
      try {
        return PagePromise.resolve(parseJSON(text));
      } catch (error) {
        return PagePromise.reject(new PageError(describe(error)));
      }
    },
    arrayBuffer: () => PagePromise.resolve(decodeBase64(base64).buffer),
  });
  const fetches = new Map();
  const abortedFetch = () => new PageError('AbortError: Fetch is aborted');
  const fetch = (input, init = {}) => {
    const url = String(input && input.url ? input.url : input);
    const route = host('fetchRoute', url);
    if (route === -3) {
      const answer = host('fetchFile', url);
      if (typeof answer !== 'string' || answer === '') return PagePromise.reject(new PageTypeError('Load failed'));
      const file = parseJSON(answer);
      return PagePromise.resolve(makeResponse(200, {}, file.base64, file.text, url));
    }
    if (typeof route !== 'number' || route <= 0) return PagePromise.reject(new PageTypeError('Load failed'));
    const task = route;
    const promise = new PagePromise((resolve, reject) => {
      fetches.set(task, { resolve, reject });
    });
    const signal = init && init.signal;
    if (signal && typeof signal.addEventListener === 'function') {
      if (signal.aborted) {
        fetches.delete(task);
        host('fetchDrop', task);
        return PagePromise.reject(abortedFetch());
      }
      signal.addEventListener('abort', () => {
        const entry = fetches.get(task);
        if (!entry) return;
        fetches.delete(task);
        host('fetchStop', task);
        entry.reject(abortedFetch());
      });
    }
    const headers = init && init.headers && typeof init.headers === 'object' ? { ...init.headers } : {};
    if (host('fetchStart', task, String(init?.method ?? 'GET'), stringifyJSON(headers)) === -1) {
      fetches.delete(task);
      return PagePromise.reject(tooLarge());
    }
    return promise;
  };

  // --- Windows and navigation.
  const navigate = (url, type) => {
    if (host('navigate', url, type) === -1) throw tooLarge();
  };
  const takeHanded = (status) => {
    const value = handed;
    handed = null;
    return status === 1 ? value : null;
  };
  const open = (url, name, features) => {
    handed = null;
    const token = host('open', String(url ?? ''), String(features ?? ''));
    if (token === -1) throw tooLarge();
    return takeHanded(typeof token === 'number' && token > 0 ? 1 : 0);
  };
  const locationPart = (name) => {
    const text = host('location', name);
    return typeof text === 'string' ? text : '';
  };
  const location = {
    get href() {
      return locationPart('href');
    },
    set href(url) {
      navigate(String(url), 'other');
    },
    assign: (url) => navigate(String(url), 'other'),
    replace: (url) => navigate(String(url), 'other'),
    reload: () => navigate('', 'reload'),
    toString: () => locationPart('href'),
  };
  for (const name of ['protocol', 'host', 'hostname', 'port', 'pathname', 'search', 'hash', 'origin']) {
    defineProperty(location, name, { get: () => locationPart(name), enumerable: true, configurable: true });
  }

  const makeConsole = () => {
    const line =
      (level) =>
      (...args) => {
        const text = args.map((arg) => (typeof arg === 'string' ? arg : describe(arg))).join(' ');
        if (host('console', level, text) === -1) throw tooLarge();
      };
    return { log: line('log'), info: line('info'), warn: line('warn'), error: line('error'), debug: line('debug') };
  };

  // --- The globals.
  const global = globalThis;
  global.document = document;
  global.Event = Event;
  global.CustomEvent = CustomEvent;
  global.KeyboardEvent = KeyboardEvent;
  global.EventTarget = EventTarget;
  global.URL = URL;
  global.URLSearchParams = URLSearchParams;
  global.TextEncoder = TextEncoder;
  global.TextDecoder = TextDecoder;
  global.AbortController = AbortController;
  global.AbortSignal = AbortSignal;
  global.navigator = {
    get userAgent() {
      const text = host('userAgent');
      return typeof text === 'string' ? text : '';
    },
    language: 'en-US',
    languages: ['en-US'],
    platform: 'MacIntel',
  };
  global.location = location;
  global.console = makeConsole();
  global.setTimeout = (callback, delay, ...args) => addTimer(callback, delay, args, false);
  global.setInterval = (callback, delay, ...args) => addTimer(callback, delay, args, true);
  global.clearTimeout = (timer) => clearTimer(timer);
  global.clearInterval = (timer) => clearTimer(timer);
  global.requestAnimationFrame = (callback) => addTimer(() => callback(performanceNow()), 16, [], false);
  global.cancelAnimationFrame = (timer) => clearTimer(timer);
  global.queueMicrotask = (callback) => PagePromise.resolve().then(callback);
  global.performance = { now: () => performanceNow(), mark() {}, measure() {} };
  global.fetch = (input, init) => fetch(input, init);
  global.open = (url, name, features) => open(url, name, features);
  global.close = () => {
    host('close');
  };
  global.webkit = { messageHandlers };
  global.addEventListener = (type, listener) => windowTarget.addEventListener(type, listener);
  global.removeEventListener = (type, listener) => windowTarget.removeEventListener(type, listener);
  global.dispatchEvent = (event) => windowTarget.dispatchEvent(event);
  global.window = global;
  global.self = global;
  global.top = global;
  global.parent = global;
  global.frames = global;
  global.Date = PageDate;
  setHandlers(options.handlers);
  // What the page controls preset for the page kit (answers, readiness).
  defineProperty(global, '__pageKitPresets', { value: decode(options.presets, 0), enumerable: false });
  defineProperty(global, 'closed', { get: () => host('closed') === 1, enumerable: true, configurable: true });
  defineProperty(global, 'opener', { get: () => takeHanded(host('opener')), enumerable: true, configurable: true });
  // The page host's entry: runs what the page host queued for this world.
  defineProperty(global, '__tolvaneDrain', {
    value: () => {
      while (host('next') === 1) {
        // The next queued entry ran.
      }
    },
    enumerable: false,
    writable: false,
    configurable: false,
  });

  // --- What the page host calls.
  const settleCall = (call, fn, valuesText) => {
    let promise;
    try {
      const args = decode(parseJSON(valuesText), 0);
      promise = apply(fn, global, args);
    } catch (error) {
      host('callFailed', call, describe(error), stackOf(error));
      return;
    }
    apply(promiseThen, promise, [
      (value) => host('callDone', call, typeof value === 'function' ? '' : encoded(value)),
      (error) => host('callFailed', call, describe(error), stackOf(error)),
    ]);
  };
  const controlPost = (call, name, bodyText, frameText) => {
    let reply;
    try {
      reply = postMessage(name, decode(parseJSON(bodyText), 0), frameText);
    } catch (error) {
      host('controlError', call, describe(error));
      return;
    }
    if (!reply) {
      host('controlDone', call, undefined);
      return;
    }
    apply(promiseThen, reply, [
      (value) => host('controlDone', call, encoded(value)),
      (error) => host('controlError', call, describe(error && error.message !== undefined ? error.message : error)),
    ]);
  };
  const controlFetch = (call, url) => {
    let fetched;
    try {
      fetched = fetch(url, {});
    } catch (error) {
      host('controlError', call, describe(error));
      return;
    }
    apply(promiseThen, fetched, [
      (response) =>
        apply(promiseThen, response.text(), [(text) => host('controlFetched', call, response.status, text)]),
      (error) => host('controlError', call, describe(error)),
    ]);
  };
  const control = (op, a, b, c, d) => {
    switch (op) {
      case 'handOver':
        handed = a;
        return 0;
      case 'result':
        if (typeof a === 'function' || (a && typeof a.then === 'function')) return '';
        return encoded(a);
      case 'call':
        settleCall(b, a, c);
        return 0;
      case 'timer':
        fireTimer(a, b);
        return 0;
      case 'reply': {
        const entry = replies.get(a);
        if (!entry) return 0;
        replies.delete(a);
        if (c !== undefined) entry.reject(new PageError(c));
        else entry.resolve(b === undefined ? undefined : decode(parseJSON(b), 0));
        return 0;
      }
      case 'fetchDone': {
        const entry = fetches.get(a);
        if (!entry) return 0;
        fetches.delete(a);
        const answer = parseJSON(b);
        entry.resolve(makeResponse(answer.status, answer.headers, answer.base64, answer.text, answer.url));
        return 0;
      }
      case 'fetchFail': {
        const entry = fetches.get(a);
        if (!entry) return 0;
        fetches.delete(a);
        entry.reject(new PageTypeError(b));
        return 0;
      }
      case 'handlers':
        setHandlers(parseJSON(a));
        return 0;
      case 'readyState':
        document.readyState = a;
        return 0;
      case 'visibility':
        document.visibilityState = a;
        document.dispatchEvent(new Event('visibilitychange'));
        return 0;
      case 'keydown': {
        // From the focused element up its parents, then the document and
        // the window, as a key-down travels in a browser.
        const event = new KeyboardEvent('keydown', { ...parseJSON(a), bubbles: true, cancelable: true });
        const focused = document.activeElement ?? document.body;
        focused.dispatchEvent(event);
        if (!event.stopped && focused !== document) document.dispatchEvent(event);
        if (!event.stopped) windowTarget.dispatchEvent(event);
        return 0;
      }
      case 'loaded':
        document.dispatchEvent(new Event('DOMContentLoaded'));
        document.readyState = 'complete';
        windowTarget.dispatchEvent(new Event('load'));
        return 0;
      case 'controlPost':
        controlPost(a, b, c, d);
        return 0;
      case 'controlFetch':
        controlFetch(a, b);
        return 0;
      default:
        return 0;
    }
  };
  return [control, document, windowTarget];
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
    this.worlds = new Map();
    this.timers = new Map();
    this.replies = new Map();
    this.fetches = new Map();
    this.panels = new Map();
    this.controls = new Map();
    this.nextTimer = 1;
    this.hung = false;
    this.closed = false;
    this.startedAt = hostNow;
    // Hidden until the host says its window shows.
    this.visible = false;
    this.presets = {};
  }
}

const runtimeScript = new vm.Script(`(${pageRuntime.toString()})`, { filename: 'page-host' });
const drainScript = new vm.Script('__tolvaneDrain()', { filename: 'page-host' });

// Runs `action` inside the page's world under the run limit: every entry
// into page code goes through here, so the limit covers callbacks and the
// microtasks they queue. The world's drain takes the action through the
// world's one function to the page host.
function runInWorld(world, action) {
  world.queue.push(action);
  let failure;
  try {
    drainScript.runInContext(world.context, { timeout: kRunLimitMs });
  } catch (error) {
    failure = noteOf(error);
  }
  if (!failure && world.failure) failure = world.failure;
  world.failure = undefined;
  if (!failure) return {};
  world.queue.length = 0;
  if (failure.timeout) {
    scriptError(world.page, { kind: 'timeout', message: failure.text, line: null, index: null });
    return { timedOut: true, error: failure };
  }
  return { error: failure };
}

// Calls the world's runtime; only primitives come back.
function control(world, op, a, b, c, d) {
  const answer = world.control(op, a, b, c, d);
  return typeof answer === 'string' || typeof answer === 'number' ? answer : undefined;
}

function scriptError(page, error) {
  send({ type: 'scriptError', page: page.id, ...error, message: boundedText(String(error.message)) });
}

function handlerNames(page, worldId) {
  return page.handlers.filter((handler) => handler.world === worldId).map((handler) => String(handler.name));
}

function makeWorld(page, worldId) {
  // The page's own world holds the document the others share.
  const pageWorld = worldId === 'page' ? null : worldFor(page, 'page');
  const world = { page, id: worldId, queue: [], failure: undefined, calls: new Map() };
  world.context = vm.createContext(Object.create(null), {
    name: `page-${page.id}-${worldId}`,
    codeGeneration: { strings: false, wasm: false },
    microtaskMode: 'afterEvaluate',
  });
  world.global = vm.runInContext('globalThis', world.context);
  const options = JSON.stringify({
    visible: page.visible,
    presets: toTagged(page.presets),
    handlers: handlerNames(page, worldId),
  });
  const install = runtimeScript.runInContext(world.context);
  const made = install(
    (op, a, b, c, d) => hostCall(world, op, a, b, c, d),
    options,
    pageWorld ? pageWorld.document : null,
    pageWorld ? pageWorld.windowTarget : null,
  );
  [world.control, world.document, world.windowTarget] = [made[0], made[1], made[2]];
  page.worlds.set(worldId, world);
  return world;
}

function worldFor(page, worldId) {
  return page.worlds.get(worldId) ?? makeWorld(page, worldId);
}

function updateHandlers(page, world) {
  runInWorld(world, () => control(world, 'handlers', JSON.stringify(handlerNames(page, world.id))));
}

const textOf = (value) => (typeof value === 'string' ? value : '');
const countOf = (value) => (typeof value === 'number' && Number.isFinite(value) ? value : 0);

// The page host's side of a world's one function: primitives in, a
// primitive out, never an exception.
function hostCall(world, op, a, b, c, d) {
  try {
    return hostOperation(world, op, a, b, c, d);
  } catch (error) {
    if (op === 'next') world.failure = noteOf(error);
    return op === 'next' ? 1 : undefined;
  }
}

function hostOperation(world, op, a, b, c) {
  const { page } = world;
  switch (op) {
    case 'next': {
      const next = world.queue.shift();
      if (!next) return 0;
      next();
      return 1;
    }
    case 'performanceNow':
      return hostNow - page.startedAt;
    case 'dateNow':
      return epochMs + hostNow;
    case 'userAgent':
      return page.userAgent;
    case 'location':
      return locationPart(page, textOf(a));
    case 'navigate':
      return requestNavigation(page, b === 'reload' ? page.url : textOf(a), b === 'reload' ? 'reload' : 'other') ? 0 : -1;
    case 'console':
      return trySend({ type: 'console', page: page.id, level: textOf(a), text: textOf(b) }) ? 0 : -1;
    case 'message':
      return pageMessage(page, world, textOf(a), textOf(b), textOf(c));
    case 'setTimer':
      return addTimer(page, world, countOf(a), b === true);
    case 'clearTimer':
      clearTimer(page, countOf(a));
      return 0;
    case 'scriptError':
      if (a === 'timer') scriptError(page, { kind: 'timer', message: textOf(b), line: null, index: null });
      return 0;
    case 'open': {
      const child = openWindow(page, textOf(a), textOf(b));
      if (!child) return -1;
      control(world, 'handOver', child.worlds.get('page').global);
      return 1;
    }
    case 'opener': {
      const opener = page.opener ? (page.opener.worlds.get('page')?.global ?? null) : null;
      if (!opener) return 0;
      control(world, 'handOver', opener);
      return 1;
    }
    case 'closed':
      return page.closed ? 1 : 0;
    case 'close':
      send({ type: 'closeWindow', page: page.id });
      return 0;
    case 'fetchRoute':
      return fetchRoute(page, world, textOf(a));
    case 'fetchFile': {
      const file = frontendFile(filePathOf(textOf(a)) ?? '');
      if (!file) return '';
      const bytes = fs.readFileSync(file);
      return JSON.stringify({ base64: bytes.toString('base64'), text: bytes.toString('utf8') });
    }
    case 'fetchDrop':
      page.fetches.delete(countOf(a));
      return 0;
    case 'fetchStop': {
      const task = countOf(a);
      if (!page.fetches.has(task)) return 0;
      page.fetches.delete(task);
      send({ type: 'schemeStop', page: page.id, task });
      return 1;
    }
    case 'fetchStart':
      return fetchStart(page, countOf(a), textOf(b), textOf(c));
    case 'callDone':
    case 'callFailed': {
      const entry = world.calls.get(a);
      if (!entry) return 0;
      if (op === 'callDone') entry.finish(typeof b === 'string' || b === undefined ? valueOutcome(b) : { error: { code: 5 } });
      else entry.finish(exceptionOutcome({ text: textOf(b), stack: textOf(c) }, entry.filename));
      return 0;
    }
    case 'controlDone':
    case 'controlError':
    case 'controlFetched': {
      const done = page.controls.get(a);
      if (!done) return 0;
      page.controls.delete(a);
      if (op === 'controlDone') done(typeof b === 'string' || b === undefined ? valueOutcome(b) : { error: { code: 5 } });
      else if (op === 'controlError') done({ error: boundedText(textOf(b)) });
      else done({ value: { $o: { status: typeof b === 'number' || typeof b === 'string' ? b : null, body: textOf(c) } } });
      return 0;
    }
    case 'urlParse':
      return addressParts(() => (b === undefined ? new URL(textOf(a)) : new URL(textOf(a), textOf(b))));
    case 'urlSet':
      return addressParts(() => {
        const url = new URL(textOf(a));
        if (['protocol', 'username', 'password', 'host', 'hostname', 'port', 'pathname', 'search', 'hash'].includes(b)) {
          url[b] = textOf(c);
        }
        return url;
      });
    case 'queryParse':
      return JSON.stringify([...new URLSearchParams(textOf(a))]);
    case 'queryString': {
      const pairs = JSON.parse(textOf(a));
      if (!Array.isArray(pairs)) return '';
      return new URLSearchParams(pairs.map((pair) => (Array.isArray(pair) ? pair.map(String) : ['', '']))).toString();
    }
    default:
      return undefined;
  }
}

function addressParts(make) {
  try {
    const url = make();
    const { href, origin, protocol, username, password, host, hostname, port, pathname, search, hash } = url;
    return JSON.stringify({ href, origin, protocol, username, password, host, hostname, port, pathname, search, hash });
  } catch {
    return '';
  }
}

function locationPart(page, name) {
  if (name === 'href') return page.url;
  let parsed = null;
  try {
    parsed = new URL(page.url);
  } catch {
    parsed = null;
  }
  if (name === 'origin') return parsed?.origin ?? 'null';
  if (['protocol', 'host', 'hostname', 'port', 'pathname', 'search', 'hash'].includes(name)) return parsed?.[name] ?? '';
  return '';
}

// A message to a handler of the application; 0 when sent without a reply,
// the reply's id with one, -1 when too large, -2 for a body that is no coding.
function pageMessage(page, world, name, bodyText, frameText) {
  const coding = parsedCoding(bodyText);
  if (!coding) return -2;
  let frame = { main: true };
  if (frameText) {
    try {
      frame = JSON.parse(frameText) ?? { main: true };
    } catch {
      frame = { main: true };
    }
  }
  const handler = page.handlers.find((entry) => entry.name === name && entry.world === world.id) ?? { name };
  const message = {
    type: 'message',
    page: page.id,
    handler: handler.name,
    body: coding.value,
    world: world.id,
    frame: { main: frame.main, url: frame.url ?? page.url, origin: frame.origin ?? page.origin },
  };
  if (!handler.withReply) return trySend(message) ? 0 : -1;
  const replyId = nextReply++;
  message.replyId = replyId;
  if (!frameOf(message)) return -1;
  page.replies.set(replyId, { world });
  send(message);
  return replyId;
}

// --- Timers ------------------------------------------------------------------

function addTimer(page, world, delay, repeat) {
  const timer = page.nextTimer++;
  const wait = Math.min(Math.max(0, Number(delay) || 0), 2147483647);
  page.timers.set(timer, { world, repeat, wait });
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
  runInWorld(entry.world, () => control(entry.world, 'timer', timer, entry.repeat));
}

// --- Fetch and scheme tasks ----------------------------------------------------

// Where a fetch goes: a scheme task (its id, registered here), -3 for a
// file, -2 for nowhere.
function fetchRoute(page, world, url) {
  let scheme = '';
  try {
    scheme = new URL(url).protocol.replace(/:$/, '');
  } catch {
    return -2;
  }
  if ((page.config.schemes ?? []).includes(scheme)) {
    const task = nextRequest++;
    page.fetches.set(task, { world, url, status: 200, headers: {}, chunks: [], responded: false });
    return task;
  }
  return scheme === 'file' ? -3 : -2;
}

function fetchStart(page, task, method, headersText) {
  const entry = page.fetches.get(task);
  if (!entry) return 0;
  let headers = {};
  try {
    const parsed = JSON.parse(headersText);
    if (parsed && typeof parsed === 'object' && !Array.isArray(parsed)) headers = parsed;
  } catch {
    headers = {};
  }
  if (!trySend({ type: 'schemeStart', page: page.id, task, url: entry.url, method, headers })) {
    page.fetches.delete(task);
    return -1;
  }
  return 0;
}

function schemeEvent(page, frame) {
  const entry = page.fetches.get(frame.task);
  if (!entry) return;
  if (frame.event === 'response') {
    entry.responded = true;
    entry.status = frame.response?.statusCode ?? 200;
    entry.headers = { ...(frame.response?.headers ?? {}) };
    // The engine types the body by the MIME type only when the response
    // names no Content-Type of its own (a plain URL response).
    const typed = Object.keys(entry.headers).some((name) => name.toLowerCase() === 'content-type');
    if (frame.response?.mimeType && !typed) entry.headers['content-type'] = frame.response.mimeType;
  } else if (frame.event === 'data') {
    entry.chunks.push(Buffer.from(frame.data ?? '', 'base64'));
  } else if (frame.event === 'finish') {
    page.fetches.delete(frame.task);
    const bytes = Buffer.concat(entry.chunks);
    const answer = JSON.stringify({
      status: entry.status,
      headers: entry.headers,
      base64: bytes.toString('base64'),
      text: bytes.toString('utf8'),
      url: entry.url,
    });
    runInWorld(entry.world, () => control(entry.world, 'fetchDone', frame.task, answer));
  } else if (frame.event === 'fail') {
    page.fetches.delete(frame.task);
    const description = String(frame.error?.description ?? 'Load failed');
    runInWorld(entry.world, () => control(entry.world, 'fetchFail', frame.task, description));
  }
}

// --- Windows -----------------------------------------------------------------

// The opened window's page (its context made at once), or null when the
// request would be too large to send.
function openWindow(opener, url, features) {
  const token = nextToken++;
  const message = { type: 'openWindow', page: opener.id, token, url: url || 'about:blank', features };
  if (!frameOf(message)) return null;
  const child = new Page(null, { ...opener.config, handlers: opener.handlers });
  child.opener = opener;
  child.origin = originOf(url || 'about:blank', opener);
  child.pendingUrl = url || 'about:blank';
  makeWorld(child, 'page');
  openedWindows.set(token, child);
  send(message);
  return child;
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
  return trySend({ type: 'decidePolicy', page: page.id, request, url: resolved, navigationType, main: true });
}

function disposeWorlds(page) {
  for (const world of page.worlds.values()) world.queue.length = 0;
  page.worlds.clear();
  for (const timer of page.timers.keys()) send({ type: 'clearTimer', page: page.id, timer });
  page.timers.clear();
  page.replies.clear();
  page.fetches.clear();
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
    // already holds it. It gets the web view's user scripts as a loaded
    // document does, so the functions they define are there for the opener.
    if (page.url === 'about:blank' && page.worlds.size > 0) {
      send({ type: 'navigation', page: page.id, navigation, event: 'committed', url });
      runUserScripts(page, 0);
      runUserScripts(page, 1);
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
  page.url = url;
  page.origin = originOf(url, page.opener);
  page.startedAt = hostNow;
  const world = makeWorld(page, 'page');
  send({ type: 'navigation', page: page.id, navigation, event: 'committed', url });
  runUserScripts(page, 0);
  for (const source of sources) runPageScript(page, world, folder, source);
  runInWorld(world, () => control(world, 'readyState', 'interactive'));
  runUserScripts(page, 1);
  runInWorld(world, () => control(world, 'loaded'));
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
      const note = noteOf(error);
      scriptError(page, { kind: 'userScript', index, message: note.text, line: lineOf(note, filename) });
      return;
    }
    runInWorld(world, () => {
      try {
        compiled.runInContext(world.context, { timeout: kRunLimitMs });
      } catch (error) {
        const note = noteOf(error);
        if (note.timeout) throw error;
        scriptError(page, { kind: 'userScript', index, message: note.text, line: lineOf(note, filename) });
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
    const note = noteOf(error);
    scriptError(page, { kind: 'page', file: source, message: note.text, line: lineOf(note, filename) });
    return;
  }
  runInWorld(world, () => {
    try {
      compiled.runInContext(world.context, { timeout: kRunLimitMs });
    } catch (error) {
      const note = noteOf(error);
      if (note.timeout) throw error;
      scriptError(page, { kind: 'page', file: source, message: note.text, line: lineOf(note, filename) });
    }
  });
}

// --- Host calls ------------------------------------------------------------------

function resultFrame(page, call, outcome) {
  sendOutcome('result', page, call, outcome);
}

function exceptionOutcome(note, filename) {
  return { error: { code: 4, message: boundedText(note.text), line: lineOf(note, filename) } };
}

function evaluate(page, frame, testing) {
  const world = worldFor(page, frame.world ?? 'page');
  const filename = testing ? 'evaluate-for-testing' : 'evaluate';
  let compiled;
  try {
    compiled = new vm.Script(frame.source, { filename });
  } catch (error) {
    resultFrame(page, frame.call, exceptionOutcome(noteOf(error), filename));
    return;
  }
  let outcome = null;
  const run = runInWorld(world, () => {
    let value;
    try {
      value = compiled.runInContext(world.context, { timeout: kRunLimitMs });
    } catch (error) {
      const note = noteOf(error);
      if (note.timeout) throw error;
      outcome = exceptionOutcome(note, filename);
      return;
    }
    outcome = valueOutcome(control(world, 'result', value));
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
    resultFrame(page, frame.call, exceptionOutcome(noteOf(error), filename));
    return;
  }
  let done = false;
  const finish = (outcome) => {
    if (done) return;
    done = true;
    world.calls.delete(frame.call);
    resultFrame(page, frame.call, outcome);
  };
  world.calls.set(frame.call, { finish, filename });
  const run = runInWorld(world, () => {
    let fn;
    try {
      fn = compiled.runInContext(world.context, { timeout: kRunLimitMs });
    } catch (error) {
      const note = noteOf(error);
      if (note.timeout) throw error;
      finish(exceptionOutcome(note, filename));
      return;
    }
    control(world, 'call', fn, frame.call, JSON.stringify(frame.values ?? []));
  });
  if (run.timedOut || run.error) finish(exceptionOutcome(run.error, filename));
}

// --- Controls --------------------------------------------------------------------

function pageControl(page, frame) {
  const done = (outcome) => {
    if (outcome.error !== undefined && typeof outcome.error === 'string') outcome.error = boundedText(outcome.error);
    sendOutcome('controlResult', page, frame.call, outcome);
  };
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
      page.controls.set(frame.call, done);
      const bodyText = JSON.stringify(toTagged(body));
      const frameText = JSON.stringify(frame.frame ?? { main: true });
      runInWorld(world, () => control(world, 'controlPost', frame.call, String(handler.name), bodyText, frameText));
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
      page.controls.set(frame.call, done);
      runInWorld(world, () => control(world, 'controlFetch', frame.call, String(frame.url)));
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
      const failed = frame.error !== undefined && frame.error !== null;
      const value = failed || frame.value === undefined ? undefined : JSON.stringify(frame.value);
      const error = failed ? String(frame.error) : undefined;
      runInWorld(entry.world, () => control(entry.world, 'reply', frame.replyId, value, error));
      break;
    }
    case 'timerFired':
      fireTimer(page, frame.timer);
      break;
    case 'schemeEvent':
      schemeEvent(page, frame);
      break;
    case 'keydown': {
      const world = page.worlds.get('page');
      const init = {
        key: String(frame.key ?? ''),
        code: String(frame.code ?? ''),
        keyCode: Number(frame.keyCode ?? 0),
        altKey: Boolean(frame.altKey),
        ctrlKey: Boolean(frame.ctrlKey),
        metaKey: Boolean(frame.metaKey),
        shiftKey: Boolean(frame.shiftKey),
        repeat: Boolean(frame.repeat),
      };
      if (world) runInWorld(world, () => control(world, 'keydown', JSON.stringify(init)));
      break;
    }
    case 'visibility': {
      page.visible = Boolean(frame.visible);
      const world = page.worlds.get('page');
      const state = page.visible ? 'visible' : 'hidden';
      if (world) runInWorld(world, () => control(world, 'visibility', state));
      break;
    }
    case 'panelResult': {
      const done = page.panels.get(frame.request);
      page.panels.delete(frame.request);
      if (done) done({ value: frame.value ?? null });
      break;
    }
    case 'control':
      pageControl(page, frame);
      break;
    case 'hang':
      page.hung = true;
      break;
    case 'terminate':
      disposeWorlds(page);
      page.hung = false;
      page.url = 'about:blank';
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
// A page's promise rejected with nobody to catch it ends nothing but that
// promise, as in a browser; the host is every web view's of the process.
process.on('unhandledRejection', () => {});
socket.on('end', () => process.exit(0));
socket.on('error', () => process.exit(0));
