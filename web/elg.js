// ELG images in JavaScript: libelg compiled to WebAssembly (elg.wasm, which imports nothing),
// and PNG written and read by this module, deflate through the platform's CompressionStream.
// Works in browsers, in Web Workers and in Node 18 or later; no dependencies.
//
// The wasm is a plain library: this module lends it every buffer from one region of its
// memory, above the library's own data, reused by each call (the calls are synchronous, so
// none overlaps another). Memory grows for a larger image and never shrinks.

// ------------------------------------------------------------------------------------------
// Errors

/** Every failure of the module: `status` names it ("truncated header", "invalid PNG", ...). */
export class ElgError extends Error {
    constructor(status, detail, info) {
        super(detail ? `${status}: ${detail}` : status);
        this.name = 'ElgError';
        this.status = status;
        if (info) this.info = info;
    }
}

const status_ok = 0;
const status_buffer_too_small = 5;
const out_of_memory = 'out of memory';

// ------------------------------------------------------------------------------------------
// Loading the wasm

let wasm = null; // {exports, memory, heap}
let loading = null;

const isNode = typeof process === 'object' && typeof process.versions?.node === 'string';

/**
 * Loads the wasm once; later calls return at once. `source`: a URL or URL string (fetched, or
 * read from disk for a file: URL in Node), the wasm's bytes, or a compiled WebAssembly.Module.
 */
export function init(source = new URL('./elg.wasm', import.meta.url)) {
    if (!loading) {
        loading = instantiate(source).catch((e) => {
            loading = null; // a failed load may be tried again
            throw e;
        });
    }
    return loading;
}

async function instantiate(source) {
    const module = await compile(source);
    const instance = await WebAssembly.instantiate(module, {});
    const exports = instance.exports;
    wasm = { exports, memory: exports.memory, heap: align(exports.__heap_base.value) };
}

async function compile(source) {
    if (source instanceof WebAssembly.Module) return source;
    if (source instanceof ArrayBuffer || ArrayBuffer.isView(source)) return WebAssembly.compile(source);
    let url;
    try {
        url = source instanceof URL ? source : new URL(String(source), globalThis.location?.href);
    } catch (e) {
        if (!isNode) throw e;
        url = null; // in Node, a path
    }
    if (isNode && (url === null || url.protocol === 'file:')) {
        const { readFile } = await import('node:fs/promises');
        return WebAssembly.compile(await readFile(url ?? String(source)));
    }
    const response = await fetch(url);
    if (!response.ok) throw new Error(`${url}: ${response.status} ${response.statusText}`);
    return WebAssembly.compile(await response.arrayBuffer());
}

function ready() {
    if (!wasm) throw new Error('elg: call and await init() first');
    return wasm;
}

// ------------------------------------------------------------------------------------------
// The wasm's memory: records at the start of the region, then the buffers of one call.

const record_bytes = 256; // the info, options and report records and out_size
const info_at = 0;
const options_at = 48;
const report_at = 96;
const out_size_at = 144;
const chunk_at = 160;

function align(n) {
    return Math.ceil(n / 16) * 16;
}

// The buffers of one call follow the records, each taken after the one before; every public
// call starts again at the first.
let cursor = 0;
function begin() {
    cursor = ready().heap + record_bytes;
}
function take(size) {
    const here = cursor;
    cursor = align(cursor + size);
    const need = cursor - wasm.memory.buffer.byteLength;
    if (need > 0) {
        try {
            wasm.memory.grow(Math.ceil(need / 65536));
        } catch {
            throw new ElgError(out_of_memory, `${cursor} bytes of WebAssembly memory`);
        }
    }
    return here;
}

const view = () => new DataView(wasm.memory.buffer);
const heapBytes = () => new Uint8Array(wasm.memory.buffer);
const record = (offset) => wasm.heap + offset;

function bytesOf(data, what) {
    if (data instanceof Uint8Array || data instanceof Uint8ClampedArray) return data;
    if (data instanceof ArrayBuffer) return new Uint8Array(data);
    if (ArrayBuffer.isView(data)) return new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
    throw new TypeError(`${what} must be bytes: a Uint8Array, ArrayBuffer or other ArrayBufferView`);
}

// A caller's buffer for decode's pixels: bytes of their own, not a view of other elements.
function outputOf(out) {
    if (out instanceof Uint8ClampedArray || out instanceof Uint8Array) return out;
    throw new ElgError('invalid argument', 'out must be a Uint8ClampedArray or Uint8Array');
}

// A pixel limit: a whole number from 0 (0: none). Anything else is the caller's slip, never
// "no limit".
function pixelLimit(maxPixels) {
    if (!Number.isSafeInteger(maxPixels) || maxPixels < 0) {
        throw new TypeError(`maxPixels must be a whole number from 0 (0: no limit), not ${String(maxPixels)}`);
    }
    return maxPixels;
}

function statusText(status) {
    const at = wasm.exports.elg_status_text(status) >>> 0;
    const bytes = heapBytes();
    let end = at;
    while (bytes[end] !== 0) end++;
    return new TextDecoder().decode(bytes.subarray(at, end));
}

function fail(status, detail, info) {
    throw new ElgError(statusText(status), detail, info);
}

const u64 = (dv, at) => Number(dv.getBigUint64(at, true));

// ------------------------------------------------------------------------------------------
// Reading the header

function infoAt(at) {
    const dv = view();
    const u32 = (i) => dv.getUint32(at + i, true);
    return {
        form: u32(0),
        typeDepth: u32(4),
        depth: u32(8),
        width: u32(12),
        height: u32(16),
        aux1: u32(20),
        aux2: u32(24),
        chunkCount: u32(28),
        payloadOffset: u64(dv, at + 32),
        payloadSize: u64(dv, at + 40),
    };
}

// Copies the file into the wasm's memory and reads its header; gives [status, address, info].
function placeFile(file) {
    const data = take(file.length);
    heapBytes().set(file, data);
    const status = wasm.exports.elg_read_info(data, file.length, record(info_at));
    return [status, data, infoAt(record(info_at))];
}

const chunk_kind_chunk = 0; // ELG_CHUNK; the other kinds say how the list ended

// A form 2 file's chunks, a step of the library's list at a time: {id, length, cut, offset,
// bodyOffset, bodySize}, the body being the bodySize bytes at bodyOffset of the file.
function chunksAt(data, size) {
    const chunks = [];
    for (let at = 0n; ; ) {
        const c = record(chunk_at);
        if (wasm.exports.elg_read_chunk(data, size, at, c) !== status_ok) return chunks;
        const dv = view();
        if (dv.getUint32(c, true) !== chunk_kind_chunk) return chunks;
        chunks.push({
            id: dv.getUint32(c + 4, true),
            length: dv.getUint32(c + 8, true),
            cut: dv.getInt32(c + 12, true) !== 0,
            offset: u64(dv, c + 16),
            bodyOffset: u64(dv, c + 24),
            bodySize: u64(dv, c + 32),
        });
        at = dv.getBigUint64(c + 40, true);
    }
}

/**
 * The header of an ELG file: {form, typeDepth, depth, width, height, aux1, aux2, chunkCount,
 * payloadOffset, payloadSize, chunks}. Throws an ElgError for a header that cannot be read, with
 * the fields that could be read in its `info`.
 */
export function readInfo(bytes) {
    begin();
    const file = bytesOf(bytes, 'bytes');
    const [status, data, info] = placeFile(file);
    if (status !== status_ok) fail(status, '', info);
    info.chunks = chunksAt(data, file.length);
    return info;
}

// ------------------------------------------------------------------------------------------
// Decoding

const layouts = { BGRA: 0, RGBA: 1 };
const stops = ['full', 'terminator', 'end-of-data', 'damaged'];

function layoutValue(layout) {
    return Object.hasOwn(layouts, layout) ? layouts[layout] : -1; // the library refuses -1
}

function planeReport(dv, at) {
    return {
        stop: stops[dv.getUint32(at, true)],
        decoded: u64(dv, at + 8),
        stopOffset: u64(dv, at + 16),
    };
}

/**
 * Decodes an ELG file: {width, height, depth, pixels, report}. `pixels` are top-down rows of
 * 4 bytes a pixel, straight alpha, red first ('RGBA', usable as ImageData) or blue first
 * ('BGRA'); `bottomUp` gives the last row first; a nonzero `maxPixels` refuses larger images.
 * A damaged or short stream still decodes: `report` says where each plane stopped.
 */
export function decode(bytes, { layout = 'RGBA', bottomUp = false, maxPixels = 0, out } = {}) {
    begin();
    const file = bytesOf(bytes, 'bytes');
    const limit = pixelLimit(maxPixels);
    const given = out === undefined || out === null ? null : outputOf(out);
    const [status, data, info] = placeFile(file);
    if (status !== status_ok) fail(status, '', info);

    const options = record(options_at);
    let dv = view();
    dv.setInt32(options, layoutValue(layout), true);
    dv.setInt32(options + 4, bottomUp ? 1 : 0, true);
    dv.setBigUint64(options + 8, BigInt(limit), true);
    const { exports } = wasm;
    const stride = info.width * 4;
    // Asked first with no buffers: the library refuses what it would refuse anyway (a layout,
    // the pixel limit) before any memory is taken for the image.
    const first = exports.elg_decode(data, file.length, options, 0, 0, stride, 0, 0, record(report_at));
    if (first !== status_ok && first !== status_buffer_too_small) fail(first, '', info);
    const pixelBytes = stride * info.height;
    if (given && given.length !== pixelBytes) {
        const detail = `out holds ${given.length} bytes; a ${info.width} x ${info.height} image needs ${pixelBytes}`;
        throw new ElgError(given.length < pixelBytes ? 'buffer too small' : 'invalid argument', detail, info);
    }
    let pixels = given ?? new Uint8ClampedArray(0);
    if (first === status_buffer_too_small) {
        const workBytes = exports.elg_work_size(record(info_at), options, stride) >>> 0;
        if (workBytes === 0xffffffff || pixelBytes > 0xffffffff) {
            throw new ElgError(out_of_memory, `a ${info.width} x ${info.height} image does not fit in WebAssembly's 4 GiB`, info);
        }
        const at = take(pixelBytes), work = take(workBytes);
        const result = exports.elg_decode(data, file.length, options, at, pixelBytes, stride, work,
            workBytes, record(report_at));
        if (result !== status_ok) fail(result, '', info);
        const decoded = new Uint8ClampedArray(wasm.memory.buffer, at, pixelBytes);
        // A fresh array for each image is most of the cost in browsers: a caller's `out` is
        // filled by one copy instead.
        if (given) given.set(decoded);
        else pixels = decoded.slice();
    }
    dv = view();
    const report = { color: planeReport(dv, record(report_at)), alpha: planeReport(dv, record(report_at) + 24) };
    return { width: info.width, height: info.height, depth: info.depth, pixels, report };
}

// ------------------------------------------------------------------------------------------
// Encoding

const chunk_kind_cut = 2, chunk_kind_bad_length = 3;

// What is wrong with a `like` file the library refused, in words: its header, or a chunk list
// that is cut or holds a length that cannot be; '' when the file is sound (the trouble is
// elsewhere).
function likeTrouble(at, like) {
    if (!like) return '';
    const status = wasm.exports.elg_read_info(at, like.length, record(info_at));
    if (status !== status_ok) return 'the like file';
    for (let step = 0n; ; ) {
        const c = record(chunk_at);
        if (wasm.exports.elg_read_chunk(at, like.length, step, c) !== status_ok) return '';
        const dv = view();
        const kind = dv.getUint32(c, true), offset = u64(dv, c + 16);
        if (kind === chunk_kind_cut) return `the like file's chunk list is cut short at byte ${offset}`;
        if (kind === chunk_kind_bad_length) {
            return `the like file's chunk list is bad: the chunk at byte ${offset} has length ${dv.getUint32(c + 8, true)}, less than 4`;
        }
        if (kind !== chunk_kind_chunk) return '';
        if (dv.getInt32(c + 12, true) !== 0) return `the like file's chunk list is cut short: the chunk at byte ${offset} runs past its end`;
        step = dv.getBigUint64(c + 40, true);
    }
}

/**
 * Encodes `width` x `height` pixels (tight top-down rows, 4 bytes a pixel, straight alpha, red
 * first unless `layout` is 'BGRA') into an ELG file. `level` 1 to 9 (0: the default), `depth`
 * 24, 32 or 0 (24 when every pixel is opaque), `form` 0 (short header), 1 or 2 with `aux1` and
 * `aux2`; `like`: an ELG file whose header form, fields and chunks the new file keeps.
 */
export function encode(rgba, width, height, options = {}) {
    begin();
    const { level = 0, depth = 0, form = 0, aux1 = 0, aux2 = 0, like, layout = 'RGBA', bottomUp = false } = options;
    const pixels = bytesOf(rgba, 'rgba');
    const likeBytes = like === undefined || like === null ? null : bytesOf(like, 'like');
    const w = width >>> 0, h = height >>> 0;
    if (w !== width || h !== height) throw new TypeError('width and height must be whole numbers from 0');
    const { exports } = wasm;

    const likeAt = take(likeBytes ? likeBytes.length : 0);
    if (likeBytes) heapBytes().set(likeBytes, likeAt);
    const o = record(options_at);
    const dv = view();
    dv.setInt32(o, layoutValue(layout), true);
    dv.setInt32(o + 4, bottomUp ? 1 : 0, true);
    // A value that is no whole number from 0 is stored as one that the library refuses.
    [depth, level, form, aux1, aux2].forEach((v, i) => dv.setUint32(o + 8 + 4 * i, v >>> 0 === v ? v : 0xffffffff, true));
    dv.setUint32(o + 28, likeBytes ? likeAt : 0, true);
    dv.setUint32(o + 32, likeBytes ? likeBytes.length : 0, true);

    const bound = exports.elg_encode_bound(w, h, o) >>> 0;
    const workBytes = exports.elg_encode_work_size(w, h, o) >>> 0;
    if (bound === 0 || workBytes === 0) {
        // An argument the library refuses: its status, from a call that has nothing to write.
        fail(exports.elg_encode(0, 0, w, h, w * 4, o, 0, 0, 0, 0, record(out_size_at)), likeTrouble(likeAt, likeBytes));
    }
    if (bound === 0xffffffff || workBytes === 0xffffffff) {
        throw new ElgError(out_of_memory, `a ${w} x ${h} image does not fit in WebAssembly's 4 GiB`);
    }
    const input = take(pixels.length), work = take(workBytes), out = take(bound);
    heapBytes().set(pixels, input);
    const status = exports.elg_encode(input, pixels.length, w, h, w * 4, o, work, workBytes, out, bound,
        record(out_size_at));
    if (status !== status_ok) fail(status, likeTrouble(likeAt, likeBytes));
    const size = view().getUint32(record(out_size_at), true);
    return new Uint8Array(wasm.memory.buffer, out, size).slice();
}

// ------------------------------------------------------------------------------------------
// Deflate and CRC-32 for PNG: the platform's zlib streams, a table of our own.

async function through(stream, bytes) {
    const writer = stream.writable.getWriter();
    writer.write(bytes).catch(() => {}); // a failure shows on the reading side
    writer.close().catch(() => {});
    const reader = stream.readable.getReader();
    const chunks = [];
    let size = 0;
    for (;;) {
        const { done, value } = await reader.read();
        if (done) break;
        chunks.push(value);
        size += value.length;
    }
    return concat(chunks, size);
}

function concat(chunks, size) {
    if (chunks.length === 1) return chunks[0];
    const out = new Uint8Array(size);
    let at = 0;
    for (const c of chunks) {
        out.set(c, at);
        at += c.length;
    }
    return out;
}

const crcTable = (() => {
    const t = new Uint32Array(256);
    for (let n = 0; n < 256; n++) {
        let c = n;
        for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
        t[n] = c >>> 0;
    }
    return t;
})();

/** CRC-32 (the PNG and ZIP one) of `bytes`, continuing from `crc` (0 to start). */
export function crc32(bytes, crc = 0) {
    let c = ~crc;
    for (let i = 0; i < bytes.length; i++) c = crcTable[(c ^ bytes[i]) & 0xff] ^ (c >>> 8);
    return ~c >>> 0;
}

// ------------------------------------------------------------------------------------------
// Writing PNG

const signature = Uint8Array.of(137, 80, 78, 71, 13, 10, 26, 10);
const type_grey = 0, type_rgb = 2, type_palette = 3, type_grey_alpha = 4, type_rgba = 6;
const filter_none = 0, filter_sub = 1, filter_up = 2, filter_average = 3, filter_paeth = 4;
const largest_idat = 1 << 20;

function chunk(type, data) {
    const out = new Uint8Array(12 + data.length);
    const dv = new DataView(out.buffer);
    dv.setUint32(0, data.length);
    for (let i = 0; i < 4; i++) out[4 + i] = type.charCodeAt(i);
    out.set(data, 8);
    dv.setUint32(8 + data.length, crc32(out.subarray(4, 8 + data.length)));
    return out;
}

function imageSize(width, height) {
    const w = width >>> 0, h = height >>> 0;
    if (w !== width || h !== height || w === 0 || h === 0 || w > 0x7fffffff || h > 0x7fffffff) {
        throw new ElgError('invalid argument', 'a PNG image is 1 to 2147483647 pixels wide and high');
    }
    return [w, h];
}

/**
 * A PNG file of the pixels (tight top-down RGBA rows, straight alpha), exact: 8-bit RGBA for
 * `depth` 32, RGB (alpha dropped) for 24; by default RGB when every pixel is opaque.
 */
export async function toPNG(rgba, width, height, { depth } = {}) {
    const pixels = bytesOf(rgba, 'rgba');
    const [w, h] = imageSize(width, height);
    if (pixels.length < w * h * 4) throw new ElgError('buffer too small', `${w} x ${h} pixels need ${w * h * 4} bytes`);
    let alpha = depth === 32;
    if (depth === undefined) {
        for (let i = 3; i < w * h * 4 && !alpha; i += 4) alpha = pixels[i] !== 255;
    } else if (depth !== 24 && depth !== 32) {
        throw new ElgError('invalid argument', 'depth is 24 or 32');
    }
    const bpp = alpha ? 4 : 3;
    const rowBytes = w * bpp;
    // Each row filtered by Up (Sub for the first): rows of sprites and screenshots repeat the
    // one above or the pixel before, and one fixed filter keeps the loop cheap.
    const filtered = new Uint8Array((rowBytes + 1) * h);
    const row = new Uint8Array(rowBytes), above = new Uint8Array(rowBytes);
    for (let y = 0; y < h; y++) {
        const src = y * w * 4;
        if (alpha) row.set(pixels.subarray(src, src + rowBytes));
        else for (let x = 0, s = src, d = 0; x < w; x++, s += 4, d += 3) {
            row[d] = pixels[s];
            row[d + 1] = pixels[s + 1];
            row[d + 2] = pixels[s + 2];
        }
        const at = y * (rowBytes + 1);
        if (y === 0) {
            filtered[at] = filter_sub;
            for (let i = 0; i < rowBytes; i++) filtered[at + 1 + i] = row[i] - (i >= bpp ? row[i - bpp] : 0);
        } else {
            filtered[at] = filter_up;
            for (let i = 0; i < rowBytes; i++) filtered[at + 1 + i] = row[i] - above[i];
        }
        above.set(row);
    }
    const packed = await through(new CompressionStream('deflate'), filtered);

    const ihdr = new Uint8Array(13);
    const dv = new DataView(ihdr.buffer);
    dv.setUint32(0, w);
    dv.setUint32(4, h);
    ihdr[8] = 8;
    ihdr[9] = alpha ? type_rgba : type_rgb;
    const parts = [signature, chunk('IHDR', ihdr)];
    for (let at = 0; at < packed.length; at += largest_idat) {
        parts.push(chunk('IDAT', packed.subarray(at, Math.min(packed.length, at + largest_idat))));
    }
    parts.push(chunk('IEND', new Uint8Array(0)));
    return concat(parts, parts.reduce((n, p) => n + p.length, 0));
}

// ------------------------------------------------------------------------------------------
// Reading PNG

const invalidPNG = (detail) => new ElgError('invalid PNG', detail);

// Bits of each colour type's samples that a depth may take.
const depthsOf = { [type_grey]: [1, 2, 4, 8, 16], [type_rgb]: [8, 16], [type_palette]: [1, 2, 4, 8], [type_grey_alpha]: [8, 16], [type_rgba]: [8, 16] };
const channelsOf = { [type_grey]: 1, [type_rgb]: 3, [type_palette]: 1, [type_grey_alpha]: 2, [type_rgba]: 4 };
// Adam7: each pass's first column and row and its steps.
const adam7 = [[0, 0, 8, 8], [4, 0, 8, 8], [0, 4, 4, 8], [2, 0, 4, 4], [0, 2, 2, 4], [1, 0, 2, 2], [0, 1, 1, 2]];

function readChunks(png) {
    if (png.length < 8 || signature.some((b, i) => png[i] !== b)) throw invalidPNG('no PNG signature');
    const dv = new DataView(png.buffer, png.byteOffset, png.byteLength);
    const chunks = [];
    for (let at = 8; ;) {
        if (at + 12 > png.length) throw invalidPNG('the file ends inside a chunk');
        const length = dv.getUint32(at);
        const type = String.fromCharCode(...png.subarray(at + 4, at + 8));
        if (length > png.length - at - 12) throw invalidPNG(`the file ends inside chunk ${type}`);
        const data = png.subarray(at + 8, at + 8 + length);
        if (crc32(png.subarray(at + 4, at + 8 + length)) !== dv.getUint32(at + 8 + length)) {
            throw invalidPNG(`chunk ${type} fails its CRC`);
        }
        chunks.push({ type, data });
        at += 12 + length;
        if (type === 'IEND') return chunks;
    }
}

function paeth(a, b, c) {
    const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// Undoes the filter of one row in place; `prior` is the row above (zeros for the first).
function unfilter(filter, row, prior, bpp) {
    const n = row.length;
    switch (filter) {
        case filter_none: break;
        case filter_sub: for (let i = bpp; i < n; i++) row[i] += row[i - bpp]; break;
        case filter_up: for (let i = 0; i < n; i++) row[i] += prior[i]; break;
        case filter_average:
            for (let i = 0; i < n; i++) row[i] += ((i >= bpp ? row[i - bpp] : 0) + prior[i]) >> 1;
            break;
        case filter_paeth:
            for (let i = 0; i < n; i++) {
                row[i] += i >= bpp ? paeth(row[i - bpp], prior[i], prior[i - bpp]) : prior[i];
            }
            break;
        default: throw invalidPNG(`unknown filter type ${filter}`);
    }
}

// The bytes of the inflated image data that the rows of an image need: a filter byte and the
// packed samples of each row of each pass.
function inflatedSize(width, height, bitsPerPixel, interlace) {
    let size = 0;
    for (const [x0, y0, dx, dy] of interlace ? adam7 : [[0, 0, 1, 1]]) {
        const pw = Math.ceil((width - x0) / dx), ph = Math.ceil((height - y0) / dy);
        if (pw > 0 && ph > 0) size += ph * (1 + Math.ceil((pw * bitsPerPixel) / 8));
    }
    return size;
}

// Image data may inflate to a little more than its rows (some writers pad the stream); more
// than this is refused, so that a small file cannot make the reader inflate without end.
const inflate_margin = 65536;
// Compressed data go to the inflater in pieces this large, each awaited, so that what it has
// produced and not yet been read stays small (deflate expands a byte to 1032 at most).
const inflate_piece = 16384;
// The largest image fromPNG makes: 4 GiB of RGBA, the most WebAssembly's memory holds.
const largest_png_pixels = 2 ** 30;

// Inflates the IDAT chunks' data, and stops with an error once more than `limit` bytes came out.
async function inflateBounded(parts, limit) {
    const stream = new DecompressionStream('deflate');
    const writer = stream.writable.getWriter();
    const reader = stream.readable.getReader();
    let stopped = false;
    const feeding = (async () => {
        for (const part of parts) {
            for (let at = 0; at < part.length && !stopped; at += inflate_piece) {
                await writer.write(part.subarray(at, Math.min(part.length, at + inflate_piece)));
            }
        }
        if (!stopped) await writer.close();
    })();
    feeding.catch(() => {}); // a failure shows on the reading side
    const chunks = [];
    let size = 0;
    try {
        for (;;) {
            const { done, value } = await reader.read();
            if (done) break;
            size += value.length;
            if (size > limit) {
                stopped = true;
                throw invalidPNG(`the image data inflate to more than the ${limit - inflate_margin} bytes its rows need`);
            }
            chunks.push(value);
        }
    } catch (e) {
        stopped = true;
        reader.cancel().catch(() => {});
        writer.abort().catch(() => {});
        if (e instanceof ElgError) throw e;
        throw invalidPNG(`the image data do not inflate (${e?.message ?? e})`);
    }
    return concat(chunks, size);
}

/**
 * Reads a PNG file: {width, height, pixels}, pixels 8-bit RGBA top-down, straight alpha. Every
 * colour type and bit depth, interlaced or not, with tRNS; 16-bit samples keep their high
 * byte. `maxPixels` (nonzero) refuses larger images before anything is inflated or allocated;
 * the image data are inflated no further than the rows need.
 */
export async function fromPNG(bytes, { maxPixels = 0 } = {}) {
    const limit = pixelLimit(maxPixels);
    const chunks = readChunks(bytesOf(bytes, 'bytes'));
    const header = chunks[0];
    if (header.type !== 'IHDR' || header.data.length !== 13) throw invalidPNG('no IHDR chunk first');
    const hv = new DataView(header.data.buffer, header.data.byteOffset, 13);
    const width = hv.getUint32(0), height = hv.getUint32(4);
    const [bitDepth, colourType, compression, filterMethod, interlace] = header.data.subarray(8);
    if (width === 0 || height === 0 || width > 0x7fffffff || height > 0x7fffffff) {
        throw invalidPNG(`an image of ${width} x ${height} pixels`);
    }
    if (!depthsOf[colourType]?.includes(bitDepth)) {
        throw invalidPNG(`colour type ${colourType} with bit depth ${bitDepth}`);
    }
    if (compression !== 0 || filterMethod !== 0 || interlace > 1) {
        throw invalidPNG('an unknown compression, filter or interlace method');
    }
    // width * height is exact below 2 ** 53 and larger than either limit above it.
    if (limit && width * height > limit) {
        throw new ElgError('image too large', `${width} x ${height} pixels, more than ${limit}`);
    }
    if (width * height > largest_png_pixels) {
        throw new ElgError('image too large', `${width} x ${height} pixels, more than the ${largest_png_pixels} a PNG is read into`);
    }

    let palette = null, transparency = null;
    const idat = [];
    for (const c of chunks) {
        if (c.type === 'PLTE') palette = c.data;
        else if (c.type === 'tRNS') transparency = c.data;
        else if (c.type === 'IDAT') idat.push(c.data);
    }
    if (colourType === type_palette && (!palette || palette.length % 3 !== 0 || palette.length === 0)) {
        throw invalidPNG('a palette image without a valid PLTE chunk');
    }
    if (idat.length === 0) throw invalidPNG('no IDAT chunk');

    const channels = channelsOf[colourType];
    const bitsPerPixel = channels * bitDepth;
    const bpp = Math.max(1, bitsPerPixel >> 3);
    const needed = inflatedSize(width, height, bitsPerPixel, interlace);
    const inflated = await inflateBounded(idat, needed + inflate_margin);
    if (inflated.length < needed) {
        throw invalidPNG(`the image data end early: ${inflated.length} of the ${needed} bytes the rows need`);
    }

    let pixels;
    try {
        pixels = new Uint8ClampedArray(width * height * 4);
    } catch {
        throw new ElgError(out_of_memory, `${width} x ${height} pixels of RGBA`);
    }
    const sample = sampleReader(colourType, bitDepth, palette, transparency);
    let at = 0;
    for (const [x0, y0, dx, dy] of interlace ? adam7 : [[0, 0, 1, 1]]) {
        const pw = Math.ceil((width - x0) / dx), ph = Math.ceil((height - y0) / dy);
        if (pw <= 0 || ph <= 0) continue;
        const rowBytes = Math.ceil((pw * bitsPerPixel) / 8);
        let prior = new Uint8Array(rowBytes);
        for (let j = 0; j < ph; j++) {
            const row = inflated.subarray(at + 1, at + 1 + rowBytes);
            unfilter(inflated[at], row, prior, bpp);
            prior = row;
            at += 1 + rowBytes;
            let out = ((y0 + j * dy) * width + x0) * 4;
            for (let i = 0; i < pw; i++, out += dx * 4) sample(row, i, pixels, out);
        }
    }
    return { width, height, pixels };
}

// A function that writes pixel `i` of an unfiltered row as RGBA at `out`.
function sampleReader(colourType, bitDepth, palette, trns) {
    const wide = bitDepth === 16;
    const key = (i) => (trns && trns.length >= 2 * (i + 1) ? (trns[2 * i] << 8) | trns[2 * i + 1] : -1);
    switch (colourType) {
        case type_grey: {
            const grey = key(0);
            if (bitDepth < 8) {
                const mask = (1 << bitDepth) - 1, scale = 255 / mask;
                return (row, i, px, out) => {
                    const bit = i * bitDepth;
                    const v = (row[bit >> 3] >> (8 - bitDepth - (bit & 7))) & mask;
                    px[out] = px[out + 1] = px[out + 2] = v * scale;
                    px[out + 3] = v === grey ? 0 : 255;
                };
            }
            return (row, i, px, out) => {
                const v = wide ? (row[2 * i] << 8) | row[2 * i + 1] : row[i];
                px[out] = px[out + 1] = px[out + 2] = wide ? v >> 8 : v;
                px[out + 3] = v === grey ? 0 : 255;
            };
        }
        case type_rgb: {
            const [r, g, b] = [key(0), key(1), key(2)];
            return (row, i, px, out) => {
                const s = wide ? 6 * i : 3 * i;
                const v = wide
                    ? [(row[s] << 8) | row[s + 1], (row[s + 2] << 8) | row[s + 3], (row[s + 4] << 8) | row[s + 5]]
                    : [row[s], row[s + 1], row[s + 2]];
                px[out] = wide ? v[0] >> 8 : v[0];
                px[out + 1] = wide ? v[1] >> 8 : v[1];
                px[out + 2] = wide ? v[2] >> 8 : v[2];
                px[out + 3] = v[0] === r && v[1] === g && v[2] === b ? 0 : 255;
            };
        }
        case type_palette: {
            const entries = palette.length / 3, mask = (1 << bitDepth) - 1;
            return (row, i, px, out) => {
                const bit = i * bitDepth;
                const index = bitDepth === 8 ? row[i] : (row[bit >> 3] >> (8 - bitDepth - (bit & 7))) & mask;
                if (index >= entries) throw invalidPNG(`palette index ${index} past the ${entries} entries of PLTE`);
                px[out] = palette[3 * index];
                px[out + 1] = palette[3 * index + 1];
                px[out + 2] = palette[3 * index + 2];
                px[out + 3] = trns && index < trns.length ? trns[index] : 255;
            };
        }
        case type_grey_alpha:
            return (row, i, px, out) => {
                const s = wide ? 4 * i : 2 * i;
                px[out] = px[out + 1] = px[out + 2] = row[s];
                px[out + 3] = row[wide ? s + 2 : s + 1];
            };
        default: // type_rgba
            return (row, i, px, out) => {
                const s = wide ? 8 * i : 4 * i, step = wide ? 2 : 1;
                px[out] = row[s];
                px[out + 1] = row[s + step];
                px[out + 2] = row[s + 2 * step];
                px[out + 3] = row[s + 3 * step];
            };
    }
}
