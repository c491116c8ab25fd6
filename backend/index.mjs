// Stand-in backend: speaks the core library's channel and offers a few
// methods that exercise it, and canned replies for the requests the
// application sends at start. No packages needed.
//
// Channel: the socket inherited at the file descriptor named by
// "--channel-fd=N" (3 when absent). Each frame is a 4-byte big-endian length
// followed by that many bytes of UTF-8 JSON.
//
// The first frame from the library is {"type":"init", "secrets": {...}, ...};
// the secrets live only in this process's memory and are never printed,
// journaled or sent back.
//
// Environment (all optional):
//   TOLVANE_BACKEND_SCENARIO  test behaviour: "exit-on-start", "hang-on-start",
//                             "ignore-shutdown", "fail-on-start",
//                             "crash-after:N" (the Nth request ends the
//                             process before it is answered), "invalid-record"
//                             (canned replies that do not decode)
//   TOLVANE_BACKEND_JOURNAL   a file to which every received request is
//                             appended as one JSON line {"method","data"}
//   TOLVANE_BACKEND_REQUESTS  a FIFO (the simulated desktop's `run` makes
//                             it) from which lines {"method","data"} are
//                             read and sent to the host as requests; each
//                             outcome is logged by its shape only
//
// The method "environment" reports the variables the process started with
// (keys by their digest only), so that the host can check what it passed.
import net from 'node:net';
import crypto from 'node:crypto';
import fs from 'node:fs';

const fdArg = process.argv.find((arg) => arg.startsWith('--channel-fd='));
const channelFd = fdArg ? Number(fdArg.slice('--channel-fd='.length)) : 3;
const scenario = process.env.TOLVANE_BACKEND_SCENARIO || '';
const journalPath = process.env.TOLVANE_BACKEND_JOURNAL || '';
const requestsPath = process.env.TOLVANE_BACKEND_REQUESTS || '';

const crashAfter = scenario.startsWith('crash-after:') ? Number(scenario.slice('crash-after:'.length)) : 0;
// With a journal the crash happens once across restarts: the marker beside
// the journal says it already did, so the restarted backend serves.
const crashMarkerPath = journalPath ? `${journalPath}.crashed` : '';

const socket = new net.Socket({ fd: channelFd, readable: true, writable: true });
let pending = Buffer.alloc(0);
let secrets = null;
let nextHostRequest = 1;
let requestsReceived = 0;
const hostRequests = new Map();

function send(message) {
  const body = Buffer.from(JSON.stringify(message), 'utf8');
  const head = Buffer.alloc(4);
  head.writeUInt32BE(body.length, 0);
  socket.write(Buffer.concat([head, body]));
}

function log(level, message) {
  send({ type: 'log', level, message });
}

// What a clipboard entry may show of itself: per representation its MIME
// type and content length, never the content.
function clipboardForms(data) {
  const entry = (data && data.entry) || {};
  const items = Array.isArray(entry.items) ? entry.items : [];
  const forms = [];
  for (const item of items) {
    for (const form of (item && Array.isArray(item.representations) ? item.representations : [])) {
      forms.push({ mimeType: String(form.mimeType), length: Buffer.byteLength(String(form.content ?? ''), 'utf8') });
    }
  }
  return { items: items.length, forms, observationId: entry.observationId ?? null };
}

// Appends one request to the journal: owner-only, appended, never rewritten.
// A clipboard entry is journaled by its shape only.
function journal(message) {
  if (!journalPath) return;
  const data = message.method === 'clipboard.add' ? clipboardForms(message.data) : message.data ?? null;
  const line = `${JSON.stringify({ method: message.method, data })}\n`;
  fs.appendFileSync(journalPath, line, { mode: 0o600, flag: 'a' });
}

// Sends a request to the host and resolves with its reply data, or rejects
// with its error message.
function requestHost(method, destination, data) {
  const id = `backend-${process.pid}-${nextHostRequest++}`;
  return new Promise((resolve, reject) => {
    hostRequests.set(id, { resolve, reject });
    send({ type: 'request', id, method, destination, data });
  });
}

const hotkey = (modifier, code) => ({
  locality: 'Global',
  kind: {
    type: 'SingleStep',
    shortcut: { modifiers: [{ modifier }], key: { type: 'LayoutIndependent', code } },
  },
});

// The replies of the requests the application sends at start. Every key of
// the general settings is present, optional ones included.
const cannedReplies = {
  'settings.getGeneralSettings': () => ({
    openAtLogin: false,
    showInMenuBar: true,
    appearance: 'system',
    themeDarkId: 'tolvane-dark',
    themeLightId: 'tolvane-light',
    windowMode: 'expanded',
    windowPresentationMode: 'active-screen',
    windowActivationBehavior: 'move-to-active-space',
    uiZoom: 1,
    globalHotkey: hotkey('Alt', 49),
    popToRootTimeout: 90,
    escapeKeyBehavior: 'pop-back-or-close',
    pageNavigationKeys: 'square-brackets',
    enforcedInputSourceId: null,
    tidyMenuBar: false,
    hyperKeyCode: 'caps_lock',
    hyperKeyIncludeShift: false,
    hyperKeyCapsLockAction: 'trigger_escape',
    useSpotlightGesture: false,
  }),
  'hotkey.getAll': () => ({
    hotkeys: [
      { id: 'e:t:clipboard-history', hotkey: hotkey('Meta', 9) },
      { id: 'e:t:notes', hotkey: hotkey('Ctrl', 45) },
    ],
  }),
  'settings.getInternalExtensionSettings': (data) => {
    const extensionId = data && data.extensionId;
    if (extensionId === 'e:t:applications') {
      // One auto quit rule, for a bundle the default world does not run.
      const autoQuitRules = [{ bundleId: 'com.example.Idle', intervalMinutes: 1 }];
      return { enabled: true, meta: { hotkeyBehavior: 'toggle', userSearchScopes: [], autoQuitRules } };
    }
    if (extensionId === 'e:t:snippets') {
      return { enabled: true, meta: { autoExpansionEnabled: true, responseTime: 'Default' } };
    }
    return { enabled: true, meta: null };
  },
  'auth.getUser': () => ({ id: 'user-1', email: 'someone@example.com' }),
  'releases.checkForUpdates': () => ({ status: 'up_to_date', version: null }),
  // A notes window's boot data: free-form, so a small record of the note
  // shown (none: the current note).
  'notes.getCurrentWindowData': () => ({ noteId: 'note-1', title: 'Welcome' }),
  'notes.getWindowData': (data) => ({ noteId: data && data.noteId ? String(data.noteId) : null }),
  // The two themes the general settings name; any other id is unknown.
  'themes.getById': (data) => {
    const themes = {
      'tolvane-dark': { appearance: 'dark', background: '#1c1c28', backgroundSecondary: '#2a2a3c' },
      'tolvane-light': { appearance: 'light', background: '#f4f4f8', backgroundSecondary: '#e4e4ee' },
    };
    const id = data && typeof data.id === 'string' ? data.id : '';
    log('info', `themes.getById: ${JSON.stringify(id)}`);
    if (!Object.hasOwn(themes, id)) throw new Error(`No theme has the id ${JSON.stringify(id)}`);
    return themes[id];
  },
};

// Replies of the same methods that no record accepts.
const invalidReplies = {
  'settings.getGeneralSettings': () => ({ openAtLogin: 'yes' }),
  'hotkey.getAll': () => ({ hotkeys: 7 }),
  'settings.getInternalExtensionSettings': () => ({ meta: {} }),
  'auth.getUser': () => ({ id: 1 }),
  'releases.checkForUpdates': () => ({ status: 'sideways' }),
};

const methods = {
  echo: async (data) => data,
  slow: (data) => new Promise((resolve) => {
    const ms = (data && data.ms) || 1000;
    setTimeout(() => resolve({ slept: ms }), ms);
  }),
  fail: async (data) => {
    throw new Error((data && data.message) || 'Backend failure');
  },
  crash: async (data) => {
    process.exit((data && data.code) || 3);
  },
  callHost: async (data) => {
    try {
      return { reply: await requestHost(data.method, data.destination || 'host', data.data ?? null) };
    } catch (error) {
      // A MethodNotImplemented error also names the destination asked for.
      return { error: error.message, kind: error.kind ?? null, destination: error.destination };
    }
  },
  notify: async (data) => {
    send({ type: 'notification', method: data.method, data: data.data ?? null, destinations: data.destinations || [] });
    return {};
  },
  log: async (data) => {
    for (const line of data.lines || []) log(line.level, line.message);
    for (const line of data.performance || []) {
      const message = { type: 'performance', line: line.line };
      if (line.timestamp !== undefined) message.timestamp = line.timestamp;
      send(message);
    }
    return {};
  },
  // The environment this process started with, for the host's end-to-end
  // check. Keys (the analytics key, the crash-report address) are reported
  // by their SHA-256 digest, never as they are.
  environment: async () => {
    const keys = new Set(['POSTHOG_API_KEY', 'SENTRY_DSN']);
    const variables = {};
    for (const [name, value] of Object.entries(process.env)) {
      variables[name] = keys.has(name) ? `sha256:${crypto.createHash('sha256').update(value).digest('hex')}` : value;
    }
    return variables;
  },
  // Proves that the secrets arrived without revealing them.
  config: async () => ({
    databaseKeySha256: crypto.createHash('sha256').update(secrets ? secrets.databaseKey : '').digest('hex'),
    signatureSecretLength: secrets ? secrets.signatureSecret.length : 0,
    pid: process.pid,
  }),
};

for (const [name, reply] of Object.entries(scenario === 'invalid-record' ? invalidReplies : cannedReplies)) {
  methods[name] = async (data) => reply(data);
}

// The application index: every update is accepted. A file
// "<journal>.fail-<method>" beside the journal makes the next such request
// fail once, so tests can script a failed update.
for (const method of ['indexer.prepopulate', 'indexer.update']) {
  methods[method] = async () => {
    const marker = journalPath ? `${journalPath}.fail-${method}` : '';
    if (marker && fs.existsSync(marker)) {
      fs.unlinkSync(marker);
      throw new Error(`${method} failed`);
    }
    return null;
  };
}

// The application's window reports: each accepted without a reply and
// logged by the window's id and the state told.
methods['system.updateWindowFocus'] = async (data) => {
  log('info', `system.updateWindowFocus: ${named(data && data.windowId)} focused ${Boolean(data && data.focused)}`);
  return null;
};
methods['system.updateWindowVisibility'] = async (data) => {
  log('info', `system.updateWindowVisibility: ${named(data && data.windowId)} visible ${Boolean(data && data.visible)}`);
  return null;
};
methods['system.updateWindowClosed'] = async (data) => {
  log('info', `system.updateWindowClosed: ${named(data && data.windowId)}`);
  return null;
};

// Clipboard history: each entry is logged by its item count, MIME types
// and content lengths.
methods['clipboard.add'] = async (data) => {
  const { items, forms, observationId } = clipboardForms(data);
  const shown = forms.map((form) => `${form.mimeType} ${form.length} bytes`).join(', ');
  log('info', `clipboard.add: ${items} item${items === 1 ? '' : 's'} (${shown}) ${observationId}`);
  return null;
};

// The permissions monitor's snapshots: each accepted without a reply and
// logged by its count of statuses and of granted ones (never the kinds).
methods['permissions.notifyPermissionsSnapshot'] = async (data) => {
  const statuses = data && Array.isArray(data.statuses) ? data.statuses : [];
  const granted = statuses.filter((entry) => entry && entry.status === 'granted').length;
  log('info', `permissions.notifyPermissionsSnapshot: ${statuses.length} statuses, ${granted} granted`);
  return null;
};
// Snippets: one keyword snippet; each use reported is logged by its id.
methods['snippets.getAllKeywordSnippets'] = async () => [{ id: 'snippet-1', keyword: 'sig' }];
for (const method of ['snippets.updateAccessedAt', 'snippets.updateCopyCount']) {
  methods[method] = async (data) => {
    log('info', `${method}: ${named(data && data.id)}`);
    return null;
  };
}

// Focus sessions: the four activity reports are logged; the session
// requests are answered without data and, once answered, the matching
// native method is called back, so the session changes as the user asked.
// The edit form, a restart and the detach from the menu bar (which the
// native side carries out itself) are only logged.
for (const method of ['focus.trackBlockedAppEvent', 'focus.trackSnoozedAppEvent', 'focus.trackBlockedWebsiteEvent',
  'focus.trackSnoozedWebsiteEvent', 'focus.openEditSessionForm', 'focus.restartSession',
  'focus.moveSessionToMenuBar']) {
  methods[method] = async (data) => {
    log('info', `${method}: ${JSON.stringify(data ?? null)}`);
    return null;
  };
}
for (const [method, callback] of [['focus.pauseSession', 'tolvaneFocus.pauseSession'],
  ['focus.resumeSession', 'tolvaneFocus.resumeSession'], ['focus.completeSession', 'tolvaneFocus.completeSession'],
  ['focus.cancelSession', 'tolvaneFocus.cancelSession']]) {
  methods[method] = async (data) => {
    log('info', `${method}: ${JSON.stringify(data ?? null)}`);
    const forwarded = data && typeof data === 'object' && Number.isSafeInteger(data.durationMs)
      ? { durationMs: data.durationMs } : {};
    setImmediate(() => {
      requestHost(callback, 'host', forwarded).catch((error) => log('warning', `${callback} failed: ${error.message}`));
    });
    return null;
  };
}

// Menu bar extras: the five reports of the native side are logged with
// their data (an action callback answers without data), and the tidy menu
// bar's switch-off by the user.
for (const method of ['menuBar.menuWillOpen', 'menuBar.menuDidClose', 'menuBar.itemRemoved',
  'menuBar.actionCallback', 'menuBar.showExceptionInMainWindow', 'settings.setTidyMenuBar']) {
  methods[method] = async (data) => {
    log('info', `${method}: ${JSON.stringify(data ?? null)}`);
    return method === 'menuBar.actionCallback' ? {} : null;
  };
}

// The system's changes the application observes: each is logged with its
// data ("system.sessionStatusUpdate: {"status":"willSleep"}").
for (const method of ['system.sessionStatusUpdate', 'system.networkConfigurationChanged',
  'system.powerSourceChanged', 'calendars.notifyEventsChanged', 'contacts.notifyContactsChanged']) {
  methods[method] = async (data) => {
    log('info', `${method}: ${JSON.stringify(data ?? null)}`);
    return null;
  };
}

function shouldCrashNow() {
  if (crashAfter <= 0 || requestsReceived !== crashAfter) return false;
  if (crashMarkerPath && fs.existsSync(crashMarkerPath)) return false;
  if (crashMarkerPath) fs.writeFileSync(crashMarkerPath, '', { mode: 0o600 });
  return true;
}

async function handleRequest(message) {
  requestsReceived += 1;
  journal(message);
  // Mid-request: the request arrived and is never answered.
  if (shouldCrashNow()) process.exit(9);
  const method = methods[message.method];
  if (!method) {
    send({ type: 'response', id: message.id, error: `Unknown method: ${message.method}` });
    return;
  }
  try {
    const data = await method(message.data);
    send({ type: 'response', id: message.id, data: data ?? null, timings: { handler: 0 } });
  } catch (error) {
    send({ type: 'response', id: message.id, error: error.message });
  }
}

// --- Requests typed into the simulated desktop's `run` ----------------------

// The longest request line read (the desktop writes at most 4096 bytes).
const kMaximumRequestLine = 64 * 1024;
const kMethodName = /^[A-Za-z0-9._:-]{1,128}$/;

// The nodes of a tree whose nodes keep their children in `children`,
// counted with a stack of our own, not by recursion. The host's replies are
// shallow already: the core library refuses JSON nested deeper than 32.
function countNodes(root) {
  if (!root || typeof root !== 'object') return 0;
  let count = 0;
  const stack = [root];
  while (stack.length > 0) {
    const node = stack.pop();
    count += 1;
    if (Array.isArray(node.children)) {
      for (const child of node.children) {
        if (child && typeof child === 'object') stack.push(child);
      }
    }
  }
  return count;
}

const plural = (count, word) => `${count} ${word}${count === 1 ? '' : 's'}`;
const named = (text) => (typeof text === 'string' ? JSON.stringify(text) : 'none');

// A window record by its ids and numbers (it carries no title).
function describeWindow(window) {
  const bounds = window.bounds;
  let where = 'full screen';
  if (bounds && typeof bounds === 'object') {
    const position = bounds.position || {};
    const size = bounds.size || {};
    where = `at ${position.x}, ${position.y} size ${size.width} × ${size.height}`;
  }
  const app = window.application || {};
  return `window ${named(window.id)} of ${named(app.tolvaneAppId)} on desktop ${named(window.desktopId)}, ${where}`;
}

// The answers about the application as a whole, by their shape only: no
// log text, no document text, no path; none for the other methods.
function describeApplicationAnswer(method, data) {
  const isObject = data && typeof data === 'object' && !Array.isArray(data);
  switch (method) {
    case 'tolvane.getRecentLogs':
      return Array.isArray(data) ? `a list of ${data.length} log ${data.length === 1 ? 'entry' : 'entries'}` : null;
    case 'tolvane.pdfExtraction':
      return isObject && typeof data.text === 'string'
        ? `text of ${plural([...data.text].length, 'character')}, ${plural(data.pageCount, 'page')}`
        : null;
    case 'releases.getUpdaterBackgroundItemStatus':
      return isObject
        ? `agent ${named(data.agentStatus)}, daemon ${named(data.daemonStatus)}, replaceable ${data.bundleReplaceable === true}`
        : null;
    case 'permissions.requestPermission':
      // Whether the permission is granted now: a truth value, nothing more.
      return typeof data === 'boolean' ? String(data) : null;
    case 'tolvane.captureDictationContext': {
      if (!isObject) return null;
      const lists = ['personalNames', 'placeNames', 'organizationNames', 'urls', 'emails', 'phoneNumbers', 'dates', 'otherTerms'];
      const terms = lists.reduce((sum, key) => sum + (Array.isArray(data[key]) ? data[key].length : 0), 0);
      return `a dictation context of ${plural(terms, 'term')}`;
    }
    // The UI tests' window list: a count, no titles.
    case 'uiTesting.listWindows':
      return isObject && Array.isArray(data.windows) ? `a list of ${plural(data.windows.length, 'window')}` : null;
    // The UI tests' screenshot: the PNG's size, not its bytes.
    case 'uiTesting.screenshot':
      return isObject && typeof data.data === 'string'
        ? `a PNG of ${plural(Buffer.from(data.data, 'base64').length, 'byte')}`
        : null;
    default:
      return null;
  }
}

// The sharing services and the earlier edition's reads, by their shape
// only: service ids with the system application behind them and whether an
// icon file is named (never its path), whether a value came (never the
// value, a seed or keychain data), a snapshot's size; none for the others.
function describeSharingAndReadAnswer(method, data) {
  const isObject = data && typeof data === 'object' && !Array.isArray(data);
  switch (method) {
    case 'sharingService.getMenuItems': {
      if (!isObject || !Array.isArray(data.items)) return null;
      const items = data.items.map((item) => {
        const app = item && typeof item.tolvaneAppId === 'string' ? ` (${named(item.tolvaneAppId)})` : '';
        const image = item && typeof item.imagePath === 'string' ? ', imagePath' : '';
        return `${named(item && item.id)}${app}${image}`;
      });
      return `${plural(items.length, 'item')}${items.length > 0 ? `: ${items.join('; ')}` : ''}`;
    }
    case 'system.readClassicKeychainValue':
    case 'system.readSharedKeychainValue':
      return isObject ? (typeof data.value === 'string' ? 'a value' : 'no value') : null;
    case 'system.readClassicUserDefaults':
      return isObject
        ? typeof data.json === 'string' ? `json of ${plural(Buffer.byteLength(data.json), 'byte')}` : 'no json'
        : null;
    case 'system.getDeviceTagFallbackSeed':
      return typeof data === 'string' ? 'a seed' : null;
    default:
      return null;
  }
}

// The answers about the machine, by their shape only: counts, kinds and
// "dark"/"light"; never a name of the machine, a serial number, a UUID, a
// place's coordinates or a figure. None for the other methods.
function describeSystemAnswer(method, data) {
  const isObject = data && typeof data === 'object' && !Array.isArray(data);
  const count = (list) => (Array.isArray(list) ? list.length : 0);
  switch (method) {
    case 'system.getDisplays': {
      if (!isObject) return null;
      const displays = Array.isArray(data.displays) ? data.displays : [];
      const current = displays.find((display) => display && display.isCurrent === true);
      return `${plural(displays.length, 'display')}, current ${named(current && current.name)}`;
    }
    case 'system.getSystemAppearance':
      return data === 'dark' || data === 'light' ? named(data) : null;
    case 'system.getComputerSystemInfo':
      return isObject ? 'a machine identity' : 'no machine identity';
    case 'system.getAvailableInputSources': {
      if (!isObject) return null;
      const sources = Array.isArray(data.inputSources) ? data.inputSources : [];
      const latin = sources.filter((source) => source && source.isExclusivelyLatin === true).length;
      return `${plural(sources.length, 'input source')}, ${latin} Latin-only`;
    }
    case 'system.getProcessMemoryUsage': {
      if (!isObject) return 'no memory figures';
      const detail = data.detail || {};
      const processes = count(data.processes);
      const regions = plural(count(detail.vmRegions), 'region kind');
      return `${processes} ${processes === 1 ? 'process' : 'processes'}, ${regions}, ${plural(count(detail.mallocZones), 'zone')}`;
    }
    case 'system.getManagedSignInPolicy':
      return isObject && typeof data.requiredDomain === 'string' ? 'a required domain' : 'no required domain';
    case 'weather.getCurrentWeather': {
      if (!isObject) return null;
      const scalars = ['temperature', 'condition', 'humidity', 'windSpeed', 'location', 'feelsLike', 'latitude', 'longitude'];
      const parts = [plural(scalars.filter((key) => key in data).length, 'field')];
      if ('hourlyTimes' in data) parts.push(plural(count(data.hourlyTimes), 'hour'));
      if ('dailyDates' in data) parts.push(plural(count(data.dailyDates), 'day'));
      if ('sunrise' in data) parts.push('sunrise');
      if ('sunset' in data) parts.push('sunset');
      return parts.join(', ');
    }
    default:
      return null;
  }
}

// What an answer is, never what it holds: names, paths and counts, no
// titles, values or previews (the workspace's previews never reach a log).
// The media requests' answers: the volume set and the mute state are no
// one's private data; the input devices by their count only.
function describeMediaAnswer(method, data) {
  switch (method) {
    case 'media.turnVolumeUp':
    case 'media.turnVolumeDown':
      return data && typeof data.volume === 'number' ? `volume ${data.volume}` : null;
    case 'media.toggleMute':
      return typeof data === 'boolean' ? (data ? 'muted' : 'unmuted') : null;
    case 'media.getInputDevices':
      return data && Array.isArray(data.inputDevices)
        ? `${plural(data.inputDevices.length, 'input device')}, system default ${data.useSystemDefaultInput === true}`
        : null;
    default:
      return null;
  }
}

// The dictation answers by their lengths and flags: the transcript is the
// user's words and never reaches the log.
function describeDictationAnswer(method, data) {
  if (!data || typeof data !== 'object') return null;
  const length = (text) => (typeof text === 'string' ? [...text].length : 0);
  switch (method) {
    case 'tolvane.stopDictation':
      return `transcription of ${plural(length(data.transcription), 'character')}, isEmpty ${data.isEmpty === true}` +
        (typeof data.error === 'string' ? `, error ${data.error}` : '');
    case 'tolvane.getDictationAudioLevels':
      return Array.isArray(data.levels)
        ? `${plural(data.levels.length, 'level')}, transcription of ${plural(length(data.transcription), 'character')}`
        : null;
    default:
      return null;
  }
}

function describeAnswer(method, data) {
  const dictation = describeDictationAnswer(method, data);
  if (dictation !== null) return dictation;
  const media = describeMediaAnswer(method, data);
  if (media !== null) return media;
  const sharingOrRead = describeSharingAndReadAnswer(method, data);
  if (sharingOrRead !== null) return sharingOrRead;
  const application = describeApplicationAnswer(method, data);
  if (application !== null) return application;
  const system = describeSystemAnswer(method, data);
  if (system !== null) return system;
  if (data && typeof data === 'object' && !Array.isArray(data)) {
    switch (method) {
      case 'workspace.getWorkspaceContext': {
        const app = data.frontmostApplication || {};
        const windows = Array.isArray(data.windows) ? data.windows.length : 0;
        return `frontmost application ${named(app.name)} (${named(app.tolvaneAppId)}), ${plural(windows, 'window')}`;
      }
      case 'workspace.getFrontmostAppContext':
        return `application ${named(data.app)} (${named(data.tolvaneAppId)}), ${plural(countNodes(data.root), 'node')}`;
      case 'workspace.getFocusedElementContext':
        return `element ${named(data.role)}, ${plural(countNodes(data), 'node')}`;
      case 'windowManagement.getActiveWindow':
        return describeWindow(data);
      case 'applications.getFrontmost':
        return `application ${named(data.name)} (${named(data.tolvaneAppId)})`;
      case 'applications.getAllInstalled': {
        // Bundle paths only: names and dates stay out of the log.
        const apps = Array.isArray(data.applications) ? data.applications : [];
        const paths = apps.map((app) => named(app && app.path)).join(', ');
        return `a list of ${plural(apps.length, 'item')}${apps.length > 0 ? `: ${paths}` : ''}`;
      }
      case 'applications.getAllRunning': {
        // Bundle paths and hidden states only, and the Dock's one setting.
        const apps = Array.isArray(data.applications) ? data.applications : [];
        const paths = apps.map((app) => `${named(app && app.tolvaneAppId)}${app && app.hidden ? ' (hidden)' : ''}`);
        const listed = apps.length > 0 ? `: ${paths.join(', ')}` : '';
        const indicators = data.showIndicators === false ? 'hidden' : 'shown';
        return `a list of ${plural(apps.length, 'item')}${listed}; indicators ${indicators}`;
      }
      case 'applications.getAllFiles': {
        const files = Array.isArray(data.files) ? data.files : [];
        return `a list of ${plural(files.length, 'file')}`;
      }
      case 'fileSystem.getSelectedItems': {
        // The Finder's selection names private files: a count only.
        const items = Array.isArray(data.items) ? data.items : [];
        return `a selection of ${plural(items.length, 'item')}`;
      }
      case 'fileSystem.showOpenFileDialog':
      case 'fileSystem.showSaveFileDialog': {
        // The chosen paths are private: the outcome and how many.
        if (data.type !== 'success') return named(data.type);
        const count = Array.isArray(data.paths) ? data.paths.length : typeof data.path === 'string' ? 1 : 0;
        return `"success" with ${plural(count, 'path')}`;
      }
      case 'workspace.captureFocusedWindow':
      case 'workspace.captureScreen':
      case 'workspace.captureScreenArea':
      case 'workspace.captureWindowById': {
        // The file's size only: its path and pixels stay out of the log.
        let size = null;
        try {
          size = typeof data.filePath === 'string' ? fs.statSync(data.filePath).size : null;
        } catch {
          size = null;
        }
        return size === null ? 'a capture file that cannot be read' : `a capture file of ${plural(size, 'byte')}`;
      }
      case 'appMenuBar.getMenuBar': {
        // Counts only: titles may name private documents.
        const menus = Array.isArray(data.menus) ? data.menus : [];
        const countItems = (items, depth) =>
          !Array.isArray(items) || depth > 256
            ? 0
            : items.reduce((sum, item) => sum + 1 + countItems(item && item.children, depth + 1), 0);
        const items = menus.reduce((sum, menu) => sum + countItems(menu && menu.items, 0), 0);
        return `a menu bar of ${plural(menus.length, 'menu')}, ${plural(items, 'item')}`;
      }
      case 'windowManagement.openAndSetWindowBounds':
        return `${data.succeeded} succeeded, ${data.failed} failed`;
      case 'hotkey.symbolicHotkeyStatus':
        // Whether it is on only: the combination's keys stay out of the log.
        return `${data.isEnabled ? 'enabled' : 'disabled'}, ${data.hotkey ? 'a hotkey' : 'no hotkey'}`;
      case 'hotkey.translateKeyCodes': {
        // A count only: the key texts stay out of the log.
        const translations = Array.isArray(data.translations) ? data.translations : [];
        return `a list of ${plural(translations.length, 'translation')}`;
      }
      case 'applications.getFrontmostWindowContext':
        // A context's path and title may name private documents and pages.
        return data.context && typeof data.context === 'object' ? 'a window context' : 'no window context';
      default:
        return `an object of ${plural(Object.keys(data).length, 'key')}`;
    }
  }
  if (Array.isArray(data) && method === 'windowManagement.getWindowsOnActiveDesktop') {
    return `${plural(data.length, 'window')}: ${data.map((window) => named(window && window.id)).join(', ')}`;
  }
  if (Array.isArray(data) && method === 'clipboard.getImagePaths') {
    // The files' kinds, by their extensions; the paths are private.
    const kinds = data.map((path) => (typeof path === 'string' && /\.([a-z]+)$/.exec(path)?.[1]) || 'unknown');
    return `a list of ${plural(data.length, 'item')}${kinds.length > 0 ? ` (${kinds.join(', ')})` : ''}`;
  }
  if (Array.isArray(data) && method === 'navigation.getAllWindows') {
    // Window ids only: titles may name private documents.
    return `a list of ${plural(data.length, 'item')}: ${data.map((window) => named(window && window.id)).join(', ')}`;
  }
  if (Array.isArray(data) && typeof method === 'string' && method.startsWith('calendars.')) {
    // Counts only: titles, notes, places and addresses are the user's.
    const nouns = { 'calendars.getCalendars': 'calendar', 'calendars.getEvents': 'event', 'calendars.getReminders': 'reminder' };
    return plural(data.length, nouns[method] || 'item');
  }
  // Contacts by count only: names, numbers and addresses are the user's.
  if (Array.isArray(data) && method === 'contacts.getContacts') return plural(data.length, 'contact');
  if (data && typeof data === 'object' && method === 'contacts.getContactsChanges') {
    const count = (list) => (Array.isArray(list) ? list.length : 0);
    return `a change set: reset ${data.reset === true}, ${count(data.upserted)} upserted, ` +
      `${count(data.deletedIds)} deleted, a token of ${typeof data.token === 'string' ? data.token.length : 0} characters`;
  }
  if (data && typeof data === 'object' && method === 'contacts.getContact') return 'a contact';
  if (Array.isArray(data)) return `a list of ${plural(data.length, 'item')}`;
  if (typeof data === 'string' && method === 'clipboard.performOcr') {
    return data === '' ? 'an empty text' : `a text of ${plural(data.split('\n').length, 'line')}`;
  }
  return data === null || data === undefined ? 'null' : `a ${typeof data}`;
}

// What a request carries, for the few whose argument is private: a
// clipboard entry's target and its items' MIME types, a drag's item types,
// never the content.
function describeRequest(method, data) {
  if (method === 'fileSystem.dragStart' && data && typeof data === 'object') {
    // The dragged items by their types only: paths, texts and URLs stay out.
    const items = Array.isArray(data.items) ? data.items : [];
    const types = items.map((item) => (item && typeof item.type === 'string' ? named(item.type) : 'unknown'));
    return `: ${plural(items.length, 'item')}${types.length > 0 ? ` (${types.join(', ')})` : ''}`;
  }
  if (method !== 'clipboard.placeInClipboard' || !data || typeof data !== 'object') return '';
  const entry = data.entry && typeof data.entry === 'object' ? data.entry : {};
  const items = Array.isArray(entry.items) ? entry.items : [];
  const kinds = new Set();
  for (const item of items) {
    for (const form of (item && Array.isArray(item.representations) ? item.representations : [])) {
      kinds.add(String(form && form.mimeType));
    }
  }
  const of = kinds.size > 0 ? ` of ${[...kinds].join(', ')}` : '';
  return `: target ${named(entry.target)}, ${plural(items.length, 'item')}${of}`;
}

// Sends one request line to the host and logs its outcome. A line that is
// not a request is logged and skipped.
async function sendTypedRequest(line) {
  let request;
  try {
    request = JSON.parse(line);
  } catch {
    log('warning', 'Typed host request skipped: the line is not JSON');
    return;
  }
  if (!request || typeof request !== 'object' || Array.isArray(request)) {
    log('warning', 'Typed host request skipped: the line is not a JSON object');
    return;
  }
  const { method } = request;
  if (typeof method !== 'string' || !kMethodName.test(method)) {
    log('warning', 'Typed host request skipped: "method" is not a host method\'s name');
    return;
  }
  log('info', `Typed host request ${method} sent${describeRequest(method, request.data)}`);
  try {
    // No time limit of its own: the host answers every request (its
    // handlers bound their own waits), and a lost host ends this process.
    const data = await requestHost(method, 'host', request.data ?? null);
    log('info', `Typed host request ${method} answered: ${describeAnswer(method, data)}`);
  } catch (error) {
    log('error', `Typed host request ${method} failed: ${error.message}`);
  }
}

// Reads the request FIFO line by line. It is opened for reading and
// writing, so the open never waits for a writer and the desktop's closing
// writes never end it; the stream is unreferenced, so it never keeps this
// process alive nor delays its end.
function readTypedRequests(path) {
  let fd;
  try {
    fd = fs.openSync(path, fs.constants.O_RDWR | fs.constants.O_NONBLOCK | fs.constants.O_NOFOLLOW);
    if (!fs.fstatSync(fd).isFIFO()) {
      fs.closeSync(fd);
      log('error', 'Typed host requests are off: TOLVANE_BACKEND_REQUESTS names no FIFO');
      return;
    }
  } catch (error) {
    log('error', `Typed host requests are off: ${error.code || error.message}`);
    return;
  }
  const stream = new net.Socket({ fd, readable: true, writable: false });
  stream.unref();
  stream.setEncoding('utf8');
  let buffered = '';
  let overLong = false;
  stream.on('data', (chunk) => {
    buffered += chunk;
    let end;
    while ((end = buffered.indexOf('\n')) >= 0) {
      const line = buffered.slice(0, end);
      buffered = buffered.slice(end + 1);
      if (overLong) {
        overLong = false;
      } else if (line.trim() !== '') {
        sendTypedRequest(line);
      }
    }
    if (buffered.length > kMaximumRequestLine) {
      if (!overLong) log('warning', 'Typed host request skipped: the line is longer than 64 KiB');
      overLong = true;
      buffered = '';
    }
  });
  stream.on('error', (error) => log('error', `Typed host requests ended: ${error.code || error.message}`));
}

// An empty database key means the key was lost: the backend must not open,
// create or overwrite a database without it, so it refuses to start.
function refuseStart(reason, code) {
  log('error', reason);
  socket.end(() => process.exit(code));
}

function handle(message) {
  switch (message.type) {
    case 'init':
      secrets = message.secrets;
      if (scenario === 'exit-on-start') process.exit(7);
      if (scenario === 'hang-on-start') return;
      if (scenario === 'fail-on-start') {
        refuseStart('Backend failed to start', 8);
        return;
      }
      if (!secrets || secrets.databaseKey === '') {
        refuseStart('Database key lost: refusing to open the database', 12);
        return;
      }
      // Ready first: whoever sees the log line may rely on the backend serving.
      send({ type: 'ready' });
      // Before the log line: whoever sees it may rely on the typed
      // requests' FIFO being read.
      if (requestsPath) readTypedRequests(requestsPath);
      log('info', `Backend started (pid ${process.pid})`);
      break;
    case 'request':
      handleRequest(message);
      break;
    case 'response': {
      const waiter = hostRequests.get(message.id);
      if (!waiter) break;
      hostRequests.delete(message.id);
      if (message.error !== undefined) {
        const error = new Error(message.error.message);
        error.kind = message.error.kind;
        error.destination = message.error.destination;
        waiter.reject(error);
      } else {
        waiter.resolve(message.data);
      }
      break;
    }
    case 'shutdown':
      if (scenario === 'ignore-shutdown') break;
      socket.end(() => process.exit(0));
      break;
    default:
      log('warning', `Unknown message type: ${message.type}`);
  }
}

socket.on('data', (chunk) => {
  pending = Buffer.concat([pending, chunk]);
  while (pending.length >= 4) {
    const length = pending.readUInt32BE(0);
    if (pending.length < 4 + length) break;
    const body = pending.subarray(4, 4 + length);
    pending = pending.subarray(4 + length);
    let message;
    try {
      message = JSON.parse(body.toString('utf8'));
    } catch {
      log('error', 'Invalid frame from the host');
      continue;
    }
    handle(message);
  }
});

// The library went away: nothing left to serve.
socket.on('close', () => process.exit(0));
socket.on('error', () => process.exit(0));
