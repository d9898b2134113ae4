// PNG written and read for the module: the rows are deflated by the module's wasm (elg.js hands
// it in) or the platform's CompressionStream, and inflated by its DecompressionStream; the
// CRC-32 is this file's own, and zip.js takes the same CRC-32 from here.
import { ElgError, bytesOf, out_of_memory, pixelLimit } from './errors.js';

// ------------------------------------------------------------------------------------------
// The platform's zlib streams, and a CRC-32 table of our own.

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
 * The rows of a PNG image, each filtered by Up (Sub for the first): rows of sprites and
 * screenshots repeat the one above or the pixel before, and one fixed filter keeps the loop
 * cheap. RGBA with `alpha`, else RGB.
 */
export function filteredRows(pixels, w, h, alpha) {
    const bpp = alpha ? 4 : 3;
    const rowBytes = w * bpp;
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
    return filtered;
}

/**
 * A PNG file of the pixels (tight top-down RGBA rows, straight alpha), exact: 8-bit RGBA for
 * `depth` 32, RGB (alpha dropped) for 24; by default RGB when every pixel is opaque.
 * `imageData(pixels, width, height, channels)` makes the zlib stream of the filtered rows (the
 * module's wasm, once loaded); without it they are filtered here and deflated by the
 * platform's CompressionStream.
 */
export async function writePNG(rgba, width, height, { depth } = {}, imageData = null) {
    const pixels = bytesOf(rgba, 'rgba');
    const [w, h] = imageSize(width, height);
    if (pixels.length < w * h * 4) throw new ElgError('buffer too small', `${w} x ${h} pixels need ${w * h * 4} bytes`);
    let alpha = depth === 32;
    if (depth === undefined) {
        for (let i = 3; i < w * h * 4 && !alpha; i += 4) alpha = pixels[i] !== 255;
    } else if (depth !== 24 && depth !== 32) {
        throw new ElgError('invalid argument', 'depth is 24 or 32');
    }
    const packed = imageData
        ? imageData(pixels, w, h, alpha ? 4 : 3)
        : await through(new CompressionStream('deflate'), filteredRows(pixels, w, h, alpha));

    // The file written once into its own buffer: signature, IHDR, the IDAT chunks, IEND.
    const idats = Math.max(1, Math.ceil(packed.length / largest_idat));
    const png = new Uint8Array(signature.length + 25 + packed.length + 12 * idats + 12);
    const dv = new DataView(png.buffer);
    png.set(signature);
    let at = signature.length;
    const put = (type, data) => {
        dv.setUint32(at, data.length);
        for (let i = 0; i < 4; i++) png[at + 4 + i] = type.charCodeAt(i);
        png.set(data, at + 8);
        dv.setUint32(at + 8 + data.length, crc32(png.subarray(at + 4, at + 8 + data.length)));
        at += 12 + data.length;
    };
    const ihdr = new Uint8Array(13);
    new DataView(ihdr.buffer).setUint32(0, w);
    new DataView(ihdr.buffer).setUint32(4, h);
    ihdr[8] = 8;
    ihdr[9] = alpha ? type_rgba : type_rgb;
    put('IHDR', ihdr);
    for (let i = 0; i < idats; i++) put('IDAT', packed.subarray(i * largest_idat, Math.min(packed.length, (i + 1) * largest_idat)));
    put('IEND', new Uint8Array(0));
    return png;
}

// ------------------------------------------------------------------------------------------
// Reading PNG
//
// As elgtool reads PNG, rule for rule and in its words (src/imageio: png_transparency.cpp, then
// read_png_stb.cpp's walk of the chunks), so that a file gives the same pixels, or the same
// refusal, in the page as on the command line: the readers share one table of hostile files.

const invalidPNG = (detail) => new ElgError('invalid PNG', detail);
const badPNG = (why) => invalidPNG(`bad PNG file (${why})`);
const truncated = 'truncated PNG file';

// Bits of each colour type's samples that a depth may take.
const depthsOf = { [type_grey]: [1, 2, 4, 8, 16], [type_rgb]: [8, 16], [type_palette]: [1, 2, 4, 8], [type_grey_alpha]: [8, 16], [type_rgba]: [8, 16] };
const channelsOf = { [type_grey]: 1, [type_rgb]: 3, [type_palette]: 1, [type_grey_alpha]: 2, [type_rgba]: 4 };
// Adam7: each pass's first column and row and its steps.
const adam7 = [[0, 0, 8, 8], [4, 0, 8, 8], [0, 4, 4, 8], [2, 0, 4, 4], [0, 2, 2, 4], [1, 0, 2, 2], [0, 1, 1, 2]];
const largest_length = 0x7fffffff;
// Chunks other than the image data are never needed: one larger than this is refused.
const largest_chunk = 1 << 24;
// Deflate makes at most 1032 bytes of one; the margin covers the zlib stream's framing.
const deflate_most_ratio = 1032, deflate_margin = 1 << 16;

const typeAt = (png, at) => String.fromCharCode(png[at + 4], png[at + 5], png[at + 6], png[at + 7]);
const isCritical = (type) => (type.charCodeAt(0) & 0x20) === 0;

// The tRNS chunk as elgtool takes it (png_transparency.cpp): kept wherever it says something
// (moved after PLTE, cut to the palette's entries), passed over with a warning where it cannot
// (a colour key of the wrong length, an image with alpha, a second tRNS, one after the image
// data); a suggested palette after the image data left out; a first chunk other than IHDR and
// a second PLTE refused. {png, warning}: the file, mended where it had to be.
function mendTransparency(png, dv) {
    const unchanged = { png, warning: '' };
    if (png.length < 20) return unchanged;
    if (typeAt(png, 8) !== 'IHDR') throw badPNG('missing IHDR chunk');
    if (dv.getUint32(8) !== 13 || png.length < 33) return unchanged;
    const bitDepth = png[24], colourType = png[25];
    const chunks = [], warnings = [];
    let plte = null, trns = null, imageData = false, at = 33;
    for (; png.length - at >= 12;) {
        const length = dv.getUint32(at);
        if (length > png.length - at - 12) break;
        const type = typeAt(png, at);
        if (type === 'IEND') break;
        const c = { at, end: at + 12 + length, data: png.subarray(at + 8, at + 8 + length), crcOk: crc32(png.subarray(at + 4, at + 8 + length)) === dv.getUint32(at + 8 + length), dropped: false };
        if (type === 'IDAT') {
            imageData = true;
        } else if (type === 'PLTE') {
            if (plte) throw badPNG('duplicate PLTE chunk');
            // A suggested palette after an RGB image's data, or any in a grey image, says nothing.
            if (colourType === type_grey || colourType === type_grey_alpha || (imageData && colourType !== type_palette)) c.dropped = true;
            else plte = c;
        } else if (type === 'tRNS') {
            if (colourType === type_palette && length === 0 && !imageData) {
                c.dropped = true; // no entry: it says nothing, and a later tRNS is the one
            } else if (imageData) {
                c.dropped = true;
                warnings.push('tRNS chunk after the image data passed over');
            } else if (trns) {
                c.dropped = true;
                warnings.push('second tRNS chunk passed over');
            } else {
                trns = c;
            }
        }
        chunks.push(c);
        at = c.end;
    }
    let kept = null, mended = false, moved = false;
    if (trns && trns.crcOk) {
        const n = trns.data.length;
        if (colourType === type_palette) {
            if (plte && plte.crcOk && n > 0) {
                kept = trns.data.subarray(0, Math.min(n, Math.floor(plte.data.length / 3)));
                moved = trns.at < plte.at;
                mended = moved || kept.length !== n;
            }
        } else if (colourType === type_grey || colourType === type_rgb) {
            if (n !== (colourType === type_grey ? 2 : 6)) {
                warnings.push(`tRNS chunk of ${n} ${n === 1 ? 'byte' : 'bytes'} passed over: the colour key of ${colourType === type_grey ? 'a grey image has 2' : 'an RGB image has 6'}`);
                mended = true;
            } else if (bitDepth < 16) {
                // A key above the samples' bits: its low bits are the key, as libpng and Pillow take it.
                const most = (1 << bitDepth) - 1, masked = new Uint8Array(n);
                let outOfRange = false;
                for (let i = 0; i + 1 < n; i += 2) {
                    const v = (trns.data[i] << 8) | trns.data[i + 1];
                    outOfRange ||= v > most;
                    masked[i + 1] = v & most;
                }
                if (outOfRange) {
                    kept = masked;
                    mended = true;
                    warnings.push(`tRNS colour key beyond ${bitDepth}-bit samples: its low bits taken`);
                }
            }
        } else if (colourType === type_grey_alpha || colourType === type_rgba) {
            warnings.push('tRNS chunk passed over: the image has an alpha channel of its own');
            mended = true;
        }
    }
    const warning = warnings.join('; ');
    if (!mended && !chunks.some((c) => c.dropped)) return { png, warning };
    const parts = [png.subarray(0, 33)];
    for (const c of chunks) {
        const isTrns = c === trns;
        if (!c.dropped && !(isTrns && mended)) parts.push(png.subarray(c.at, c.end));
        if (isTrns && mended && !moved && kept && kept.length) parts.push(chunk('tRNS', kept));
        if (c === plte && moved) parts.push(chunk('tRNS', kept));
    }
    parts.push(png.subarray(at));
    return { png: concat(parts, parts.reduce((n, p) => n + p.length, 0)), warning };
}

// The header's rules, in elgtool's words.
function checkHeader(width, height, bitDepth, colourType, compression, filterMethod, interlace) {
    if (width === 0 || width > largest_length) throw badPNG('invalid image width');
    if (height === 0 || height > largest_length) throw badPNG('invalid image height');
    if (![1, 2, 4, 8, 16].includes(bitDepth)) throw badPNG('invalid bit depth');
    if (!depthsOf[colourType]) throw badPNG('invalid color type');
    if (!depthsOf[colourType].includes(bitDepth)) throw badPNG('invalid bit depth');
    if (compression !== 0) throw badPNG('invalid compression method');
    if (filterMethod !== 0) throw badPNG('invalid filter method');
    if (interlace > 1) throw badPNG('invalid interlace method');
}

// The bytes of the IDAT chunks, as far as the file's chunks go, none checked yet.
function imageDataBytes(png, dv) {
    let total = 0;
    for (let at = 8; png.length - at >= 12;) {
        const length = dv.getUint32(at);
        const there = Math.min(length, png.length - at - 8);
        const type = typeAt(png, at);
        if (type === 'IDAT') total += there;
        if (there < length || type === 'IEND') break;
        at += 12 + length;
    }
    return total;
}

// The chunks after the header, to IEND, checked in elgtool's order: where a chunk stands is
// judged from its type before its data are read; then its CRC (an error in a critical chunk
// fails, a damaged ancillary one is passed over); then what it holds.
function walkChunks(png, dv, at, colourType, bitDepth) {
    let palette = null, transparency = null, dataEnded = false;
    const idat = [];
    for (;;) {
        if (at > png.length || png.length - at < 8) throw invalidPNG(truncated);
        const length = dv.getUint32(at);
        if (length > largest_length) throw badPNG('invalid chunk length');
        const type = typeAt(png, at);
        if (idat.length && type !== 'IDAT') dataEnded = true;
        if (type === 'IDAT') {
            if (colourType === type_palette && !palette) throw badPNG('missing PLTE for indexed image');
            if (dataEnded) throw badPNG('invalid chunk position');
        } else if (type === 'IEND') {
            if (length !== 0) throw badPNG('invalid chunk length');
            if (!idat.length) throw badPNG('invalid chunk position');
            if (png.length - at - 8 >= 4 && dv.getUint32(at + 8) !== crc32(png.subarray(at + 4, at + 8))) {
                throw invalidPNG('PNG CRC error');
            }
            return { palette, transparency, idat };
        } else if (type === 'IHDR') {
            throw badPNG('invalid chunk position');
        } else if (type === 'PLTE') {
            if (idat.length || transparency) throw badPNG('invalid chunk position');
            if (palette) throw badPNG('duplicate PLTE chunk');
            if (colourType === type_grey || colourType === type_grey_alpha) throw badPNG('invalid chunk position');
        } else if (isCritical(type)) {
            throw badPNG('unknown critical chunk');
        }
        if (png.length - at - 8 < length + 4) throw invalidPNG(truncated);
        if (type === 'tRNS') {
            if (idat.length) throw badPNG('invalid chunk position');
            if (transparency) throw badPNG('duplicate tRNS chunk');
            if (colourType === type_grey_alpha || colourType === type_rgba) throw badPNG('tRNS chunk with incompatible color type');
            if (colourType === type_palette && !palette) throw badPNG('missing palette (PLTE) for tRNS chunk');
        }
        const data = png.subarray(at + 8, at + 8 + length);
        const crcOk = crc32(png.subarray(at + 4, at + 8 + length)) === dv.getUint32(at + 8 + length);
        at += 12 + length;
        if (!crcOk) {
            if (isCritical(type)) throw invalidPNG('PNG CRC error');
            continue;
        }
        if (type === 'IDAT') {
            idat.push(data);
        } else if (type === 'PLTE') {
            const entries = data.length / 3;
            if (data.length % 3 !== 0 || entries === 0 || entries > 256 || (colourType === type_palette && entries > 2 ** bitDepth)) {
                throw badPNG('invalid chunk length');
            }
            palette = data;
        } else if (data.length > largest_chunk) {
            throw invalidPNG('PNG metadata beyond the limit of 16 MiB a chunk');
        } else if (type === 'tRNS') {
            if (colourType === type_palette ? data.length === 0 || data.length > palette.length / 3 : data.length !== (colourType === type_grey ? 2 : 6)) {
                throw badPNG('invalid chunk length');
            }
            transparency = data;
        }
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
        default: throw badPNG('invalid scanline filter');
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

// Compressed data go to the inflater in pieces this large, each awaited, so that what it has
// produced and not yet been read stays small (deflate expands a byte to 1032 at most).
const inflate_piece = 16384;
// The largest image fromPNG makes, as elgtool's: 65535 pixels a side (ELG's own limit) and
// 1 GiB of RGBA.
const largest_png_side = 65535, largest_png_bytes = 2 ** 30;

// Inflates the IDAT chunks' data into the `needed` bytes the rows take, as elgtool inflates them:
// what the stream holds wrong before it goes past the rows (a bad block, the checksum of a
// stream that ends with the rows) fails; what follows the rows is not looked at, and a stream
// cut after them is whole enough. The platform's inflater drops what a failing piece made, so
// that a failure is looked at again in small pieces, to tell whether the rows came out first.
const fine_piece = 64;
async function inflateRows(parts, needed, piece = inflate_piece) {
    const stream = new DecompressionStream('deflate');
    const writer = stream.writable.getWriter();
    const reader = stream.readable.getReader();
    let stopped = false;
    const feeding = (async () => {
        for (const part of parts) {
            for (let at = 0; at < part.length && !stopped; at += piece) {
                await writer.write(part.subarray(at, Math.min(part.length, at + piece)));
            }
        }
        if (!stopped) await writer.close();
    })();
    feeding.catch(() => {}); // a failure shows on the reading side
    const stop = () => {
        stopped = true;
        reader.cancel().catch(() => {});
        writer.abort().catch(() => {});
    };
    const rows = new Uint8Array(needed);
    let size = 0;
    try {
        while (size <= needed) {
            const { done, value } = await reader.read();
            if (done) break;
            if (size < needed) rows.set(value.subarray(0, needed - size), size);
            size += value.length;
        }
        if (size > needed) stop();
    } catch (e) {
        stop();
        const cut = e?.code === 'Z_BUF_ERROR'; // Node's word for a stream that ends early
        if (cut) {
            if (size >= needed) return rows;
            throw badPNG('IDAT stream too short');
        }
        if (piece > fine_piece) return inflateRows(parts, needed, fine_piece);
        throw badPNG('IDAT stream error');
    }
    if (size < needed) throw badPNG('IDAT stream too short');
    return rows;
}

/**
 * Reads a PNG file: {width, height, pixels, warning}, pixels 8-bit RGBA top-down, straight
 * alpha. Every colour type and bit depth, interlaced or not, with tRNS; 16-bit samples keep
 * their high byte; an index past the palette is opaque black. `warning` says what was passed
 * over ('' for nothing): a tRNS chunk that cannot apply. `maxPixels` (nonzero) refuses larger
 * images before anything is inflated or allocated. Read as elgtool reads it, in its words.
 */
export async function fromPNG(bytes, { maxPixels = 0 } = {}) {
    const limit = pixelLimit(maxPixels);
    const given = bytesOf(bytes, 'bytes');
    if (given.length < 8 || signature.some((b, i) => given[i] !== b)) throw invalidPNG('not a PNG file');
    const { png, warning } = mendTransparency(given, new DataView(given.buffer, given.byteOffset, given.byteLength));
    const dv = new DataView(png.buffer, png.byteOffset, png.byteLength);
    if (png.length - 8 < 8) throw invalidPNG(truncated);
    if (dv.getUint32(8) > largest_length) throw badPNG('invalid chunk length');
    if (png.length - 16 < dv.getUint32(8)) throw invalidPNG(truncated);
    if (typeAt(png, 8) !== 'IHDR') throw badPNG('missing IHDR chunk');
    if (dv.getUint32(8) !== 13) throw badPNG('invalid IHDR chunk size');
    const width = dv.getUint32(16), height = dv.getUint32(20);
    const [bitDepth, colourType, compression, filterMethod, interlace] = png.subarray(24, 29);
    checkHeader(width, height, bitDepth, colourType, compression, filterMethod, interlace);
    // A CRC that the file does not hold is missed later, as truncation.
    if (png.length >= 33 && crc32(png.subarray(12, 29)) !== dv.getUint32(29)) throw invalidPNG('PNG CRC error');
    // width * height is exact below 2 ** 53 and larger than either limit above it.
    if (width > largest_png_side || height > largest_png_side) {
        throw new ElgError('image too large', `${width} x ${height}, at most ${largest_png_side} pixels a side`);
    }
    if (limit && width * height > limit) {
        throw new ElgError('image too large', `${width} x ${height} pixels, more than ${limit}`);
    }
    if (width * height > largest_png_bytes / 4) {
        throw new ElgError('image too large', `${width} x ${height}, more than the ${largest_png_bytes >> 20} MiB limit for pixels`);
    }
    const channels = channelsOf[colourType];
    const bitsPerPixel = channels * bitDepth;
    // A few bytes that claim a huge image are refused before anything is inflated.
    const least = interlace ? Math.floor((width * bitsPerPixel * height) / 8) : height * (1 + Math.ceil((width * bitsPerPixel) / 8));
    const dataBytes = imageDataBytes(png, dv);
    if (dataBytes * deflate_most_ratio + deflate_margin < least) {
        throw invalidPNG(`${truncated} (${dataBytes} bytes of image data cannot hold ${width} x ${height} pixels)`);
    }
    const { palette, transparency, idat } = walkChunks(png, dv, 33, colourType, bitDepth);

    const bpp = Math.max(1, bitsPerPixel >> 3);
    const inflated = await inflateRows(idat, inflatedSize(width, height, bitsPerPixel, interlace));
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
    return { width, height, pixels, warning };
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
                if (index >= entries) { // opaque black, as libpng reads it
                    px[out] = px[out + 1] = px[out + 2] = 0;
                    px[out + 3] = 255;
                    return;
                }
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
