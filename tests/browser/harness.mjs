// What the page's browser test and its benchmark share: a static server on 127.0.0.1 that
// they start and stop, and Debian's Chromium, headless, driven by playwright-core.
import { spawnSync } from 'node:child_process';
import { createReadStream, existsSync, statSync } from 'node:fs';
import http from 'node:http';
import { extname, join, normalize, sep } from 'node:path';
import { chromium } from 'playwright-core';

const types = {
    '.html': 'text/html; charset=utf-8',
    '.js': 'text/javascript; charset=utf-8',
    '.mjs': 'text/javascript; charset=utf-8',
    '.css': 'text/css; charset=utf-8',
    '.wasm': 'application/wasm',
    '.json': 'application/json',
};

/** Serves `root` on 127.0.0.1 at a free port; every request is kept in `requests`. */
export async function serve(root) {
    const requests = [];
    const server = http.createServer((request, response) => {
        const path = decodeURIComponent(new URL(request.url, 'http://127.0.0.1').pathname);
        const file = normalize(join(root, path.endsWith('/') ? `${path}index.html` : path));
        const found = file.startsWith(root + sep) && existsSync(file) && statSync(file).isFile();
        requests.push({ path, status: found ? 200 : 404 });
        if (!found) {
            response.writeHead(404).end();
            return;
        }
        response.writeHead(200, { 'content-type': types[extname(file)] ?? 'application/octet-stream' });
        createReadStream(file).pipe(response);
    });
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    return {
        origin: `http://127.0.0.1:${server.address().port}`,
        requests,
        close: () =>
            new Promise((resolve) => {
                server.closeAllConnections();
                server.close(resolve);
            }),
    };
}

/** Debian's Chromium: /usr/bin/chromium, or the first `chromium` on the PATH. Never a download. */
export function chromiumPath() {
    if (existsSync('/usr/bin/chromium')) return '/usr/bin/chromium';
    const found = spawnSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' });
    if (found.status === 0 && found.stdout.trim()) return found.stdout.trim();
    throw new Error('no chromium (apt-get install chromium)');
}

/** Headless Chromium with nothing of its own on the network. playwright passes --no-sandbox
 * itself (its default), which running as root needs. */
export function launch() {
    return chromium.launch({
        executablePath: chromiumPath(),
        headless: true,
        args: [
            '--headless',
            '--disable-gpu',
            '--no-first-run',
            '--disable-background-networking',
            '--disable-component-update',
            '--disable-sync',
        ],
    });
}
