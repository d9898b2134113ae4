// PNG written and read for the module: deflate and inflate are the platform's zlib streams
// (CompressionStream, DecompressionStream), the CRC-32 is this file's own; zip.js takes the
// same CRC-32 from here.
import { ElgError, bytesOf, out_of_memory, pixelLimit } from './errors.js';

// ------------------------------------------------------------------------------------------
// Deflate and CRC-32: the platform's zlib streams, a table of our own.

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
