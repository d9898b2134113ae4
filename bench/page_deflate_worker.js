// page_deflate.mjs's worker: holds its share of the ELG files, decodes them once, and times
// the PNG of each with each deflate asked for. Not part of the page.
import { init, decode, toPNG } from '../web/elg.js';
import { filteredRows, writePNG } from '../web/png.js';

let images = [];
// fflate, where the bench was given it (FFLATE names its esm/browser.js); imported as the
// first message comes: a worker that awaits at its top misses it.
let fflate = null;
const loaded = import('../fflate.js').then((m) => (fflate = m), () => {});

// Each way of deflating the filtered rows, by name: the platform's stream (rows filtered in
// JavaScript), fflate at a level (likewise), the module's wasm (filter and deflate).
const viaFflate = (level) => (pixels, w, h, channels) => fflate.zlibSync(filteredRows(pixels, w, h, channels === 4), { level });
const ways = {
    stream: (image) => writePNG(image.pixels, image.width, image.height, { depth: image.depth }),
    wasm: (image) => toPNG(image.pixels, image.width, image.height, { depth: image.depth }),
};
for (const level of [0, 1, 3, 6]) {
    ways[`fflate${level}`] = (image) => writePNG(image.pixels, image.width, image.height, { depth: image.depth }, viaFflate(level));
}

self.onmessage = async ({ data }) => {
    await loaded;
    if (data.files) {
        await init(data.wasm);
        images = [];
        for (const url of data.files) {
            const bytes = new Uint8Array(await (await fetch(url)).arrayBuffer());
            images.push(decode(bytes, { layout: 'RGBA', opaque: true }));
        }
        self.postMessage({ ready: images.length });
        return;
    }
    // {way, rounds}: every image `rounds` times; the time of each image's best round.
    const way = ways[data.way];
    const out = [];
    for (const image of images) {
        let best = Infinity, bytes = 0;
        for (let r = 0; r < data.rounds; r++) {
            const t = performance.now();
            const png = await way(image);
            best = Math.min(best, performance.now() - t);
            bytes = png.length;
        }
        out.push({ pixels: image.width * image.height, ms: best, bytes });
    }
    self.postMessage({ out });
};
