// web/zip.js under Node, its archives read back by Info-ZIP's unzip and Python's zipfile:
//   node --test zip_test.mjs
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, test } from 'node:test';
import { crc32, entryName, packEntries, zipEntry, zipWriter } from '../../web/zip.js';

const out = mkdtempSync(join(tmpdir(), 'zip-test-'));
after(() => rmSync(out, { recursive: true, force: true }));

async function save(zip, name) {
    const path = join(out, name);
    writeFileSync(path, new Uint8Array(await zip.finish().arrayBuffer()));
    return path;
}

// Each entry's name, size, method and bytes as Python's zipfile reads them.
function readBack(path) {
    const script =
        'import base64, json, sys, zipfile\n' +
        'z = zipfile.ZipFile(sys.argv[1])\n' +
        'assert z.testzip() is None\n' +
        'print(json.dumps([[i.filename, i.file_size, i.compress_type, base64.b64encode(z.read(i)).decode()] for i in z.infolist()]))\n';
    return JSON.parse(execFileSync('/usr/bin/python3', ['-c', script, path], { encoding: 'utf8', maxBuffer: 1 << 28 }));
}

test('CRC-32 is the standard one', () => {
    assert.equal(crc32(new TextEncoder().encode('123456789')), 0xcbf43926);
    assert.equal(crc32(new Uint8Array(0)), 0);
    const bytes = new TextEncoder().encode('split anywhere, the same sum');
    assert.equal(crc32(bytes.subarray(9), crc32(bytes.subarray(0, 9))), crc32(bytes));
});

test('entry names: forward slashes, no empty, . or .. parts', () => {
    assert.equal(entryName('a\\b//c/./../d.png'), 'a/b/c/d.png');
    assert.equal(entryName('/../../etc/x'), 'etc/x');
});

test('stored and deflated entries, UTF-8 names, an empty file, folders', async () => {
    const zip = zipWriter();
    const text = new TextEncoder().encode('the same line again\n'.repeat(500));
    let x = 0x9e3779b9; // xorshift32: bytes that do not deflate
    const noise = Uint8Array.from({ length: 4096 }, () => {
        x ^= x << 13;
        x ^= x >>> 17;
        x ^= x << 5;
        return x & 255;
    });
    assert.equal((await zip.add('art/lines.txt', text, { deflate: true })).method, 'deflate');
    // Deflating what does not shrink stores it.
    assert.equal((await zip.add('art/noise.bin', noise, { deflate: true })).method, 'store');
    await zip.add('café/画像 odd.png', noise.subarray(0, 10), { crc: crc32(noise.subarray(0, 10)) });
    await zip.add('empty', new Uint8Array(0));
    const path = await save(zip, 'plain.zip');
    execFileSync('unzip', ['-tq', path]);
    const entries = readBack(path);
    assert.deepEqual(
        entries.map(([name, size, method]) => [name, size, method]),
        [
            ['art/lines.txt', text.length, 8],
            ['art/noise.bin', noise.length, 0],
            ['café/画像 odd.png', 10, 0],
            ['empty', 0, 0],
        ],
    );
    assert.deepEqual(Buffer.from(entries[0][3], 'base64'), Buffer.from(text));
    assert.deepEqual(Buffer.from(entries[1][3], 'base64'), Buffer.from(noise));
});

test('more than 65535 entries: the ZIP64 end records', async () => {
    const zip = zipWriter();
    const count = 65536 + 10;
    for (let i = 0; i < count; i++) await zip.add(`d${i % 9}/f${i}`, new Uint8Array([i & 255]));
    const path = await save(zip, 'many.zip');
    const entries = readBack(path);
    assert.equal(entries.length, count);
    assert.deepEqual(entries.at(-1).slice(0, 2), [`d${(count - 1) % 9}/f${count - 1}`, 1]);
    assert.equal(Buffer.from(entries.at(-1)[3], 'base64')[0], (count - 1) & 255);
});

test('nothing is added after finish', async () => {
    const zip = zipWriter();
    await zip.add('a', new Uint8Array([1]));
    zip.finish();
    await assert.rejects(zip.add('b', new Uint8Array([2])), /after finish/);
});

test('entries made apart (as a worker makes them) and added whole: the same archive', async () => {
    const date = new Date(2024, 4, 6, 7, 8, 10);
    const data = [new TextEncoder().encode('one'), new Uint8Array(1000).fill(7), new Uint8Array(0)];
    const one = zipWriter();
    for (const [i, d] of data.entries()) await one.add(`dir/f${i}`, d, { date });
    const other = zipWriter();
    for (const [i, d] of data.entries()) other.addEntry(zipEntry(`dir/f${i}`, d, { date, crc: crc32(d) }));
    const a = new Uint8Array(await one.finish().arrayBuffer());
    const b = new Uint8Array(await other.finish().arrayBuffer());
    assert.deepEqual(b, a);
});

test('packs of entries (as the workers send them) give the same archive as adding each', async () => {
    const date = new Date(2024, 4, 6, 7, 8, 10);
    const data = Array.from({ length: 7 }, (_, i) => new Uint8Array(i * 37).fill(i));
    const one = zipWriter();
    for (const [i, d] of data.entries()) await one.add(`p/f${i}.png`, d, { date });
    const other = zipWriter();
    other.addPacked(packEntries(data.slice(0, 3).map((d, i) => zipEntry(`p/f${i}.png`, d, { date }))));
    other.addEntry(zipEntry('p/f3.png', data[3], { date }));
    other.addPacked(packEntries(data.slice(4).map((d, i) => zipEntry(`p/f${i + 4}.png`, d, { date }))));
    assert.equal(other.count, 7);
    assert.deepEqual(new Uint8Array(await other.finish().arrayBuffer()), new Uint8Array(await one.finish().arrayBuffer()));
});
