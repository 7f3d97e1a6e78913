// Listeners that count what reaches them: an HTTP server (with WebSocket
// upgrades), a bare TCP server and UDP sockets. Runs as a child process so
// that it can live in the program's network namespace:
//
//   const net = await startListeners({ netns: "name" });  // or {} for this one
//   net.ports                 // { http, tcp: { turn, ice }, udp: { quic, stun, host } }
//   await net.report()        // { requests: [urls], bytes: { http, turn, ice, quic, stun, host },
//                             //   names: [host names asked of the DNS listener] }
//   await net.stop()
//
// It binds to every address of its namespace when it has one of its own
// (the loopback and the namespace's own interface), else to 127.0.0.1 only.
// In a namespace of its own it also answers nothing on DNS's port 53 and
// notes the names asked, for a resolver file that names it.
import { fork } from "node:child_process";
import { createServer as createHttpServer } from "node:http";
import { createServer as createTcpServer } from "node:net";
import { createSocket } from "node:dgram";
import { fileURLToPath } from "node:url";

const self = fileURLToPath(import.meta.url);

export function startListeners({ netns } = {}) {
  const child = netns
    ? fork(self, ["--listen", "0.0.0.0"], { execPath: "ip", execArgv: ["netns", "exec", netns, process.execPath] })
    : fork(self, ["--listen", "127.0.0.1"]);
  let nextId = 1;
  const waiting = new Map();
  return new Promise((resolve, reject) => {
    child.once("error", reject);
    child.once("exit", (code) => reject(new Error(`listeners exited with ${code}`)));
    child.on("message", (m) => {
      if (m.ports) {
        resolve({
          ports: m.ports,
          report: () => new Promise((done) => {
            const id = nextId++;
            waiting.set(id, done);
            child.send({ report: id });
          }),
          stop: () => new Promise((done) => {
            if (child.exitCode !== null) return done();
            child.removeAllListeners("exit");
            child.once("exit", () => done());
            child.kill();
          }),
        });
      } else if (m.id && waiting.has(m.id)) {
        waiting.get(m.id)(m.report);
        waiting.delete(m.id);
      }
    });
  });
}

async function serve(host) {
  const requests = [];
  const bytes = { http: 0, turn: 0, ice: 0, quic: 0, stun: 0, host: 0 };
  const counted = (name) => (socket) => socket.on("data", (d) => { bytes[name] += d.length; });

  const http = createHttpServer((req, res) => {
    requests.push(req.url);
    res.writeHead(200, { "Access-Control-Allow-Origin": "*", "Content-Type": "text/plain" });
    res.end("loopback answer");
  });
  http.on("connection", counted("http"));
  http.on("upgrade", (req, socket) => { requests.push(req.url); socket.destroy(); });
  const listen = (server) => new Promise((r) => server.listen(0, host, () => r(server.address().port)));
  const ports = { http: await listen(http), tcp: {}, udp: {} };
  for (const name of ["turn", "ice"]) ports.tcp[name] = await listen(createTcpServer(counted(name)));
  for (const name of ["quic", "stun", "host"]) {
    const socket = createSocket("udp4");
    socket.on("message", (d) => { bytes[name] += d.length; });
    ports.udp[name] = await new Promise((r) => socket.bind(0, host, () => r(socket.address().port)));
  }
  const names = [];
  if (host === "0.0.0.0") {
    const dns = createSocket("udp4");
    dns.on("message", (d) => names.push(queryName(d)));
    await new Promise((r) => dns.bind(53, host, r));
  }
  process.on("message", (m) => {
    if (m.report) process.send({ id: m.report, report: { requests: [...requests], bytes: { ...bytes }, names: [...names] } });
  });
  process.on("disconnect", () => process.exit(0));
  process.send({ ports });
}

// The name a DNS query asks for (labels after the 12-byte header).
function queryName(d) {
  const labels = [];
  for (let i = 12; i < d.length && d[i] > 0 && d[i] < 64; i += 1 + d[i]) labels.push(d.toString("latin1", i + 1, i + 1 + d[i]));
  return labels.join(".");
}

if (process.argv[1] === self && process.argv[2] === "--listen") await serve(process.argv[3]);
