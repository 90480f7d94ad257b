// Static file server for the browser edition: serves one folder on
// 127.0.0.1 (a secure context, which AudioWorklet needs) with the right
// content types, .wasm as application/wasm for compileStreaming.
//
//   node web/serve.mjs [DIR=build-web] [PORT=8000]     (PORT 0: any free port)
import { createServer } from 'node:http';
import { createReadStream, promises as fs } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.json': 'application/json',
  '.wasm': 'application/wasm',
  '.png': 'image/png',
  '.svg': 'image/svg+xml',
  '.wav': 'audio/wav',
  '.txt': 'text/plain; charset=utf-8',
};

// Starts serving `root`; resolves with the server and its base URL.
export async function serve(root, port = 8000, host = '127.0.0.1') {
  const base = path.resolve(root);
  const stat = await fs.stat(base).catch(() => null);
  if (!stat || !stat.isDirectory()) throw new Error(`not a folder: ${root}`);

  const server = createServer(async (req, res) => {
    const send = (code, text) => {
      res.writeHead(code, { 'Content-Type': 'text/plain; charset=utf-8' });
      res.end(text + '\n');
    };
    if (req.method !== 'GET' && req.method !== 'HEAD') return send(405, 'method not allowed');
    let pathname;
    try {
      pathname = decodeURIComponent(String(req.url).split(/[?#]/)[0]);
    } catch {
      return send(400, 'bad request');
    }
    if (!pathname.startsWith('/') || pathname.includes('\0')) return send(400, 'bad request');
    if (pathname.endsWith('/')) pathname += 'index.html';
    // Only files inside the served folder, whatever the request spells.
    const file = path.resolve(base, '.' + pathname);
    if (file !== base && !file.startsWith(base + path.sep)) return send(403, 'forbidden');
    const info = await fs.stat(file).catch(() => null);
    if (!info || !info.isFile()) return send(404, 'not found');
    res.writeHead(200, {
      'Content-Type': TYPES[path.extname(file).toLowerCase()] || 'application/octet-stream',
      'Content-Length': info.size,
      'Cache-Control': 'no-cache',
      'X-Content-Type-Options': 'nosniff',
    });
    if (req.method === 'HEAD') return res.end();
    createReadStream(file).on('error', () => res.destroy()).pipe(res);
  });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, host, resolve);
  });
  const address = server.address();
  return { server, url: `http://${host}:${address.port}/` };
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const root = process.argv[2] || 'build-web';
  const port = Number(process.argv[3] ?? 8000);
  if (!Number.isInteger(port) || port < 0 || port > 65535) {
    console.error(`serve.mjs: bad port '${process.argv[3]}'`);
    process.exit(2);
  }
  try {
    const { url } = await serve(root, port);
    console.log(`Serving ${path.resolve(root)} at ${url}  (Ctrl-C stops)`);
  } catch (error) {
    console.error(`serve.mjs: ${error.message}`);
    process.exit(1);
  }
}
