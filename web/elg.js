// ELG images in JavaScript: libelg compiled to WebAssembly (elg.wasm, which imports nothing),
// and PNG written and read by png.js, its rows filtered and deflated by the wasm.
// Works in browsers, in Web Workers and in Node 18 or later; no dependencies.
//
// The wasm is a plain library: this module lends it every buffer from one region of its
// memory, above the library's own data, reused by each call (the calls are synchronous, so
// none overlaps another). Memory grows for a larger image and never shrinks.
import { ElgError, bytesOf, out_of_memory, pixelLimit } from './errors.js';
import { crc32, fromPNG, writePNG } from './png.js';

export { ElgError, crc32, fromPNG };

const status_ok = 0;
const status_buffer_too_small = 5;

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
const edit_at = 208; // elg_edit_depth's depth, then its alpha_dropped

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

// A caller's buffer for decode's pixels: bytes of their own, not a view of other elements.
function outputOf(out) {
    if (out instanceof Uint8ClampedArray || out instanceof Uint8Array) return out;
    throw new ElgError('invalid argument', 'out must be a Uint8ClampedArray or Uint8Array');
}

function statusText(status) {
    return textAt(wasm.exports.elg_status_text(status) >>> 0);
}

// The NUL-ended text at `at` of the wasm's memory.
function textAt(at) {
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
// PNG

// The zlib stream of a PNG's filtered rows, made by the wasm in one pass over memory reused
// from image to image (a fresh buffer for each image costs a browser more than the deflate,
// and more the more workers there are).
function pngImageData(pixels, width, height, channels) {
    begin();
    const e = wasm.exports;
    const workSize = e.web_png_data_work_size(width, height, channels) >>> 0;
    const bound = e.web_png_data_bound(width, height, channels) >>> 0;
    if (!workSize || !bound) throw new ElgError('image too large', `${width} x ${height} pixels for PNG`);
    const rgba = take(width * height * 4);
    const work = take(workSize);
    const out = take(bound);
    heapBytes().set(pixels.subarray(0, width * height * 4), rgba);
    const size = e.web_png_data(rgba, width, height, channels, work, out) >>> 0;
    if (size === 0 || size > bound) throw new ElgError('invalid argument', `${width} x ${height} pixels for PNG`);
    return heapBytes().slice(out, out + size);
}

/**
 * A PNG file of the pixels (tight top-down RGBA rows, straight alpha), exact: 8-bit RGBA for
 * `depth` 32, RGB (alpha dropped) for 24; by default RGB when every pixel is opaque. The rows
 * are deflated by the wasm once init() has resolved, by the platform's CompressionStream before.
 */
export function toPNG(rgba, width, height, options = {}) {
    return writePNG(rgba, width, height, options, wasm ? pngImageData : null);
}

// ------------------------------------------------------------------------------------------
// Decoding

const layouts = { BGRA: 0, RGBA: 1 };
const stops = ['full', 'terminator', 'end-of-data', 'damaged'];
const decode_opaque = 1; // ELG_DECODE_OPAQUE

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
 * `opaque` gives a 24-bit image alpha 255 in every pixel, those no code reaches included.
 * A damaged or short stream still decodes: `report` says where each plane stopped.
 */
export function decode(bytes, { layout = 'RGBA', bottomUp = false, maxPixels = 0, opaque = false, out } = {}) {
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
    const flags = opaque ? decode_opaque : 0;
    const first = exports.elg_decode_with_flags(data, file.length, options, flags, 0, 0, stride, 0, 0,
        record(report_at));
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
        const result = exports.elg_decode_with_flags(data, file.length, options, flags, at, pixelBytes,
            stride, work, workBytes, record(report_at));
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

// What is wrong with a `like` file the library refused, in words: its header, or a chunk list
// that is cut or holds a length that cannot be; '' when the file is sound (the trouble is
// elsewhere).
function likeTrouble(at, like) {
    if (!like) return '';
    const status = wasm.exports.elg_read_info(at, like.length, record(info_at));
    if (status !== status_ok) return 'the like file';
    const text = take(text_capacity);
    wasm.exports.elg_chunk_list_text(at, like.length, text, text_capacity);
    const words = textAt(text);
    return words ? `the like file's ${words}` : '';
}

// The options record of an encoding, `like` copied into the wasm's memory first: [record,
// likeAt, likeBytes].
function placeEncodeOptions(options) {
    const { level = 0, depth = 0, form = 0, aux1 = 0, aux2 = 0, like, layout = 'RGBA', bottomUp = false } = options;
    const likeBytes = like === undefined || like === null ? null : bytesOf(like, 'like');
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
    return [o, likeAt, likeBytes];
}

/**
 * Encodes `width` x `height` pixels (tight top-down rows, 4 bytes a pixel, straight alpha, red
 * first unless `layout` is 'BGRA') into an ELG file. `level` 1 to 9 (0: the default), `depth`
 * 24, 32 or 0 (24 when every pixel is opaque), `form` 0 (short header), 1 or 2 with `aux1` and
 * `aux2`; `like`: an ELG file whose header form, fields and chunks the new file keeps.
 */
export function encode(rgba, width, height, options = {}) {
    begin();
    const pixels = bytesOf(rgba, 'rgba');
    const w = width >>> 0, h = height >>> 0;
    if (w !== width || h !== height) throw new TypeError('width and height must be whole numbers from 0');
    const { exports } = wasm;
    const [o, likeAt, likeBytes] = placeEncodeOptions(options);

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

/**
 * The library's rule for an edit written with the header of its original (`like`), as elgtool
 * and the Python package follow it: {depth, alphaDropped}. `depth` is the one asked for
 * (options.depth 24 or 32), else the original's, else 0 (encode's own choice) without `like`;
 * `alphaDropped` is true when that depth is 24 and a pixel is not opaque. Takes encode's
 * pixels and options; throws as encode does for those it refuses.
 */
export function editDepth(rgba, width, height, options = {}) {
    begin();
    const pixels = bytesOf(rgba, 'rgba');
    const w = width >>> 0, h = height >>> 0;
    if (w !== width || h !== height) throw new TypeError('width and height must be whole numbers from 0');
    const [o, likeAt, likeBytes] = placeEncodeOptions(options);
    const input = take(pixels.length);
    heapBytes().set(pixels, input);
    const status = wasm.exports.elg_edit_depth(input, pixels.length, w, h, w * 4, o, record(edit_at), record(edit_at + 4));
    if (status !== status_ok) fail(status, likeTrouble(likeAt, likeBytes));
    const dv = view();
    return { depth: dv.getUint32(record(edit_at), true), alphaDropped: dv.getInt32(record(edit_at + 4), true) !== 0 };
}

// ------------------------------------------------------------------------------------------
// The library's words and its one rule for telling an ELG file from others, for front ends
// that must say what elgtool says.

const text_capacity = 256;
// The library looks at the first bytes only.
const sniffed_bytes = 64;

function placeStart(bytes) {
    const file = bytesOf(bytes, 'bytes');
    const size = Math.min(file.length, sniffed_bytes);
    const at = take(size);
    heapBytes().set(file.subarray(0, size), at);
    return [at, size];
}

/** Whether the file's first bytes are an ELG file's (elg_plausible: the rule elgtool uses). */
export function plausible(bytes) {
    begin();
    const [at, size] = placeStart(bytes);
    return wasm.exports.elg_plausible(at, size) !== 0;
}

/** 'ELG', 'PNG', 'BMP' or another format the library names ('JPEG', 'PPM', ...) as the file's
 * first bytes say, or null for none of these. */
export function fileKind(bytes) {
    begin();
    const [at, size] = placeStart(bytes);
    const kind = wasm.exports.elg_file_kind(at, size) >>> 0;
    return kind === 0 ? null : textAt(kind);
}

/** elgtool's words for bytes it does not read as ELG ("not an ELG file: it starts like a PNG",
 * "truncated header", "unsupported type/depth 71", ...); '' for bytes that are plausible. */
export function refusalText(bytes) {
    begin();
    const [at, size] = placeStart(bytes);
    const text = take(text_capacity);
    wasm.exports.elg_refusal_text(at, size, text, text_capacity);
    return textAt(text);
}

/** How a plane of decode's report ended, as elgtool info says it: "filled", or "ran out at
 * byte 12 after 3 of 16 pixels" for an image of `total` pixels. */
export function planeEndText(plane, total) {
    begin();
    const stop = stops.indexOf(plane?.stop);
    if (stop < 0) throw new TypeError('plane must be a plane of decode\'s report');
    const at = take(24), text = take(text_capacity);
    const dv = view();
    dv.setUint32(at, stop, true);
    dv.setBigUint64(at + 8, BigInt(plane.decoded), true);
    dv.setBigUint64(at + 16, BigInt(plane.stopOffset), true);
    wasm.exports.elg_plane_end_text(at, BigInt(total), text, text_capacity);
    return textAt(text);
}

/** Whether a plane's ending is a fault: the stream ran out or met a damaged code. */
export function isFault(plane) {
    begin();
    const stop = stops.indexOf(plane?.stop);
    return stop >= 0 && wasm.exports.elg_stop_is_fault(stop) !== 0;
}

// ------------------------------------------------------------------------------------------
// What a viewer does with a decoded image

const planes = [['color', 0], ['alpha', 1]]; // ELG_PLANE_COLOR, ELG_PLANE_ALPHA

function placeReport(at, report) {
    const dv = view();
    planes.forEach(([name], i) => {
        const plane = report?.[name];
        const stop = stops.indexOf(plane?.stop);
        if (stop < 0) throw new TypeError('report must be decode\'s report');
        dv.setUint32(at + 24 * i, stop, true);
        dv.setBigUint64(at + 24 * i + 8, BigInt(plane.decoded), true);
        dv.setBigUint64(at + 24 * i + 16, BigInt(plane.stopOffset), true);
    });
}

/** The warnings of a decode, in elgtool's words: one line for each plane whose stream ran out or
 * met a damaged code ("colour plane ran out at byte 12 after 3 of 16 pixels"), colour first;
 * none for a sound image. `image` is decode's result ({width, height, depth, report}). */
export function faultLines(image) {
    begin();
    const info = take(48), report = take(48), text = take(text_capacity);
    const dv = view();
    dv.setUint32(info + 8, image.depth >>> 0, true);
    dv.setUint32(info + 12, image.width >>> 0, true);
    dv.setUint32(info + 16, image.height >>> 0, true);
    placeReport(report, image.report);
    const lines = [];
    for (const [, plane] of planes) {
        if (wasm.exports.elg_plane_fault_text(info, report, plane, text, text_capacity) >>> 0 !== 0) {
            lines.push(textAt(text));
        }
    }
    return lines;
}

const size_max = 0xffffffff; // SIZE_MAX on wasm32

/** The bytes of the file's header with its chunk list, where the payload begins: 8, 13, or a
 * form 2 file's 13 with its chunks and the byte 0 that ends them. 0 while `bytes` end inside it
 * (more bytes may complete it); -1 when no more bytes can (a type/depth byte of no header form,
 * a chunk length below 4). */
export function headerSize(bytes) {
    begin();
    const file = bytesOf(bytes, 'bytes');
    const at = take(file.length);
    heapBytes().set(file, at);
    const size = wasm.exports.elg_header_size(at, file.length) >>> 0;
    return size === size_max ? -1 : size;
}

/** The most payload bytes that decoding a `width` x `height` image of `depth` bits can read:
 * a reader may stop at the payload's offset plus this, and decode the same. */
export function payloadBound(width, height, depth) {
    begin();
    return Number(wasm.exports.elg_payload_bound(width >>> 0, height >>> 0, depth >>> 0));
}
