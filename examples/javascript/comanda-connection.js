'use strict';
// One connection to a Comanda Server, spoken through jayson's JSON-RPC client.
//
// The server keeps one session per connection: Session.Authenticate opens it
// and everything a session holds (its database connection, providers left
// open in portions) lives until the connection closes. jayson's own TCP
// client opens a new connection for every request, so its calls after
// Session.Authenticate would meet fresh, unauthenticated sessions. This module
// gives jayson's client one socket for all of its calls instead: requests go
// out one JSON text per line, and each answer line goes to the request with
// its id.

const net = require('net');
const readline = require('readline');
const JsonRpcClient = require('jayson/lib/client/browser');

class ComandaConnection {
  constructor(socket) {
    this.socket = socket;
    this.waiting = new Map(); // request id -> jayson's callback
    this.nextId = 1;
    socket.setNoDelay(true);
    readline.createInterface({ input: socket, crlfDelay: Infinity }).on('line', (line) => this.answer(line));
    socket.on('error', (error) => this.failAll(error));
    socket.on('close', () => this.failAll(new Error('the server closed the connection')));
    this.client = new JsonRpcClient((request, callback) => this.send(request, callback), {
      generator: () => this.nextId++,
    });
  }

  // jayson hands over each request as its JSON text.
  send(request, callback) {
    this.waiting.set(JSON.parse(request).id, callback);
    this.socket.write(request + '\n');
  }

  answer(line) {
    let id;
    try {
      id = JSON.parse(line).id;
    } catch (error) {
      this.failAll(new Error(`not a Comanda Server: ${line.slice(0, 80)}`));
      return;
    }
    const callback = this.waiting.get(id);
    this.waiting.delete(id);
    if (callback) callback(null, line);
  }

  failAll(error) {
    for (const callback of this.waiting.values()) callback(error);
    this.waiting.clear();
  }

  // The method's result; a failed call rejects with an Error carrying the
  // server's code and text.
  call(method, params) {
    return new Promise((resolve, reject) => {
      this.client.request(method, params, (failure, error, result) => {
        if (failure) reject(failure);
        else if (error) reject(Object.assign(new Error(error.message), { code: error.code }));
        else resolve(result);
      });
    });
  }

  close() {
    this.socket.end();
  }
}

// Connects and authenticates with the access key.
async function connect({ host = '127.0.0.1', port = 211, key }) {
  const socket = await new Promise((resolve, reject) => {
    const s = net.connect({ host, port }, () => {
      s.off('error', reject);
      resolve(s);
    });
    s.once('error', reject);
  });
  const connection = new ComandaConnection(socket);
  try {
    await connection.call('Session.Authenticate', [key]);
  } catch (error) {
    connection.close();
    throw error;
  }
  return connection;
}

module.exports = { connect };
