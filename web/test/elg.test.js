// The module under Node's test runner, against the staged tree (ELG_WEB_DIR: elg.js beside
// elg.wasm). With ELG_READER_CASES (make_reader_cases), ELGTOOL and ImageMagick's convert, it
// also checks decoding against the reference decoders and PNG against independent codecs.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { inflateSync } from 'node:zlib';
import { join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const webDir = process.env.ELG_WEB_DIR ?? fileURLToPath(new URL('../../build/wasm/web/', import.meta.url));
const moduleURL = pathToFileURL(join(webDir, 'elg.js')).href;
const elg = await import(moduleURL);
await elg.init();
const { readInfo, decode, encode, editDepth, toPNG, fromPNG, ElgError } = elg;

const tool = (name) => (process.env[name] && existsSync(process.env[name]) ? process.env[name] : null);
const convert = spawnSync('convert', ['-version']).status === 0 ? 'convert' : null;

function tempDir(t) {
    const dir = mkdtempSync(join(tmpdir(), 'elg-web-'));
    t.after(() => rmSync(dir, { recursive: true, force: true }));
    return dir;
}

const le16 = (v) => [v & 0xff, v >> 8];
const shortHeader = (depth, w, h) => Uint8Array.from([69, 76, 71, depth, ...le16(w), ...le16(h)]);
const form1Header = (depth, w, h, aux1, aux2) =>
    Uint8Array.from([69, 76, 71, 1, depth, ...le16(aux1), ...le16(aux2), ...le16(w), ...le16(h)]);
const form2Header = (depth, w, h, aux1, aux2, chunks) =>
    Uint8Array.from([69, 76, 71, 2, depth, ...le16(w), ...le16(h), ...le16(aux1), ...le16(aux2), ...chunks]);

function throwsStatus(fn, status) {
    let error;
    try {
        fn();
    } catch (e) {
        error = e;
    }
    assert.ok(error instanceof ElgError, `expected an ElgError "${status}", got ${error}`);
    assert.equal(error.status, status);
    assert.ok(error.message.startsWith(status));
    return error;
}

async function rejectsStatus(promise, status) {
    await assert.rejects(promise, (e) => e instanceof ElgError && e.status === status);
}

// A sprite: every colour under every alpha, including colour under fully transparent pixels.
function sprite(w, h, seed = 1) {
    const px = new Uint8ClampedArray(w * h * 4);
    let s = seed;
    for (let i = 0; i < w * h; i++) {
        s = (s * 1103515245 + 12345) >>> 0;
        const x = i % w, y = (i / w) | 0;
        px[4 * i] = (x * 7) & 0xff;
        px[4 * i + 1] = x < w / 2 ? (y * 5) & 0xff : s >>> 24;
        px[4 * i + 2] = (x ^ y) & 0xff;
        px[4 * i + 3] = [0, 255, 128, (s >>> 16) & 0xff][(x >> 2) & 3];
    }
    return px;
}

test('init is idempotent and takes a URL, a path, bytes or a compiled module', async () => {
    await elg.init(); // a second call, whatever its argument
    await elg.init('no such file.wasm');
    const bytes = readFileSync(join(webDir, 'elg.wasm'));
    const sources = [
        new URL('elg.wasm', moduleURL),
        join(webDir, 'elg.wasm'),
        bytes,
        bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.length),
        await WebAssembly.compile(bytes),
    ];
    const file = readFileSync(new URL('../../examples/badge.elg', import.meta.url));
    const expected = decode(file).pixels;
    for (const [i, source] of sources.entries()) {
        const fresh = await import(`${moduleURL}?source=${i}`);
        assert.throws(() => fresh.readInfo(file), /init/);
        await fresh.init(source);
        assert.deepEqual(fresh.decode(file).pixels, expected);
    }
    const missing = await import(`${moduleURL}?source=missing`);
    await assert.rejects(missing.init(join(webDir, 'missing.wasm')), /ENOENT/);
});

test('readInfo gives every field of the three header forms, and the fields read on failure', () => {
    const chunks = [7, ...[6, 0, 0, 0], 1, 2, 0]; // one chunk of two bytes, then the end byte
    const cases = [
        [shortHeader(24, 5, 3), { form: 0, typeDepth: 24, depth: 24, width: 5, height: 3, aux1: 0, aux2: 0, chunkCount: 0, payloadOffset: 8, payloadSize: 0, chunks: [] }],
        [form1Header(32, 300, 2, 7, 65535), { form: 1, typeDepth: 1, depth: 32, width: 300, height: 2, aux1: 7, aux2: 65535, chunkCount: 0, payloadOffset: 13, payloadSize: 0, chunks: [] }],
        [Uint8Array.from([...form2Header(24, 1, 1, 3, 4, chunks), 9, 9]), { form: 2, typeDepth: 2, depth: 24, width: 1, height: 1, aux1: 3, aux2: 4, chunkCount: 1, payloadOffset: 21, payloadSize: 2, chunks: [{ id: 7, length: 6, cut: false, offset: 13, bodyOffset: 18, bodySize: 2 }] }],
    ];
    for (const [file, info] of cases) assert.deepEqual(readInfo(file), info);
    // A chunk whose body the file ends inside: what is there, and the list ends with it.
    const cut = form2Header(24, 1, 1, 0, 0, [7, ...[10, 0, 0, 0], 1, 2]);
    assert.deepEqual(readInfo(cut).chunks, [{ id: 7, length: 10, cut: true, offset: 13, bodyOffset: 18, bodySize: 2 }]);

    assert.equal(throwsStatus(() => readInfo(Uint8Array.of(69, 76, 71)), 'truncated header').info.typeDepth, 0);
    assert.equal(throwsStatus(() => readInfo(shortHeader(32, 1, 1).subarray(0, 6)), 'truncated header').info.typeDepth, 32);
    assert.equal(throwsStatus(() => readInfo(Uint8Array.of(0, 0, 0, 9)), 'unsupported type/depth').info.typeDepth, 9);
    const depth = throwsStatus(() => readInfo(form1Header(16, 2, 2, 0, 0)), 'unsupported depth');
    assert.equal(depth.info.depth, 16);
    assert.equal(depth.info.width, 2);
    assert.throws(() => readInfo('ELG'), TypeError);
});

test('decode gives the reference decoders\' pixels in both layouts and both row orders', { skip: !tool('ELG_READER_CASES') && 'no make_reader_cases' }, (t) => {
    const dir = tempDir(t);
    execFileSync(process.env.ELG_READER_CASES, [dir]);
    const names = readdirSync(dir).filter((n) => n.endsWith('.elg'));
    assert.ok(names.length >= 8);
    for (const name of names) {
        const file = readFileSync(join(dir, name));
        const bgra = new Uint8ClampedArray(readFileSync(join(dir, name.replace('.elg', '.bgra'))));
        const { width, height } = readInfo(file);
        const rgba = bgra.slice();
        for (let i = 0; i < rgba.length; i += 4) [rgba[i], rgba[i + 2]] = [bgra[i + 2], bgra[i]];
        const flipped = new Uint8ClampedArray(bgra.length);
        for (let y = 0; y < height; y++) flipped.set(bgra.subarray(y * width * 4, (y + 1) * width * 4), (height - 1 - y) * width * 4);
        assert.deepEqual(decode(file).pixels, rgba, name);
        assert.deepEqual(decode(file, { layout: 'BGRA' }).pixels, bgra, name);
        assert.deepEqual(decode(file, { layout: 'BGRA', bottomUp: true }).pixels, flipped, name);
        // Exact-length copies at odd offsets: the wasm sees only the bytes given.
        const odd = new Uint8Array(file.length + 3);
        odd.set(file, 3);
        assert.deepEqual(decode(odd.subarray(3)).pixels, rgba, name);
    }
});

test('decode reports where each plane stopped, and refuses what the library refuses', () => {
    const file = encode(sprite(9, 7), 9, 7, { level: 3 });
    const whole = decode(file);
    assert.deepEqual(whole.report.color.stop, 'full');
    assert.equal(whole.report.color.decoded, 63);
    assert.equal(whole.report.alpha.stop, 'full');
    assert.equal(whole.report.alpha.decoded, 63);
    assert.equal(whole.report.alpha.stopOffset, file.length);

    const cut = decode(file.subarray(0, file.length - 5));
    assert.equal(cut.report.alpha.stop, 'end-of-data');
    assert.equal(cut.report.alpha.stopOffset, file.length - 5);
    assert.ok(cut.report.alpha.decoded < 63);
    assert.equal(cut.pixels.length, 9 * 7 * 4);

    const empty = decode(shortHeader(24, 0, 5));
    assert.equal(empty.pixels.length, 0);
    assert.equal(empty.report.alpha.stop, 'full'); // all zero for 24-bit

    throwsStatus(() => decode(file, { maxPixels: 62 }), 'image too large');
    assert.equal(decode(file, { maxPixels: 63 }).pixels.length, 63 * 4);
    throwsStatus(() => decode(file, { layout: 'ARGB' }), 'invalid argument');
    throwsStatus(() => decode(file.subarray(0, 7)), 'truncated header');
    // A header that promises 65535 x 65535 pixels of nothing.
    throwsStatus(() => decode(shortHeader(32, 65535, 65535), { maxPixels: 1 << 24 }), 'image too large');
    // Without a limit its 16 GiB of pixels cannot be had where sizes have 32 bits.
    const huge = throwsStatus(() => decode(shortHeader(32, 65535, 65535)), 'out of memory');
    assert.equal(huge.info.width, 65535);
    throwsStatus(() => encode(new Uint8Array(16), 65535, 65535), 'out of memory');
});

test('decode into a caller\'s out gives the same pixels, and refuses an out of the wrong size or type', () => {
    const file = encode(sprite(9, 7), 9, 7, { level: 3 });
    const cut = file.subarray(0, file.length - 5); // pixels that no code reaches are 0
    const bytes = 9 * 7 * 4;
    for (const [source, options] of [[file, {}], [file, { layout: 'BGRA', bottomUp: true }], [cut, {}]]) {
        const expected = decode(source, options);
        for (const Kind of [Uint8ClampedArray, Uint8Array]) {
            // A view in the middle of a larger buffer, full of other bytes: only its own change.
            const backing = new Kind(bytes + 8).fill(7);
            const out = new Kind(backing.buffer, 4, bytes);
            const into = decode(source, { ...options, out });
            assert.equal(into.pixels, out);
            assert.deepEqual(new Uint8ClampedArray(out), expected.pixels);
            assert.deepEqual(into.report, expected.report);
            assert.deepEqual([...backing.subarray(0, 4), ...backing.subarray(4 + bytes)], Array(8).fill(7));
        }
    }
    assert.equal(decode(shortHeader(24, 0, 5), { out: new Uint8Array(0) }).pixels.length, 0);

    const out = new Uint8ClampedArray(bytes).fill(7);
    const wrong = [
        [new Uint8ClampedArray(bytes - 1), 'buffer too small', /out holds 251 bytes; a 9 x 7 image needs 252/],
        [new Uint8Array(bytes + 4), 'invalid argument', /out holds 256 bytes/],
        [new Uint16Array(bytes), 'invalid argument', /Uint8ClampedArray or Uint8Array/],
        [new ArrayBuffer(bytes), 'invalid argument', /Uint8ClampedArray or Uint8Array/],
        [Array(bytes).fill(0), 'invalid argument', /Uint8ClampedArray or Uint8Array/],
    ];
    for (const [given, status, detail] of wrong) assert.match(throwsStatus(() => decode(file, { out: given }), status).message, detail);
    // The header's and the library's refusals come first; a refused call leaves out as it was.
    throwsStatus(() => decode(file.subarray(0, 7), { out: new Uint8Array(1) }), 'truncated header');
    throwsStatus(() => decode(file, { maxPixels: 62, out }), 'image too large');
    assert.deepEqual(out, new Uint8ClampedArray(bytes).fill(7));
});

test('encode round-trips every pixel at every level, form and depth', () => {
    const [w, h] = [37, 23];
    const px = sprite(w, h);
    for (const level of [1, 2, 3, 5, 8, 9]) {
        const file = encode(px, w, h, { level });
        assert.equal(readInfo(file).depth, 32);
        assert.deepEqual(decode(file).pixels, px, `level ${level}`);
    }
    const opaque = px.slice();
    for (let i = 3; i < opaque.length; i += 4) opaque[i] = 255;
    assert.equal(readInfo(encode(opaque, w, h)).depth, 24);
    const dropped = decode(encode(px, w, h, { depth: 24 }));
    assert.deepEqual(dropped.pixels, opaque);
    assert.equal(dropped.depth, 24);

    const long = readInfo(encode(px, w, h, { form: 2, aux1: 1, aux2: 65535 }));
    assert.deepEqual([long.form, long.aux1, long.aux2, long.chunkCount], [2, 1, 65535, 0]);
    const bgra = px.slice();
    for (let i = 0; i < bgra.length; i += 4) [bgra[i], bgra[i + 2]] = [px[i + 2], px[i]];
    assert.deepEqual(decode(encode(bgra, w, h, { layout: 'BGRA' })).pixels, px);
    assert.deepEqual(decode(encode(new Uint8Array(0), 0, 0)).pixels, new Uint8ClampedArray(0));
});

test('encode with like keeps the original header\'s form, first bytes, aux fields and chunks', () => {
    const chunks = [7, ...[7, 0, 0, 0], 1, 2, 3, 0];
    const original = Uint8Array.from([...form2Header(32, 2, 1, 11, 12, chunks), 1]);
    original[0] = 0x58; // the first three bytes are kept as they are
    const px = sprite(4, 3);
    const file = encode(px, 4, 3, { like: original, form: 0, aux1: 99 });
    assert.deepEqual(file.subarray(0, 5), Uint8Array.of(0x58, 76, 71, 2, 32));
    assert.deepEqual(file.subarray(9, 13 + chunks.length), Uint8Array.of(11, 0, 12, 0, ...chunks));
    const info = readInfo(file);
    assert.deepEqual([info.width, info.height, info.aux1, info.aux2, info.chunkCount], [4, 3, 11, 12, 1]);
    assert.deepEqual(decode(file).pixels, px);
    throwsStatus(() => encode(px, 4, 3, { like: Uint8Array.of(1, 2) }), 'truncated header');
});

test('editDepth keeps an original\'s depth unless one is asked for, as elgtool does', () => {
    const px = sprite(4, 3);
    const opaque = px.slice();
    for (let i = 3; i < opaque.length; i += 4) opaque[i] = 255;
    const like24 = shortHeader(24, 2, 2), like32 = form1Header(32, 2, 2, 5, 6);
    const cases = [
        [px, { like: like24 }, 24, true],
        [opaque, { like: like24 }, 24, false],
        [px, { like: like24, depth: 32 }, 32, false],
        [opaque, { like: like32 }, 32, false],
        [px, {}, 0, false],
    ];
    for (const [pixels, options, depth, alphaDropped] of cases) {
        assert.deepEqual(editDepth(pixels, 4, 3, options), { depth, alphaDropped }, JSON.stringify(options));
        // Encoded at that depth, the header kept.
        const file = encode(pixels, 4, 3, { ...options, depth: depth || options.depth });
        if (depth) assert.equal(readInfo(file).depth, depth);
    }
    throwsStatus(() => editDepth(px, 4, 3, { like: Uint8Array.of(69, 76, 71, 71, 1, 0, 1, 0) }), 'unsupported type/depth');
    throwsStatus(() => editDepth(px.subarray(1), 4, 3, { like: like24 }), 'buffer too small');
});

test('encode refuses bad arguments with the library\'s status', () => {
    const px = sprite(4, 4);
    throwsStatus(() => encode(px, 65536, 1), 'invalid argument');
    throwsStatus(() => encode(px, 4, 4, { level: 10 }), 'invalid argument');
    throwsStatus(() => encode(px, 4, 4, { level: 1.5 }), 'invalid argument');
    throwsStatus(() => encode(px, 4, 4, { depth: 16 }), 'invalid argument');
    throwsStatus(() => encode(px, 4, 4, { form: 0, aux1: 1 }), 'invalid argument');
    throwsStatus(() => encode(px, 4, 4, { layout: 'rgba' }), 'invalid argument');
    throwsStatus(() => encode(px.subarray(0, 63), 4, 4), 'buffer too small');
    assert.throws(() => encode(px, -1, 4), TypeError);
});

function pngChunks(png) {
    const dv = new DataView(png.buffer, png.byteOffset, png.byteLength);
    const out = [];
    for (let at = 8; at < png.length; at += 12 + dv.getUint32(at)) {
        out.push(String.fromCharCode(...png.subarray(at + 4, at + 8)));
    }
    return out;
}

test('toPNG and fromPNG are exact, colour under transparent pixels included', async () => {
    for (const [w, h] of [[1, 1], [37, 23], [300, 2]]) {
        const px = sprite(w, h, w);
        const png = await toPNG(px, w, h);
        assert.equal(png[25], 6); // RGBA
        assert.deepEqual(pngChunks(png).at(-1), 'IEND');
        assert.deepEqual((await fromPNG(png)).pixels, px);
        const rgb = await toPNG(px, w, h, { depth: 24 });
        assert.equal(rgb[25], 2);
        const opaque = px.slice();
        for (let i = 3; i < opaque.length; i += 4) opaque[i] = 255;
        assert.deepEqual((await fromPNG(rgb)).pixels, opaque);
        assert.equal((await toPNG(opaque, w, h))[25], 2); // opaque: RGB by default
    }
    await rejectsStatus(toPNG(new Uint8Array(4), 0, 1), 'invalid argument');
    await rejectsStatus(toPNG(new Uint8Array(7), 2, 1), 'buffer too small');
});

test('toPNG deflates in the wasm: zlib inflates each file to its filtered rows, the same pixels as the platform\'s deflate before init', async () => {
    const { filteredRows } = await import(pathToFileURL(join(webDir, 'png.js')).href);
    const plain = await import(`${moduleURL}?uninitialised`); // CompressionStream: no init
    let seed = 7;
    const noise = (w, h) =>
        new Uint8ClampedArray(w * h * 4).map(() => {
            seed ^= seed << 13;
            seed ^= seed >>> 17;
            seed ^= seed << 5;
            return seed >>> 24;
        });
    const gradient = (w, h) => new Uint8ClampedArray(w * h * 4).map((_, i) => (i % 4 === 3 ? 255 : ((i >> 2) % w) + 3 * Math.floor(i / 4 / w)));
    const cases = [
        ['one pixel', 1, 1, sprite(1, 1), 1],
        ['noise: stored blocks, in two IDAT chunks', 700, 400, noise(700, 400), 2],
        ['flat: matches of the longest length', 2000, 300, new Uint8ClampedArray(2000 * 300 * 4), 1],
        ['a sprite over many blocks', 517, 389, sprite(517, 389), 1],
        ['opaque gradient, RGB', 1023, 257, gradient(1023, 257), 1],
        ['one column, RGB', 1, 2000, gradient(1, 2000), 1],
    ];
    for (const [what, w, h, px, chunks] of cases) {
        const png = await toPNG(px, w, h);
        const alpha = png[25] === 6;
        const dv = new DataView(png.buffer, png.byteOffset, png.byteLength);
        const idat = [];
        for (let at = 8; at < png.length; at += 12 + dv.getUint32(at)) {
            if (String.fromCharCode(...png.subarray(at + 4, at + 8)) === 'IDAT') idat.push(png.subarray(at + 8, at + 8 + dv.getUint32(at)));
        }
        assert.equal(idat.length, chunks, what);
        assert.deepEqual(new Uint8Array(inflateSync(Buffer.concat(idat))), filteredRows(px, w, h, alpha), what);
        const before = await plain.toPNG(px, w, h);
        assert.deepEqual((await fromPNG(png)).pixels, (await fromPNG(before)).pixels, what);
    }
});

test('fromPNG refuses what is not a sound PNG, with what is wrong', async () => {
    const good = await toPNG(sprite(8, 8), 8, 8);
    const flip = (at) => {
        const bad = good.slice();
        bad[at] ^= 1;
        return bad;
    };
    const cases = [
        [new Uint8Array(0), /^invalid PNG: not a PNG file$/],
        [good.subarray(0, 40), /^invalid PNG: truncated PNG file$/],
        [flip(20), /^invalid PNG: PNG CRC error$/],
        [Uint8Array.from([...good.subarray(0, 8), ...good.subarray(33)]), /^invalid PNG: bad PNG file \(missing IHDR chunk\)$/],
    ];
    for (const [bytes, detail] of cases) {
        await assert.rejects(fromPNG(bytes), (e) => e instanceof ElgError && e.status === 'invalid PNG' && detail.test(e.message));
    }
    await rejectsStatus(fromPNG(good, { maxPixels: 63 }), 'image too large');
});

test('fromPNG reads every colour type, bit depth and interlace that ImageMagick writes', { skip: !convert && 'no ImageMagick' }, async (t) => {
    const dir = tempDir(t);
    const [w, h] = [13, 11];
    const px = sprite(w, h);
    writeFileSync(join(dir, 'sprite.rgba'), px);
    const grey = new Uint8ClampedArray(w * h * 4);
    for (let i = 0; i < w * h; i++) grey.fill(px[4 * i], 4 * i, 4 * i + 3), (grey[4 * i + 3] = 255);
    writeFileSync(join(dir, 'grey.rgba'), grey);
    const opaque = px.map((v, i) => (i % 4 === 3 ? 255 : v));
    const few = new Uint8ClampedArray(w * h * 4); // 4 colours, one of them transparent
    for (let i = 0; i < w * h; i++) few.set([[0, 0, 0, 0], [255, 0, 0, 255], [0, 128, 255, 255], [9, 9, 9, 255]][i % 4], 4 * i);
    writeFileSync(join(dir, 'few.rgba'), few);
    const bw = new Uint8ClampedArray(w * h * 4);
    for (let i = 0; i < w * h; i++) bw.fill(i % 3 ? 255 : 0, 4 * i, 4 * i + 3), (bw[4 * i + 3] = 255);
    writeFileSync(join(dir, 'bw.rgba'), bw);

    const cases = [
        ['sprite', ['PNG32:'], px, 6, 8],
        ['sprite', ['-alpha', 'off', 'PNG24:'], opaque, 2, 8],
        ['sprite', ['PNG64:'], px, 6, 16],
        ['sprite', ['-alpha', 'off', 'PNG48:'], opaque, 2, 16],
        ['sprite', ['-interlace', 'PNG', 'PNG32:'], px, 6, 8],
        ['sprite', ['-alpha', 'off', '-interlace', 'PNG', 'PNG48:'], opaque, 2, 16],
        ['grey', ['-type', 'Grayscale', '-define', 'png:bit-depth=8', 'PNG:'], grey, 0, 8],
        ['grey', ['-type', 'Grayscale', '-depth', '16', '-define', 'png:bit-depth=16', 'PNG:'], grey, 0, 16],
        ['bw', ['-type', 'Bilevel', 'PNG:'], bw, 0, 1],
        ['few', ['PNG8:'], few, 3, 8],
        // ImageMagick drops the alpha of a palette of a set depth.
        ['few', ['-define', 'png:bit-depth=4', '-define', 'png:color-type=3', 'PNG:'], few.map((v, i) => (i % 4 === 3 ? 255 : v)), 3, 4],
        ['few', ['-interlace', 'PNG', 'PNG8:'], few, 3, 8],
    ];
    for (const [source, format, expected, colourType, bitDepth] of cases) {
        const out = join(dir, 'out.png');
        execFileSync(convert, ['-size', `${w}x${h}`, '-depth', '8', `rgba:${join(dir, `${source}.rgba`)}`, ...format.slice(0, -1), `${format.at(-1)}${out}`]);
        const png = readFileSync(out);
        const what = `${format.join(' ')} (colour type ${png[25]}, ${png[24]} bits)`;
        assert.deepEqual([png[25], png[24]], [colourType, bitDepth], what);
        const read = await fromPNG(png);
        assert.deepEqual([read.width, read.height], [w, h], what);
        assert.deepEqual(read.pixels, expected, what);
    }
});

test('elgtool reads the module\'s PNG and the module reads elgtool\'s, pixel for pixel', { skip: !tool('ELGTOOL') && 'no elgtool' }, async (t) => {
    const dir = tempDir(t);
    const [w, h] = [40, 30];
    const few = new Uint8ClampedArray(w * h * 4); // palette-sized, as elgtool writes them
    for (let i = 0; i < w * h; i++) few.set([[10, 20, 30, 0], [255, 255, 255, 255], [1, 2, 3, 77]][i % 3], 4 * i);
    const opaque = sprite(w, h).map((v, i) => (i % 4 === 3 ? 255 : v));
    for (const [name, px] of [['sprite', sprite(w, h)], ['opaque', opaque], ['few', few]]) {
        writeFileSync(join(dir, `${name}.png`), await toPNG(px, w, h));
        execFileSync(process.env.ELGTOOL, ['encode', '-q', '--level', '1', '-o', join(dir, `${name}.elg`), join(dir, `${name}.png`)]);
        const elgFile = new Uint8Array(readFileSync(join(dir, `${name}.elg`)));
        assert.deepEqual(decode(elgFile).pixels, px, `${name}: elgtool encode of the module's PNG`);
        execFileSync(process.env.ELGTOOL, ['decode', '-q', '-o', join(dir, `${name}.back.png`), join(dir, `${name}.elg`)]);
        const back = await fromPNG(readFileSync(join(dir, `${name}.back.png`)));
        assert.deepEqual(back.pixels, px, `${name}: elgtool decode's PNG`);
        assert.deepEqual(encode(px, w, h, { level: 1 }), elgFile, `${name}: the same encoder in wasm`);
    }
});
