// Makes the single-file page, for opening from disk (file://), where the browser fetches
// neither the wasm nor module scripts, nor starts a module worker: the stylesheet, every module
// and the wasm (base64) go into one HTML file, and a small start script turns the modules into
// blob URLs. The worker, which must be a classic script there, is the worker module and the
// modules it imports, each wrapped in a function of its own (parsed with acorn).
//   NODE_PATH=/usr/share/nodejs node make_standalone.mjs WEB_FOLDER OUTPUT.html
// WEB_FOLDER holds index.html, page.css, elg.wasm, page.js and worker.js and the modules they
// import (found by following the imports).
import { createHash } from 'node:crypto';
import { readFileSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';

const { parse } = createRequire(import.meta.url)('acorn');

const [folder, output] = process.argv.slice(2);
if (!folder || !output) {
    console.error('usage: node make_standalone.mjs WEB_FOLDER OUTPUT.html');
    process.exit(2);
}
const read = (name) => readFileSync(join(folder, name), 'utf8');
const importsOf = (text) => [...text.matchAll(/\bfrom\s+'\.\/([\w.]+)'/g)].map((m) => m[1]);
const modules = {};
// Every module that page.js and worker.js import, each after the ones it imports (the page's
// own imports name sibling modules and form no circle).
const order = [];
function visit(name, path = []) {
    if (path.includes(name)) throw new Error(`the imports go round: ${[...path, name].join(' -> ')}`);
    if (order.includes(name)) return;
    modules[name] ??= read(name);
    for (const target of importsOf(modules[name])) visit(target, [...path, name]);
    order.push(name);
}
visit('worker.js');
visit('page.js');
const wasm = readFileSync(join(folder, 'elg.wasm')).toString('base64');

// Every node of the tree below `node`.
function* nodes(node) {
    if (!node || typeof node.type !== 'string') return;
    yield node;
    for (const value of Object.values(node)) {
        if (Array.isArray(value)) for (const child of value) yield* nodes(child);
        else if (value && typeof value === 'object') yield* nodes(value);
    }
}

// A module as a classic script: `const <name> = (() => { ...; return {exports}; })();`, its
// imports taken from the modules before it, `import.meta.url` the worker's own URL.
function asScript(file, text, variables) {
    const tree = parse(text, { ecmaVersion: 'latest', sourceType: 'module' });
    const edits = [];
    const exported = [];
    for (const node of tree.body) {
        if (node.type === 'ImportDeclaration') {
            const from = variables[node.source.value.replace(/^\.\//, '')];
            if (!from) throw new Error(`${file}: cannot bundle the import of ${node.source.value}`);
            const names = node.specifiers.map((s) => {
                if (s.type !== 'ImportSpecifier') throw new Error(`${file}: only named imports are bundled`);
                return s.imported.name === s.local.name ? s.local.name : `${s.imported.name}: ${s.local.name}`;
            });
            edits.push([node.start, node.end, `const { ${names.join(', ')} } = ${from};`]);
        } else if (node.type === 'ExportNamedDeclaration' && node.declaration) {
            edits.push([node.start, node.declaration.start, '']);
            const d = node.declaration;
            if (d.declarations) for (const v of d.declarations) exported.push(v.id.name);
            else exported.push(d.id.name);
        } else if (node.type === 'ExportNamedDeclaration' && !node.source) {
            for (const s of node.specifiers)
                exported.push(s.local.name === s.exported.name ? s.local.name : `${s.exported.name}: ${s.local.name}`);
            edits.push([node.start, node.end, '']);
        } else if (node.type.startsWith('Export')) {
            throw new Error(`${file}: ${node.type} is not bundled`);
        }
    }
    for (const node of nodes(tree))
        if (node.type === 'MetaProperty') edits.push([node.start, node.end, '({ url: self.location.href })']);
    edits.sort((a, b) => b[0] - a[0]);
    let out = text;
    for (const [start, end, by] of edits) out = out.slice(0, start) + by + out.slice(end);
    return `const ${variables[file]} = (() => {\n'use strict';\n${out}\nreturn { ${exported.join(', ')} };\n})();\n`;
}

// The worker's modules, in order, each as a variable of the classic script.
const workerOrder = [];
(function add(name) {
    if (workerOrder.includes(name)) return;
    for (const target of importsOf(modules[name])) add(target);
    workerOrder.push(name);
})('worker.js');
const bundled = Object.fromEntries(workerOrder.map((n) => [n, `${n.replace(/\W/g, '_')}Module`]));
const worker = workerOrder.map((n) => asScript(n, modules[n], bundled)).join('\n');
const pageModules = order.filter((n) => n !== 'worker.js' && n !== 'page.js');

// JSON inside a script element: no "</script" or "<!--" can come out of it.
const inScript = (value) => JSON.stringify(value).replace(/</g, '\\u003c');

const start = `
const sources = ${inScript({ ...modules, 'worker.js': worker })};
const urls = {};
const blob = (text) => URL.createObjectURL(new Blob([text], { type: 'text/javascript' }));
// The modules' imports of each other, pointed at their blob URLs, each made after those it imports.
const linked = (text) => text.replace(/\\bfrom\\s+'\\.\\/([\\w.]+)'/g, (all, name) => \`from '\${urls[name]}'\`);
for (const name of ${JSON.stringify(pageModules)}) urls[name] = blob(linked(sources[name]));
urls['worker.js'] = blob(sources['worker.js']); // a classic script: module workers cannot start here
const text = atob(document.getElementById('elg-wasm').textContent.trim());
const wasm = new Uint8Array(text.length);
for (let i = 0; i < text.length; i++) wasm[i] = text.charCodeAt(i);
globalThis.elgPageAssets = { wasm, workerURL: urls['worker.js'], workerType: 'classic' };
await import(blob(linked(sources['page.js'])));
`;
const style = read('page.css');
const hash = (text) => `'sha256-${createHash('sha256').update(text, 'utf8').digest('base64')}'`;
const policy =
    `default-src 'none'; script-src ${hash(start)} blob: 'wasm-unsafe-eval'; worker-src blob:; ` +
    `connect-src 'none'; style-src ${hash(style)}; img-src data: blob:; base-uri 'none'; form-action 'none'`;

let html = read('index.html');
const replace = (pattern, by) => {
    if (!pattern.test(html)) throw new Error(`index.html has no ${pattern}`);
    html = html.replace(pattern, () => by);
};
replace(/<meta http-equiv="Content-Security-Policy" content="[^"]*">/, `<meta http-equiv="Content-Security-Policy" content="${policy}">`);
replace(/<link rel="stylesheet" href="page.css">/, `<style>${style}</style>`);
replace(
    /<script type="module" src="page.js"><\/script>/,
    `<script type="application/octet-stream" id="elg-wasm">${wasm}</script>\n<script type="module">${start}</script>`,
);
writeFileSync(output, html);
