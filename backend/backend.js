// Stand-in backend: speaks the core library's channel and offers a few
// methods that exercise it. No packages needed.
//
// Channel: the socket inherited at the file descriptor named by
// "--channel-fd=N" (3 when absent). Each frame is a 4-byte big-endian length
// followed by that many bytes of UTF-8 JSON.
//
// The first frame from the library is {"type":"init", "secrets": {...}, ...};
// the secrets live only in this process's memory and are never printed.
'use strict';

const net = require('node:net');
const crypto = require('node:crypto');

const fdArg = process.argv.find((arg) => arg.startsWith('--channel-fd='));
const channelFd = fdArg ? Number(fdArg.slice('--channel-fd='.length)) : 3;
const scenario = process.env.TOLVANE_BACKEND_SCENARIO || '';

const socket = new net.Socket({ fd: channelFd, readable: true, writable: true });
let pending = Buffer.alloc(0);
let secrets = null;
let nextHostRequest = 1;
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

// Sends a request to the host and resolves with its reply data, or rejects
// with its error message.
function requestHost(method, destination, data) {
  const id = `backend-${process.pid}-${nextHostRequest++}`;
  return new Promise((resolve, reject) => {
    hostRequests.set(id, { resolve, reject });
    send({ type: 'request', id, method, destination, data });
  });
}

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
  // Proves that the secrets arrived without revealing them.
  config: async () => ({
    databaseKeySha256: crypto.createHash('sha256').update(secrets ? secrets.databaseKey : '').digest('hex'),
    signatureSecretLength: secrets ? secrets.signatureSecret.length : 0,
    pid: process.pid,
  }),
};

async function handleRequest(message) {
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

function handle(message) {
  switch (message.type) {
    case 'init':
      secrets = message.secrets;
      if (scenario === 'exit-on-start') process.exit(7);
      if (scenario === 'hang-on-start') return;
      // Ready first: whoever sees the log line may rely on the backend serving.
      send({ type: 'ready' });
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
