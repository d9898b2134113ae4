// fromPNG and the pixel limits under hostile input: every refusal is an ElgError (or, for an
// argument of the wrong kind, a TypeError), made before the memory the file asks for is taken.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { deflateRawSync, deflateSync, constants } from 'node:zlib';
import { join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const webDir = process.env.ELG_WEB_DIR ?? fileURLToPath(new URL('../../build/wasm/web/', import.meta.url));
const elg = await import(pathToFileURL(join(webDir, 'elg.js')).href);
await elg.init();
const { decode, encode, fromPNG, crc32, ElgError } = elg;

function chunk(type, data) {
    const out = Buffer.alloc(12 + data.length);
    out.writeUInt32BE(data.length, 0);
    out.write(type, 4, 'latin1');
    Buffer.from(data).copy(out, 8);
    out.writeUInt32BE(crc32(out.subarray(4, 8 + data.length)), 8 + data.length);
    return out;
}

function ihdr(width, height, bitDepth = 8, colourType = 6, interlace = 0) {
    const data = Buffer.alloc(13);
    data.writeUInt32BE(width, 0);
    data.writeUInt32BE(height, 4);
    data.set([bitDepth, colourType, 0, 0, interlace], 8);
    return data;
}

const png = (header, ...idats) =>
    Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk('IHDR', header), ...idats.map((d) => chunk('IDAT', d)), chunk('IEND', [])]);

// A zlib stream of `blocks` copies of one block that inflates to a MiB of zeros: about a kB a
// MiB, the most deflate expands by, in a stream that ends well (its checksum is not looked at).
function bomb(blocks) {
    const block = deflateRawSync(Buffer.alloc(1 << 20), { finishFlush: constants.Z_SYNC_FLUSH });
    return Buffer.concat([Buffer.from([0x78, 0x9c]), ...Array(blocks).fill(block), Buffer.from([3, 0, 0, 0, 0, 1])]);
}

// `rows` rows of an RGBA image `width` wide, filter byte 0, all zero: the exact image data.
const rowsOf = (width, rows, extra = 0) => deflateSync(Buffer.alloc(rows * (1 + 4 * width) + extra));

async function refusal(promise) {
    try {
        await promise;
    } catch (e) {
        return e;
    }
    assert.fail('expected a refusal');
}

test('fromPNG refuses hostile headers and image data with an ElgError, within bounded memory', async () => {
    const rssBefore = process.memoryUsage().rss;
    const cases = [
        // The limits are elgtool's, in its words: 65535 pixels a side, 1 GiB of RGBA.
        ['65536 x 65536 RGBA', png(ihdr(65536, 65536), rowsOf(1, 1)), 'image too large', /^image too large: 65536 x 65536, at most 65535 pixels a side$/],
        ['2147483647 x 2147483647', png(ihdr(0x7fffffff, 0x7fffffff), rowsOf(1, 1)), 'image too large', /2147483647 x 2147483647/],
        ['16384 x 16385 RGBA', png(ihdr(16384, 16385), rowsOf(1, 1)), 'image too large', /^image too large: 16384 x 16385, more than the 1024 MiB limit for pixels$/],
        ['width 2^31', png(ihdr(0x80000000, 1), rowsOf(1, 1)), 'invalid PNG', /^invalid PNG: bad PNG file \(invalid image width\)$/],
        ['16000 x 16000 with one row of data', png(ihdr(16000, 16000), rowsOf(16000, 1)), 'invalid PNG', /^invalid PNG: truncated PNG file \(\d+ bytes of image data cannot hold 16000 x 16000 pixels\)$/],
        ['4 x 4 with three rows', png(ihdr(4, 4), rowsOf(4, 3)), 'invalid PNG', /^invalid PNG: bad PNG file \(IDAT stream too short\)$/],
        ['data that do not inflate', png(ihdr(1, 1), Buffer.from([0x78, 0x9c, 0xff, 0xff, 0xff])), 'invalid PNG', /^invalid PNG: bad PNG file \(IDAT stream error\)$/],
        ['no IDAT', png(ihdr(1, 1)), 'invalid PNG', /^invalid PNG: bad PNG file \(invalid chunk position\)$/],
        ['16-bit palette', png(ihdr(1, 1, 16, 3), rowsOf(1, 1)), 'invalid PNG', /^invalid PNG: bad PNG file \(invalid bit depth\)$/],
    ];
    for (const [what, file, status, detail] of cases) {
        const e = await refusal(fromPNG(file));
        assert.ok(e instanceof ElgError, `${what}: ${e}`);
        assert.equal(e.status, status, what);
        assert.match(e.message, detail, what);
    }
    // Data past the rows are not inflated, as elgtool passes them over: a 1 x 1 image whose data
    // would inflate to 4 GiB (4 MB of them) is read from its first bytes, and nothing near its
    // 4 GiB is held.
    for (const [what, file] of [['1 x 1 that inflates to 4 GiB (4 MB)', png(ihdr(1, 1), bomb(4096))],
        ['1 x 1 interlaced, 70000 bytes past the rows', png(ihdr(1, 1, 8, 6, 1), rowsOf(1, 1, 70000))]]) {
        const read = await fromPNG(file);
        assert.deepEqual([read.width, read.height, Array.from(read.pixels)], [1, 1, [0, 0, 0, 0]], what);
    }
    assert.ok(process.memoryUsage().rss - rssBefore < 512 * 2 ** 20, 'memory stayed bounded');
});

test('fromPNG takes data that run a little past the rows, and refuses by maxPixels first', async () => {
    const padded = await fromPNG(png(ihdr(2, 3), rowsOf(2, 3, 100)));
    assert.deepEqual([padded.width, padded.height, padded.pixels.length], [2, 3, 24]);
    // The limit is checked before the data are inflated: the bomb is never opened.
    const e = await refusal(fromPNG(png(ihdr(300, 300), bomb(64)), { maxPixels: 89999 }));
    assert.equal(e.status, 'image too large');
    assert.match(e.message, /300 x 300 pixels, more than 89999/);
    assert.equal((await fromPNG(png(ihdr(300, 300), rowsOf(300, 300)), { maxPixels: 90000 })).width, 300);
});

test('maxPixels is a whole number from 0, or a TypeError: never "no limit" by mistake', async () => {
    const file = encode(new Uint8Array(4 * 6), 3, 2);
    const image = png(ihdr(3, 2), rowsOf(3, 2));
    for (const bad of [1.5, NaN, -1, Infinity, '6', 2 ** 53, null]) {
        assert.throws(() => decode(file, { maxPixels: bad }), TypeError, `decode, maxPixels ${bad}`);
        await assert.rejects(fromPNG(image, { maxPixels: bad }), TypeError, `fromPNG, maxPixels ${bad}`);
    }
    for (const [limit, fits] of [[0, true], [6, true], [5, false]]) {
        if (fits) {
            assert.equal(decode(file, { maxPixels: limit }).width, 3);
            assert.equal((await fromPNG(image, { maxPixels: limit })).width, 3);
        } else {
            assert.throws(() => decode(file, { maxPixels: limit }), (e) => e instanceof ElgError && e.status === 'image too large');
            await assert.rejects(fromPNG(image, { maxPixels: limit }), (e) => e instanceof ElgError && e.status === 'image too large');
        }
    }
});

test('a like original whose chunk list is cut or bad is named as such', () => {
    const le16 = (v) => [v & 0xff, v >> 8];
    const form2 = (...list) => Uint8Array.from([69, 76, 71, 2, 32, ...le16(1), ...le16(1), 0, 0, 0, 0, ...list]);
    const px = new Uint8Array(16).fill(200);
    const cases = [
        [form2(7, 10, 0, 0, 0, 1, 2), /^invalid argument: the like file's chunk list is cut: the file ends at byte 20, before the byte 0 that ends the list$/],
        [form2(7, 6, 0, 0, 0, 1, 2), /^invalid argument: the like file's chunk list is cut: the file ends at byte 20, before the byte 0 that ends the list$/],
        [form2(7, 6, 0, 0, 0, 1, 2, 9, 5), /^invalid argument: the like file's chunk list is cut: the file ends at byte 22, before the byte 0 that ends the list$/],
        [form2(7, 6, 0, 0, 0, 1, 2, 9, 3, 0, 0, 0, 0), /^invalid argument: the like file's chunk list is bad: the chunk at byte 20 has a length of 3, less than its own 4 bytes$/],
        [form2(), /^invalid argument: the like file's chunk list is cut: the file ends at byte 13, before the byte 0 that ends the list$/],
        [Uint8Array.of(69, 76, 71, 2, 32, 1), /^truncated header: the like file$/],
    ];
    for (const [like, message] of cases) {
        assert.throws(() => encode(px, 2, 2, { like }), (e) => e instanceof ElgError && message.test(e.message), String(message));
    }
    // A sound list is kept, and a wrong argument beside a sound like file says nothing of it.
    assert.equal(encode(px, 2, 2, { like: form2(7, 6, 0, 0, 0, 1, 2, 0) }).length > 0, true);
    assert.throws(() => encode(px, 2, 2, { like: form2(0), level: 10 }), (e) => e.message === 'invalid argument');
});

test("the library's words: plausibility, kinds, refusals and plane endings", () => {
    const { plausible, fileKind, refusalText, planeEndText, isFault } = elg;
    const png = Uint8Array.of(0x89, 80, 78, 71, 13, 10, 26, 10, 0, 0, 0, 13, 73, 72, 68, 82);
    const cases = [
        [png, false, 'PNG', 'not an ELG file: it starts like a PNG'],
        [Uint8Array.of(69, 76, 71, 32, 1, 0, 1, 0), true, 'ELG', ''],
        [Uint8Array.of(69, 76, 71, 32, 1), false, null, 'truncated header'],
        [new TextEncoder().encode('This is text'), false, null, 'unsupported type/depth 115'],
        [Uint8Array.of(0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 74, 70, 73, 70), false, 'JPEG', 'not an ELG file: it starts like a JPEG'],
        // Also a short header of depth 32, 8244 x 2612: a PPM all the same.
        [new TextEncoder().encode('P6  4 4\n255\n'), false, 'PPM', 'not an ELG file: it starts like a PPM'],
        [new Uint8Array(0), false, null, 'truncated header'],
    ];
    for (const [bytes, isElg, kind, words] of cases) {
        assert.equal(plausible(bytes), isElg);
        assert.equal(fileKind(bytes), kind);
        assert.equal(refusalText(bytes), words);
    }
    const px = new Uint8Array(16 * 4).fill(255);
    const file = encode(px, 4, 4, { level: 1 });
    const cut = decode(file.subarray(0, 8)); // the header alone: the stream runs out at once
    assert.equal(planeEndText(decode(file).report.color, 16), 'filled');
    assert.equal(planeEndText(cut.report.color, 16), 'ran out at byte 8 after 0 of 16 pixels');
    assert.equal(isFault(cut.report.color), true);
    assert.equal(isFault(decode(file).report.color), false);
    assert.throws(() => planeEndText({ stop: 'nowhere' }, 1), TypeError);
});

test("what a viewer does with a decoded image: opaque pixels, fault lines, header size, payload bound", () => {
    const { faultLines, headerSize, payloadBound } = elg;
    // A 24-bit 2 x 1 image of one coded pixel: the second no code reaches.
    const short24 = Uint8Array.of(69, 76, 71, 24, 2, 0, 1, 0, 0x00, 10, 20, 30);
    const plain = decode(short24), opaque = decode(short24, { opaque: true });
    assert.deepEqual([...plain.pixels], [30, 20, 10, 255, 0, 0, 0, 0]);
    assert.deepEqual([...opaque.pixels], [30, 20, 10, 255, 0, 0, 0, 255]);
    assert.deepEqual(faultLines(plain), ['colour plane ran out at byte 12 after 1 of 2 pixels']);
    const short32 = Uint8Array.of(69, 76, 71, 32, 2, 0, 1, 0, 0x00, 10, 20, 30);
    assert.deepEqual(faultLines(decode(short32)), [
        'colour plane ran out at byte 12 after 1 of 2 pixels',
        'alpha plane ran out at byte 12 after 0 of 2 pixels',
    ]);
    const px = new Uint8Array(16 * 4).fill(255);
    assert.deepEqual(faultLines(decode(encode(px, 4, 4, { level: 1 }))), []);
    const form2 = Uint8Array.of(69, 76, 71, 2, 32, 1, 0, 1, 0, 0, 0, 0, 0, 7, 5, 0, 0, 0, 0xaa, 0);
    assert.equal(headerSize(form2), 20);
    assert.equal(headerSize(form2.subarray(0, 19)), 0);
    assert.equal(headerSize(Uint8Array.of(69, 76, 71, 2, 32, 1, 0, 1, 0, 0, 0, 0, 0, 7, 2, 0, 0, 0)), -1);
    assert.equal(headerSize(short24), 8);
    assert.equal(payloadBound(10, 10, 24), 400 + 24674);
    assert.equal(payloadBound(65535, 65535, 32), 6 * 65535 * 65535 + 24674 + 2 + 8226);
});

test('fromPNG on mutated files: every failure an ElgError, every success the declared size', async () => {
    // Real files of every colour type, mutated in their IHDR, PLTE, tRNS and IDAT with the CRCs
    // made right again, so that the mutations reach the reader's checks behind the CRC.
    const bases = [
        png(ihdr(5, 3), rowsOf(5, 3)),
        png(ihdr(7, 2, 8, 2, 1), deflateSync(Buffer.alloc(64, 3))),
        Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk('IHDR', ihdr(9, 4, 2, 3)), chunk('PLTE', [1, 2, 3, 4, 5, 6, 7, 8, 9]), chunk('tRNS', [0, 128]), chunk('IDAT', deflateSync(Buffer.alloc(4 * 4, 0x1b))), chunk('IEND', [])]),
        png(ihdr(3, 3, 16, 4), deflateSync(Buffer.alloc(3 * 13, 200))),
    ];
    let seed = 99;
    const random = (n) => ((seed = (seed * 1103515245 + 12345) >>> 0) >>> 8) % n;
    let read = 0;
    for (let round = 0; round < 600; round++) {
        const file = Buffer.from(bases[round % bases.length]);
        // Chunks' places, to fix their CRCs after the bytes change.
        const chunks = [];
        for (let at = 8; at + 12 <= file.length; at += 12 + file.readUInt32BE(at)) chunks.push(at);
        for (let k = 1 + random(4); k > 0; k--) {
            const at = chunks[random(chunks.length)];
            const length = file.readUInt32BE(at);
            if (length) file[at + 8 + random(length)] ^= 1 << random(8);
            else file[at + 3] ^= 1;
        }
        for (const at of chunks) {
            const length = file.readUInt32BE(at);
            if (at + 12 + length <= file.length) file.writeUInt32BE(crc32(file.subarray(at + 4, at + 8 + length)), at + 8 + length);
        }
        const cut = round % 5 === 0 ? file.subarray(0, random(file.length)) : file;
        try {
            const image = await fromPNG(cut, { maxPixels: 1 << 20 });
            assert.equal(image.pixels.length, image.width * image.height * 4);
            read++;
        } catch (e) {
            assert.ok(e instanceof ElgError, `round ${round}: ${e}`);
        }
    }
    assert.ok(read > 0, 'some mutations still read');
});
