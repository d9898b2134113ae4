// The page's worker: one per core, each with its own instance of the module. One message in,
// one message out:
//   {id, op, ...}  ->  {id, ok: true, result, times} | {id, ok: false, error: {message, status}}
// `times` (milliseconds) tells the page where the time went. Buffers travel transferred.
// Before decoding a large image a job asks the page for room, {id, reserve: pixels}, and waits
// for {grant: id}: the workers together hold no more than the page's budget.
import { init, readInfo, decode, encode, editDepth, toPNG, fromPNG, crc32, refusalText, planeEndText, isFault, faultLines } from './elg.js';
import { packEntries, zipEntry } from './zip.js';

// Files come as their bytes (the page reads them); a File or Blob is read here.
async function bytesOf(source, times) {
    if (source instanceof Uint8Array) return source;
    if (source instanceof ArrayBuffer) return new Uint8Array(source);
    const t = performance.now();
    const bytes = new Uint8Array(await source.arrayBuffer()); // a File or a Blob
    if (times) times.read = (times.read ?? 0) + performance.now() - t;
    return bytes;
}

// A downscaled copy at most `size` pixels a side, each pixel the mean of the ones it covers,
// colour weighted by alpha so that transparent pixels lend no colour to their neighbours.
function thumbnail(pixels, width, height, size) {
    if (width <= size && height <= size) return { width, height, pixels };
    const scale = Math.max(width, height) / size;
    const tw = Math.max(1, Math.round(width / scale));
    const th = Math.max(1, Math.round(height / scale));
    const out = new Uint8ClampedArray(tw * th * 4);
    for (let ty = 0; ty < th; ty++) {
        const y0 = Math.floor((ty * height) / th);
        const y1 = Math.max(y0 + 1, Math.floor(((ty + 1) * height) / th));
        for (let tx = 0; tx < tw; tx++) {
            const x0 = Math.floor((tx * width) / tw);
            const x1 = Math.max(x0 + 1, Math.floor(((tx + 1) * width) / tw));
            let r = 0, g = 0, b = 0, a = 0;
            for (let y = y0; y < y1; y++) {
                for (let i = (y * width + x0) * 4, end = (y * width + x1) * 4; i < end; i += 4) {
                    const alpha = pixels[i + 3];
                    r += pixels[i] * alpha;
                    g += pixels[i + 1] * alpha;
                    b += pixels[i + 2] * alpha;
                    a += alpha;
                }
            }
            const o = (ty * tw + tx) * 4;
            if (a > 0) {
                out[o] = r / a;
                out[o + 1] = g / a;
                out[o + 2] = b / a;
                out[o + 3] = a / ((y1 - y0) * (x1 - x0));
            }
        }
    }
    return { width: tw, height: th, pixels: out };
}

// Files up to this size are handed back to the page once read (state.js's keptFileBytes).
const keptFileBytes = 65536;

// Images up to this many pixels (16 MiB of RGBA) are decoded without asking.
const freePixels = 2 ** 22;
const grants = new Map();

function reserve(id, pixels) {
    if (pixels <= freePixels) return null;
    return new Promise((resolve) => {
        grants.set(id, resolve);
        self.postMessage({ id, reserve: pixels });
    });
}

// Pixels that never leave the worker (those of a thumbnail or a PNG) are decoded into one
// buffer kept from image to image: a new array for each image costs a browser more than the
// decoding. Only images that need no room are decoded there, so that the worker holds no more
// than the page allows; a job lends it out and gives it back, and one that finds it lent out
// (another job awaiting in between) decodes into a new array.
let spare = new ArrayBuffer(0);

function lend(info) {
    const bytes = info.width * info.height * 4;
    if (spare === null || info.width * info.height > freePixels) return undefined;
    if (spare.byteLength < bytes) spare = new ArrayBuffer(Math.min(freePixels * 4, Math.max(bytes, 2 * spare.byteLength)));
    const out = new Uint8ClampedArray(spare, 0, bytes);
    spare = null;
    return out;
}

function giveBack(pixels) {
    if (spare === null && pixels.byteOffset === 0 && pixels.buffer.byteLength <= freePixels * 4) spare = pixels.buffer;
}

// The library's words on the report: how each plane ended and whether that is a fault, and
// the warning line of each faulty plane ("colour plane ran out at byte 647 after 2917 of 8385
// pixels"), as elgtool and every front end say them.
function withWords(info, report) {
    const total = info.width * info.height;
    for (const plane of [report.color, report.alpha]) {
        plane.text = planeEndText(plane, total);
        plane.fault = isFault(plane);
    }
    report.faults = faultLines({ width: info.width, height: info.height, depth: info.depth, report });
    return report;
}

async function decoded(job, bytes, maxPixels, lent = false) {
    // A file that is not ELG (by the library's one rule) is refused in elgtool's words.
    const refusal = refusalText(bytes);
    if (refusal) throw Object.assign(new Error(refusal), { refusal: true });
    const info = readInfo(bytes);
    const pixels = info.width * info.height;
    // One that the limit refuses is refused before anything is allocated: it needs no room.
    if (!maxPixels || pixels <= maxPixels) await reserve(job.id, pixels);
    const t = performance.now();
    const out = lent ? lend(info) : undefined;
    try {
        // A 24-bit image is opaque in every pixel, those its stream does not reach included, as
        // elgtool writes it and every viewer shows it (the library's rule).
        const image = decode(bytes, { layout: 'RGBA', maxPixels, out, opaque: true });
        job.times.decode = performance.now() - t;
        withWords(info, image.report);
        return { info, image };
    } catch (e) {
        if (out) giveBack(out);
        e.info ??= info; // the header's numbers, for the page's message
        throw e;
    }
}

const ops = {
    async init({ wasm }) {
        await init(wasm);
        return {};
    },

    // The header, how each plane ends and, with `size`, a thumbnail.
    async thumb({ file, size, maxPixels }, job) {
        const { times } = job;
        const bytes = await bytesOf(file, times);
        const { info, image } = await decoded(job, bytes, maxPixels, true);
        const result = { info, report: image.report };
        if (size > 0 && image.width > 0 && image.height > 0) {
            const t = performance.now();
            // An alpha stream that ended early leaves every pixel after it transparent: the
            // thumbnail shows their colour, which did decode, and the tile says the rest.
            if (image.depth === 32 && image.report.alpha.fault) {
                for (let i = image.report.alpha.decoded * 4 + 3; i < image.pixels.length; i += 4) image.pixels[i] = 255;
            }
            result.thumb = thumbnail(image.pixels, image.width, image.height, size);
            // An image no larger than a thumbnail is its own: it leaves the worker as a copy.
            if (result.thumb.pixels === image.pixels) result.thumb.pixels = image.pixels.slice();
            times.thumb = performance.now() - t;
        }
        giveBack(image.pixels);
        return result;
    },

    // The whole image, RGBA, top row first.
    async decode({ file, maxPixels }, job) {
        const bytes = await bytesOf(file);
        const { info, image } = await decoded(job, bytes, maxPixels);
        return { info, report: image.report, image };
    },

    // The module's PNG of the image and its CRC-32, for a ZIP entry.
    // With `name` (and `date`), the ZIP entry too, made here so that the page only appends it.
    async png({ file, maxPixels, name, date }, job) {
        const { times } = job;
        const bytes = await bytesOf(file, times);
        const { info, image } = await decoded(job, bytes, maxPixels, true);
        const result = { info, report: image.report };
        let t = performance.now();
        try {
            if (image.width === 0 || image.height === 0) return result; // PNG cannot hold it
            result.png = await toPNG(image.pixels, image.width, image.height, { depth: image.depth });
        } finally {
            giveBack(image.pixels);
        }
        times.png = performance.now() - t;
        t = performance.now();
        result.crc = crc32(result.png);
        times.crc = performance.now() - t;
        if (name) {
            result.entry = zipEntry(name, result.png, { crc: result.crc, date });
            delete result.png; // it is the entry's data
        }
        return result;
    },

    // A PNG file's pixels as read, for the before/after view.
    async readPng({ file, maxPixels }, job) {
        const bytes = await bytesOf(file);
        const t = performance.now();
        const picture = await fromPNG(bytes, { maxPixels });
        job.times.readPNG = performance.now() - t;
        return { width: picture.width, height: picture.height, pixels: picture.pixels };
    },

    // A PNG file back to ELG; `like` is the ELG file whose header is kept. The file is decoded
    // again and compared, so that what the page hands out is known to give the pixels back.
    async encode({ file, level, depth, like }, job) {
        const { times } = job;
        const bytes = await bytesOf(file);
        let t = performance.now();
        const picture = await fromPNG(bytes);
        times.readPNG = performance.now() - t;
        await reserve(job.id, picture.width * picture.height);
        const options = { level };
        if (depth) options.depth = depth;
        if (like) options.like = await bytesOf(like);
        t = performance.now();
        // The library's rule for an edit over its original, as elgtool and Python follow it: the
        // original's depth is kept, and alpha it drops is said.
        let alphaDropped = false;
        if (like) {
            const chosen = editDepth(picture.pixels, picture.width, picture.height, options);
            if (chosen.depth) options.depth = chosen.depth;
            alphaDropped = chosen.alphaDropped && !depth;
        }
        const elg = encode(picture.pixels, picture.width, picture.height, options);
        times.encode = performance.now() - t;
        const back = decode(elg, { layout: 'RGBA' }).pixels;
        const wanted = picture.pixels;
        let same = back.length === wanted.length;
        // A 24-bit file keeps no alpha: every pixel comes back opaque.
        const opaque = readInfo(elg).depth === 24;
        for (let i = 0; same && i < wanted.length; i++)
            same = back[i] === ((i & 3) === 3 && opaque ? 255 : wanted[i]);
        return {
            elg,
            info: readInfo(elg),
            width: picture.width,
            height: picture.height,
            exact: same,
            alphaDropped,
        };
    },
};

// Many files in one job, each with its own outcome: one message for a batch of small files
// in place of one each, which costs the page's thread more than the decoding.
async function each(op, message, job) {
    const { files, keep, ...fields } = message;
    const results = [];
    for (const [i, source] of files.entries()) {
        const file = await bytesOf(source);
        const times = { size: file.length };
        // With `keep`, a small file's bytes go back to the page, which keeps them for later jobs.
        const bytes = keep && file.length <= keptFileBytes ? file : undefined;
        try {
            const result = await ops[op]({ file, ...fields, name: fields.names?.[i] }, { id: job.id, times });
            results[i] = { ok: true, result, times, bytes };
        } catch (e) {
            results[i] = { ok: false, error: failure(e), times, bytes };
        }
    }
    return { results };
}
ops.thumbs = (message, job) => each('thumb', message, job);

// A batch to PNG for a ZIP: the entries go back as one pack (their bytes in one buffer) and
// each file's outcome in a few numbers: a message of many small objects and arrays costs the
// page's thread more to take in than the entries cost to append.
ops.pngs = async (message, job) => {
    const { results } = await each('png', message, job);
    const entries = [];
    const outcomes = results.map(({ ok, result, error, times }) => {
        if (!ok) return { ok, error, times };
        if (result.entry) entries.push(result.entry);
        const pixels = result.info.width * result.info.height;
        return { ok, times, result: { pixels, name: result.entry?.path ?? null, crc: result.crc } };
    });
    return { results: outcomes, pack: entries.length ? packEntries(entries) : null };
};

function failure(e) {
    const error = { message: String(e?.message ?? e), status: e?.status, refusal: !!e?.refusal };
    if (e?.info) error.info = e.info;
    return error;
}

function transferables(result) {
    if (result.pack) return [result.pack.bytes.buffer, result.pack.central.buffer];
    if (result.results) return result.results.flatMap((r) => [...(r.ok ? transferables(r.result) : []), ...(r.bytes ? [r.bytes.buffer] : [])]);
    const list = [];
    for (const value of [result.thumb?.pixels, result.image?.pixels, result.pixels, result.png, result.elg, result.entry?.local, result.entry?.data])
        if (value?.buffer instanceof ArrayBuffer) list.push(value.buffer);
    return list;
}

self.onmessage = async ({ data }) => {
    if (data.grant) {
        grants.get(data.grant)?.();
        grants.delete(data.grant);
        return;
    }
    const { id, op } = data;
    const times = {};
    try {
        if (!Object.hasOwn(ops, op)) throw new Error(`unknown operation ${op}`);
        const result = await ops[op](data, { id, times });
        self.postMessage({ id, ok: true, result, times }, transferables(result));
    } catch (e) {
        self.postMessage({ id, ok: false, error: failure(e), times });
    }
};
