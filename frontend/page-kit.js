// The stand-in pages' common part. Not a front end: no interface, only the
// page side of the native interface, so the system has real pages to talk
// to on the simulated desktop.
//
// - window.ipcRequest(method, data) answers the native side's requests
//   from an answer table: JSON text, a thrown error, a delay on the page's
//   clock, or never. A method without an answer gets "null".
// - window.ipcNotification(method, data) records what it got.
// - The readiness report "tolvane.webViewStateChanged": initialized once
//   the page's scripts ran, then ready after a delay (both on the page's
//   clock), unless the readiness says never.
// - log(level, text) goes to the "logger" handler.
// - window.__pageKit offers the above to the page controls of tests.
(function () {
  'use strict';
  const presets = globalThis.__pageKitPresets || {};
  const answers = new Map(Object.entries(presets.answers || {}));
  const notifications = [];
  const requests = [];
  let readiness = Object.assign({ initializedAfter: 0, readyAfter: 100, never: false }, presets.readiness || {});
  let state = 'starting';

  function handler(name) {
    const handlers = window.webkit && window.webkit.messageHandlers;
    return handlers ? handlers[name] : undefined;
  }

  function log(level, message) {
    const logger = handler('logger');
    if (logger) logger.postMessage({ level: String(level), message: String(message) });
  }

  // A request to the native side ("host") or the backend through it.
  function request(method, data, destination) {
    const ipc = handler('ipcRequest');
    if (!ipc) return Promise.reject(new Error('ipcRequest is not available'));
    const envelope = { method: String(method), destination: destination || 'host' };
    if (data !== undefined) envelope.data = JSON.stringify(data);
    requests.push({ method: envelope.method, destination: envelope.destination });
    return ipc.postMessage(envelope);
  }

  function answer(method) {
    const entry = answers.get(method);
    if (entry === undefined) return Promise.resolve('null');
    if (entry.never) return new Promise(() => {});
    const settle = () => {
      if (entry.throw !== undefined) throw new Error(String(entry.throw));
      return entry.json === undefined ? 'null' : String(entry.json);
    };
    if (!entry.delayMs) return Promise.resolve().then(settle);
    return new Promise((resolve) => setTimeout(resolve, Number(entry.delayMs))).then(settle);
  }

  window.ipcRequest = function ipcRequest(method, data) {
    requests.push({ method: String(method), destination: 'page', data: data === undefined ? null : data });
    return answer(String(method));
  };

  window.ipcNotification = function ipcNotification(method, data) {
    notifications.push({ method: String(method), data: data === undefined ? null : data });
  };

  function report(next) {
    state = next;
    return request('tolvane.webViewStateChanged', { state: next }).catch((error) => {
      log('warning', `Readiness report failed: ${error && error.message}`);
    });
  }

  function startReadiness() {
    if (readiness.never) return;
    setTimeout(() => {
      if (readiness.never) return;
      report('initialized');
      setTimeout(() => {
        if (!readiness.never) report('ready');
      }, Number(readiness.readyAfter) || 0);
    }, Number(readiness.initializedAfter) || 0);
  }

  window.__pageKit = {
    get state() {
      return state;
    },
    get notifications() {
      return notifications.slice();
    },
    get requests() {
      return requests.slice();
    },
    setAnswer(method, entry) {
      answers.set(String(method), entry || {});
    },
    setAnswers(table) {
      for (const [method, entry] of Object.entries(table || {})) answers.set(method, entry || {});
    },
    setReadiness(next) {
      readiness = Object.assign({}, readiness, next || {});
    },
    // For the pages' own files.
    defaultAnswers(table) {
      for (const [method, entry] of Object.entries(table || {})) {
        if (!answers.has(method)) answers.set(method, entry);
      }
    },
    request,
    log,
  };

  window.addEventListener('load', startReadiness);
})();
