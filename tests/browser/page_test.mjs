// The page in headless Chromium, served from 127.0.0.1 and opened from disk:
//   node --test page_test.mjs   with ELG_WEB (the built web folder), ELGTOOL, MAKE_PAGE_CASES
//   and ELG_TEST_OUT (a folder for the test's files and the screenshot) in the environment.
// The files come from make_page_cases; what the page shows and saves is checked against the
// reference decoders and against elgtool (info, decode, encode --like).
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { mkdirSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { launch, serve } from './harness.mjs';

const web = resolve(process.env.ELG_WEB ?? '');
const elgtool = process.env.ELGTOOL;
const makeCases = process.env.MAKE_PAGE_CASES;
const out = resolve(process.env.ELG_TEST_OUT ?? 'page-test');
for (const [name, value] of Object.entries({ ELG_WEB: process.env.ELG_WEB, ELGTOOL: elgtool, MAKE_PAGE_CASES: makeCases }))
    if (!value) throw new Error(`${name} is not set`);

const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');
const run = (program, args, options = {}) => execFileSync(program, args, { encoding: 'utf8', ...options });

function filesBelow(folder) {
    return readdirSync(folder, { recursive: true })
        .map(String)
        .filter((p) => statSync(join(folder, p)).isFile())
        .map((p) => p.split('\\').join('/'))
        .sort();
}

// PNG files read by Pillow, an independent reader: the SHA-256 of each one's RGBA pixels.
function pngDigests(paths) {
    const script =
        'import hashlib, sys\nfrom PIL import Image\n' +
        'for p in sys.argv[1:]:\n    print(hashlib.sha256(Image.open(p).convert("RGBA").tobytes()).hexdigest())\n';
    return run('/usr/bin/python3', ['-c', script, ...paths]).trim().split('\n');
}

// A PAM file's pixels (elgtool decode --to pam), as RGBA.
function pamPixels(path) {
    const bytes = readFileSync(path);
    const end = bytes.indexOf('ENDHDR\n') + 'ENDHDR\n'.length;
    const header = bytes.subarray(0, end).toString();
    const pixels = bytes.subarray(end);
    if (/TUPLTYPE RGB_ALPHA/.test(header)) return pixels;
    const rgba = Buffer.alloc((pixels.length / 3) * 4, 255);
    for (let i = 0, o = 0; i < pixels.length; i += 3, o += 4) pixels.copy(rgba, o, i, i + 3);
    return rgba;
}

// --- the files, and what elgtool says of them ---------------------------------------------

rmSync(out, { recursive: true, force: true });
mkdirSync(out, { recursive: true });
run(makeCases, [out]);
const casesDir = join(out, 'cases');
const expectedDir = join(out, 'expected');
// elgtool info: a line on standard output for each file it reads, one on standard error for
// each it refuses (and its status 1 then).
const elgtoolLines = new Map();
{
    const info = spawnSync(elgtool, ['info', 'cases'], { cwd: out, encoding: 'utf8' });
    for (const line of `${info.stdout}${info.stderr}`.trim().split('\n'))
        elgtoolLines.set(line.slice(0, line.indexOf(': ')), line);
}
const elgtoolPng = join(out, 'elgtool-png');
try {
    run(elgtool, ['decode', '-q', '-o', `${elgtoolPng}/`, 'cases'], { cwd: out, stdio: 'ignore' });
} catch {
    // forms/no_pixels.elg fails (PNG cannot hold it), and the broken files: the rest is written.
}
const decodable = filesBelow(expectedDir).map((p) => `cases/${p.replace(/\.rgba$/, '')}`);
const expectedPixels = (path) => readFileSync(join(expectedDir, `${path.slice('cases/'.length)}.rgba`));
// What the page shows of a file: the reference decoders' pixels, a 24-bit image opaque in
// every pixel (those its stream does not reach included), as elgtool writes it and every
// viewer shows it.
function shownPixels(path) {
    const pixels = Buffer.from(expectedPixels(path));
    if (elgtoolLines.get(path).includes(', 24-bit, ')) for (let i = 3; i < pixels.length; i += 4) pixels[i] = 255;
    return pixels;
}
// The files the page refuses, in elgtool's words (the pixel limit is the page's own).
const refusals = {
    'cases/broken/truncated.elg': 'truncated header',
    'cases/broken/twin.elg': 'truncated header',
    'cases/broken/empty.elg': 'truncated header',
    'cases/broken/hostile.elg': /^image too large \(65535x65535, more than \d+ pixels\)$/,
    'cases/broken/unknown_type.elg': 'unsupported type/depth 7',
    'cases/broken/depth_16.elg': 'unsupported depth 16',
    'cases/broken/not_an_image.elg': 'unsupported type/depth 115',
    'cases/broken/renamed_png.elg': 'not an ELG file: it starts like a PNG',
    'cases/broken/renamed_bmp.elg': 'not an ELG file: it starts like a BMP',
    'notes.txt': 'unsupported type/depth 115',
};

// --- the browser ---------------------------------------------------------------------------

let browser;
let server;
before(async () => {
    server = await serve(web);
    browser = await launch();
});
after(async () => {
    await browser?.close();
    await server?.close();
});

// A page in a context of its own; every request it makes is kept, and one to anywhere but
// `allowed` is refused.
async function openPage(url, allowed) {
    const context = await browser.newContext({ acceptDownloads: true, viewport: { width: 1280, height: 900 } });
    const requests = [];
    const foreign = [];
    await context.route('**/*', (route) => {
        const target = route.request().url();
        if (allowed(target)) return route.continue();
        foreign.push(target);
        return route.abort();
    });
    context.on('request', (r) => requests.push(r.url()));
    const page = await context.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(e.message));
    await page.goto(url);
    await page.waitForFunction(() => document.body.dataset.ready);
    assert.equal(await page.evaluate(() => document.body.dataset.ready), 'true', `the page started: ${errors}`);
    return { context, page, requests, foreign, errors };
}

async function giveFolder(page) {
    await page.setInputFiles('#pick-folder', casesDir);
    await page.setInputFiles('#pick-files', join(casesDir, 'notes.txt'));
    await page.evaluate(() => elgPage.whenIdle());
}

async function download(page, click, name) {
    const [saved] = await Promise.all([page.waitForEvent('download'), click()]);
    const path = join(out, name);
    await saved.saveAs(path);
    return { path, suggested: saved.suggestedFilename() };
}

async function openTile(page, path) {
    assert.ok(await page.evaluate((p) => elgPage.reveal(p), path), `${path}: a tile`);
    await page.locator(`.tile[data-path="${path}"]`).click();
    await page.waitForFunction((p) => elgPage.viewed() === p, path);
    return page.evaluate(() => elgPage.viewDigest());
}

async function closeViewer(page) {
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => !document.getElementById('viewer').open);
}

// What every way of opening the page must show: elgtool's lines, the refusals on their tiles,
// the reference decoders' pixels.
async function checkGallery(page) {
    const tiles = await page.evaluate(() => elgPage.tiles());
    const byPath = new Map(tiles.map((t) => [t.path, t]));
    assert.deepEqual(
        [...byPath.keys()].sort(),
        [...elgtoolLines.keys(), 'notes.txt'].sort(),
        'one tile for each ELG file of the folder (its notes.txt passed over) and for the file given alone',
    );
    for (const [path, line] of elgtoolLines) {
        const tile = byPath.get(path);
        if (refusals[path]) {
            if (typeof refusals[path] === 'string') {
                assert.equal(tile.error, refusals[path], path);
                assert.equal(line, `${path}: ${refusals[path]}`, `${path}: elgtool's words`);
            } else {
                assert.match(tile.error ?? '', refusals[path], path);
            }
            await page.evaluate((p) => elgPage.reveal(p), path);
            const shown = await page.locator(`.tile[data-path="${path}"] .error`).textContent();
            assert.equal(shown, tile.error, `${path}: the reason is on the tile`);
        } else {
            assert.equal(tile.error, null, path);
            assert.equal(tile.line, line, `${path}: the header and plane endings as elgtool info says them`);
        }
    }
    assert.equal(byPath.get('notes.txt').error, refusals['notes.txt']);
    for (const [path, faults] of [
        ['cases/streams/damaged_colour_32.elg', /colour plane damaged/],
        ['cases/streams/damaged_alpha_32.elg', /alpha plane damaged/],
        ['cases/streams/ran_out_24.elg', /colour plane ran out/],
        ['cases/streams/alpha_ran_out_32.elg', /alpha plane ran out/],
    ]) {
        assert.match(byPath.get(path).faults.join(), faults, path);
        await page.evaluate((p) => elgPage.reveal(p), path);
        assert.match(await page.locator(`.tile[data-path="${path}"] .flag`).textContent(), faults);
    }
    assert.deepEqual(byPath.get('cases/streams/terminator_32.elg').faults, [], 'a terminator is no fault');
    assert.match(await page.locator('#summary').textContent(), /1 other file ignored/);
}

async function checkPixels(page, paths) {
    for (const path of paths) {
        const view = await openTile(page, path);
        await closeViewer(page);
        const wanted = shownPixels(path);
        assert.equal(view.width * view.height * 4, wanted.length, `${path}: size`);
        assert.equal(view.sha256, sha256(wanted), `${path}: the page's pixels are the reference decoders'`);
    }
}

// The ZIP of PNG files: elgtool's tree below the folder, each file's pixels as elgtool's.
async function checkZip(page, name) {
    const { path, suggested } = await download(page, () => page.click('#save-zip'), name);
    assert.equal(suggested, 'cases.zip');
    run('unzip', ['-tq', path]);
    const entries = run('unzip', ['-Z1', path]).trim().split('\n').sort();
    const wanted = filesBelow(elgtoolPng).map((p) => `cases/${p}`);
    assert.deepEqual(entries, wanted, 'the ZIP keeps the folder tree, one PNG per image with pixels');
    const unpacked = join(out, `${name}.d`);
    run('unzip', ['-q', '-o', path, '-d', unpacked]);
    const ours = pngDigests(entries.map((e) => join(unpacked, e)));
    const theirs = pngDigests(filesBelow(elgtoolPng).map((p) => join(elgtoolPng, p)));
    assert.deepEqual(ours, theirs, "every PNG in the ZIP has the pixels of elgtool's");
    const stats = await page.evaluate(() => elgPage.zipStats().at(-1));
    assert.equal(stats.files, entries.length);
}

function checkNoForeignRequest(session, allowed) {
    assert.deepEqual(session.foreign, [], 'no request beyond the page');
    for (const url of session.requests) assert.ok(allowed(url), `an own request: ${url}`);
    assert.deepEqual(session.errors, [], 'no uncaught error');
}

describe('the page from a server on 127.0.0.1', () => {
    let session;
    let allowed;
    before(async () => {
        allowed = (url) => url.startsWith(`${server.origin}/`) || url.startsWith('blob:') || url.startsWith('data:');
        session = await openPage(`${server.origin}/index.html`, allowed);
        await giveFolder(session.page);
    });
    after(() => session?.context.close());

    test('the gallery: elgtool info lines, the refusals on their tiles, faults flagged', () => checkGallery(session.page));

    test('every image decodes to the reference decoders\' pixels, a 24-bit one opaque', () => checkPixels(session.page, decodable));

    test("a saved PNG has the pixels of elgtool decode's; the sprite's screenshot", async () => {
        const { page } = session;
        for (const path of ['cases/sprite.elg', 'cases/forms/short_24.elg', 'cases/streams/damaged_colour_32.elg']) {
            await openTile(page, path);
            if (path === 'cases/sprite.elg') {
                await page.click('[data-zoom="8"]');
                await page.locator('#viewer').screenshot({ path: join(out, 'sprite-screenshot.png') });
            }
            try {
                const saved = await download(page, () => page.click('#save-png'), `saved-${path.replaceAll('/', '_')}.png`);
                assert.equal(saved.suggested, path.slice(path.lastIndexOf('/') + 1).replace(/\.elg$/, '.png'));
                const [ours, theirs] = pngDigests([saved.path, join(elgtoolPng, path.slice(6).replace(/\.elg$/, '.png'))]);
                assert.equal(ours, theirs, path);
            } finally {
                await closeViewer(page);
            }
        }
    });

    test('save all as ZIP', () => checkZip(session.page, 'served.zip'));

    test('PNG back to ELG: exact, colour under transparent pixels included, the header kept', async () => {
        const { page } = session;
        // The PNG that the page saved of the sprite, given back, keeping the original's header.
        const png = join(out, 'round-trip', 'sprite.png');
        mkdirSync(join(out, 'round-trip'), { recursive: true });
        writeFileSync(png, readFileSync(join(out, 'saved-cases_sprite.elg.png')));
        await page.setInputFiles('#pick-files', png);
        await page.selectOption('#level', '6');
        assert.equal(await page.locator('#like').inputValue(), 'same');
        await page.click('#encode');
        const row = page.locator('#png-list li[data-path="sprite.png"]');
        const save = row.locator('button[aria-label^="Save"]');
        await save.waitFor();
        assert.equal(await row.getAttribute('data-state'), 'encoded', await row.textContent());
        assert.match(await row.textContent(), /the header of cases\/sprite\.elg/);
        const { path } = await download(page, () => save.click(), 'round-trip/sprite.elg');

        const original = readFileSync(join(casesDir, 'sprite.elg'));
        const ours = readFileSync(path);
        const byElgtool = join(out, 'round-trip', 'elgtool.elg');
        run(elgtool, ['encode', '-q', '--level', '6', '--like', join(casesDir, 'sprite.elg'), png, '-o', byElgtool]);
        assert.ok(ours.equals(readFileSync(byElgtool)), 'the same bytes as elgtool encode --like');
        const { payload_bytes: payloadSize } = JSON.parse(run(elgtool, ['info', '--json', join(casesDir, 'sprite.elg')]));
        const payloadAt = original.length - payloadSize;
        assert.ok(ours.subarray(0, payloadAt).equals(original.subarray(0, payloadAt)), 'header, aux and chunks kept');
        const pam = join(out, 'round-trip', 'sprite.pam');
        run(elgtool, ['decode', '-q', '--to', 'pam', path, '-o', pam]);
        assert.ok(pamPixels(pam).equals(expectedPixels('cases/sprite.elg')), 'every pixel back, colour under transparent ones too');
    });

    test('PNG back to ELG over a 24-bit original: its depth kept and the alpha dropped said, as elgtool does', async () => {
        const { page } = session;
        const dir = join(out, 'round-trip-24');
        mkdirSync(dir, { recursive: true });
        const png = join(dir, 'alpha24.png'), original = join(dir, 'alpha24.elg');
        writeFileSync(png, readFileSync(join(out, 'saved-cases_sprite.elg.png')));
        run(elgtool, ['encode', '-q', '--depth', '24', '--form', '1', '--aux1', '3', png, '-o', original]);
        await page.setInputFiles('#pick-files', [original, png]);
        await page.selectOption('#level', '6');
        await page.click('#encode');
        const row = page.locator('#png-list li[data-path="alpha24.png"]');
        const save = row.locator('button[aria-label^="Save"]');
        await save.waitFor();
        assert.match(await row.textContent(), /24-bit, form 1, the header of alpha24\.elg, alpha dropped: its original is 24-bit \(Depth "32-bit" keeps it\)/);
        const { path } = await download(page, () => save.click(), 'round-trip-24/alpha24.elg');
        const byElgtool = join(dir, 'elgtool.elg');
        const said = spawnSync(elgtool, ['encode', '--level', '6', '--like', original, png, '-o', byElgtool], { encoding: 'utf8' }).stderr;
        assert.match(said, /alpha24\.png: warning: alpha dropped: its original is 24-bit \(--depth 32 keeps it\)/);
        assert.ok(readFileSync(path).equals(readFileSync(byElgtool)), 'the same bytes as elgtool encode --like');
    });

    test('files dropped on the page', async () => {
        const { page } = session;
        const bytes = [...readFileSync(join(casesDir, 'forms', 'short_32.elg'))];
        // A drop made by the page's own script carries files but no folder entries.
        await page.evaluate((data) => {
            const transfer = new DataTransfer();
            transfer.items.add(new File([new Uint8Array(data)], 'dropped.elg'));
            transfer.items.add(new File(['This is not an image'], 'dropped.txt'));
            document.getElementById('drop').dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true }));
        }, bytes);
        await page.waitForFunction(() => elgPage.tiles().some((t) => t.path === 'dropped.txt'));
        await page.evaluate(() => elgPage.whenIdle());
        const tiles = new Map((await page.evaluate(() => elgPage.tiles())).map((t) => [t.path, t]));
        assert.equal(tiles.get('dropped.elg').line, elgtoolLines.get('cases/forms/short_32.elg').replace('cases/forms/short_32.elg', 'dropped.elg'));
        assert.equal(tiles.get('dropped.txt').error, 'unsupported type/depth 115');
        const view = await openTile(page, 'dropped.elg');
        await closeViewer(page);
        assert.equal(view.sha256, sha256(expectedPixels('cases/forms/short_32.elg')));
    });

    test('nothing but its own files', () => {
        checkNoForeignRequest(session, allowed);
        const missing = server.requests.filter((r) => r.status !== 200);
        assert.deepEqual(missing, [], 'every request the server had was for a file it has');
    });
});

// Edited PNG files given over a tree of originals: each finds its original by name and by as
// much of its folder as it has, an ambiguous one is refused in the row, a change of size or depth
// is noted, and the ZIP of ELG files puts each beside its original.
describe('edited PNG files over a tree of originals', () => {
    const tree = join(out, 'edits');
    const copy = (from, to) => {
        mkdirSync(join(tree, to, '..'), { recursive: true });
        writeFileSync(join(tree, to), readFileSync(from));
    };
    copy(join(casesDir, 'forms', 'form1_24.elg'), 'game/a/icon.elg');
    copy(join(casesDir, 'forms', 'form2_24.elg'), 'game/b/icon.elg');
    copy(join(casesDir, 'sprite.elg'), 'game/units/hero.elg');
    copy(join(casesDir, 'forms', 'short_24.elg'), 'game/units/flag.elg');
    // PNG files given alone (names only) and one in a folder that names which icon it is.
    copy(join(elgtoolPng, 'forms', 'form1_24.png'), 'alone/icon.png');
    copy(join(elgtoolPng, 'sprite.png'), 'alone/hero.png');
    copy(join(elgtoolPng, 'forms', 'short_32.png'), 'alone/flag.png'); // 40 x 31 with alpha over 37 x 23, 24-bit
    copy(join(elgtoolPng, 'forms', 'short_24.png'), 'alone/new.png');
    copy(join(elgtoolPng, 'forms', 'form1_24.png'), 'edited/a/icon.png');
    // One of the same path (both given alone) is its original, though another of its name is open.
    copy(join(casesDir, 'forms', 'form1_24.elg'), 'game/units/twin.elg');
    copy(join(casesDir, 'forms', 'form2_24.elg'), 'alone/twin.elg');
    copy(join(elgtoolPng, 'forms', 'form2_24.png'), 'alone/twin.png');
    const alone = ['icon.png', 'hero.png', 'flag.png', 'new.png', 'twin.elg', 'twin.png'].map((n) => join(tree, 'alone', n));

    let session;
    before(async () => {
        const allowed = (url) => url.startsWith(`${server.origin}/`) || url.startsWith('blob:') || url.startsWith('data:');
        session = await openPage(`${server.origin}/index.html`, allowed);
        const { page } = session;
        await page.setInputFiles('#pick-folder', join(tree, 'game'));
        await page.evaluate(() => elgPage.whenIdle());
        await page.setInputFiles('#pick-files', alone);
        await page.setInputFiles('#pick-folder', join(tree, 'edited'));
        await page.evaluate(() => elgPage.whenIdle());
    });
    after(() => session?.context.close());

    const rowOf = (path) => session.page.locator(`#png-list li[data-path="${path}"]`);

    test('an ambiguous original is refused, before converting and after', async () => {
        const { page } = session;
        assert.equal(await page.locator('#like').inputValue(), 'same');
        const ambiguous = /2 originals named icon\.elg are open: game\/a\/icon\.elg, game\/b\/icon\.elg \(choose one under "Keep the header of"\)/;
        assert.match(await rowOf('icon.png').textContent(), ambiguous, 'said while it waits');
        assert.match(await rowOf('edited/a/icon.png').textContent(), /over game\/a\/icon\.elg/, 'its folder tells which');
        assert.match(await rowOf('twin.png').textContent(), /over twin\.elg /, 'the one of its own path');
        await page.click('#encode');
        await page.waitForFunction(() => /^Converted/.test(elgPage.notice()));
        assert.equal(await rowOf('icon.png').getAttribute('data-state'), 'failed');
        assert.match(await rowOf('icon.png').textContent(), ambiguous);
        assert.match(await page.evaluate(() => elgPage.notice()), /^Converted 5 PNG files to ELG, 1 failed/);
        assert.equal(await rowOf('edited/a/icon.png').getAttribute('data-state'), 'encoded');
        assert.match(await rowOf('edited/a/icon.png').textContent(), /the header of game\/a\/icon\.elg/);
    });

    test('a changed size or depth is noted; so is a PNG with no original open', async () => {
        for (const [path, notes] of [
            ['hero.png', []],
            ['flag.png', [/40 × 31, its original 37 × 23/, /32-bit, its original 24-bit|alpha dropped: its original is 24-bit/]],
            ['new.png', [/no original new\.elg is open: a short header/]],
        ]) {
            const text = await rowOf(path).textContent();
            assert.equal(await rowOf(path).getAttribute('data-state'), 'encoded', text);
            for (const note of notes) assert.match(text, note, path);
            assert.equal(text.includes('⚠'), notes.length > 0, `${path}: ${text}`);
        }
        assert.match(await session.page.evaluate(() => elgPage.notice()), /1 with another size or depth than its original/);
        await session.page.locator('#encoder').screenshot({ path: join(out, 'edits-screenshot.png') });
    });

    test('the ZIP of ELG files puts each beside its original, keeping its header', async () => {
        const { page } = session;
        const { path, suggested } = await download(page, () => page.click('#save-elg-zip'), 'edits.zip');
        assert.equal(suggested, 'elg.zip');
        run('unzip', ['-tq', path]);
        const entries = run('unzip', ['-Z1', path]).trim().split('\n').sort();
        assert.deepEqual(entries, ['game/a/icon.elg', 'game/units/flag.elg', 'game/units/hero.elg', 'new.elg', 'twin.elg']);
        const unpacked = join(out, 'edits.zip.d');
        run('unzip', ['-q', '-o', path, '-d', unpacked]);
        for (const [entry, original, png] of [
            ['game/a/icon.elg', 'game/a/icon.elg', 'edited/a/icon.png'],
            ['game/units/hero.elg', 'game/units/hero.elg', 'alone/hero.png'],
        ]) {
            const byElgtool = join(out, 'edits.zip.d', `${entry}.elgtool`);
            run(elgtool, ['encode', '-q', '-f', '--like', join(tree, original), join(tree, png), '-o', byElgtool]);
            assert.ok(readFileSync(join(unpacked, entry)).equals(readFileSync(byElgtool)), `${entry}: elgtool encode --like's bytes`);
        }
    });
});

// What the bar counts and what the notice says once a folder is decoded are the same numbers.
describe('the notice after a load agrees with the bar', () => {
    const folder = join(out, 'load', 'mixed');
    mkdirSync(folder, { recursive: true });
    // A JPEG's first bytes under an ELG name, a PNG renamed, a cut file and a sound one.
    writeFileSync(join(folder, 'photo.elg'), Buffer.from([0xff, 0xd8, 0xff, 0xe0, 0, 16, 0x4a, 0x46, 0x49, 0x46, 0, 1, 1, 0, 0, 1, 0, 1, 0, 0]));
    writeFileSync(join(folder, 'renamed.elg'), readFileSync(join(casesDir, 'broken', 'renamed_png.elg')));
    writeFileSync(join(folder, 'cut.elg'), readFileSync(join(casesDir, 'streams', 'ran_out_24.elg')));
    writeFileSync(join(folder, 'sprite.elg'), readFileSync(join(casesDir, 'sprite.elg')));

    test('2 not shown, 1 cut short: both say so', async () => {
        const allowed = (url) => url.startsWith(`${server.origin}/`) || url.startsWith('blob:') || url.startsWith('data:');
        const { context, page } = await openPage(`${server.origin}/index.html`, allowed);
        try {
            await page.setInputFiles('#pick-folder', folder);
            await page.evaluate(() => elgPage.whenIdle());
            assert.equal(await page.locator('#summary').textContent(), '4 ELG files, 2 not shown, 1 cut short or damaged');
            assert.equal(await page.evaluate(() => elgPage.notice()), '4 ELG files in the gallery: 2 not shown, 1 cut short or damaged.');
        } finally {
            await context.close();
        }
    });
});

describe('the single-file page from disk (file://)', () => {
    let session;
    const allowed = (url) => url.startsWith('file://') || url.startsWith('blob:') || url.startsWith('data:');
    before(async () => {
        session = await openPage(`file://${join(web, 'elg-viewer.html')}`, allowed);
        await giveFolder(session.page);
    });
    after(() => session?.context.close());

    test('the gallery, as from the server', () => checkGallery(session.page));

    test('pixels of both depths', () =>
        checkPixels(session.page, ['cases/sprite.elg', 'cases/forms/short_24.elg', 'cases/streams/terminator_32.elg']));

    test('save all as ZIP', () => checkZip(session.page, 'file.zip'));

    test('nothing but itself', () => {
        checkNoForeignRequest(session, allowed);
        const files = session.requests.filter((u) => u.startsWith('file://'));
        assert.deepEqual(files, [`file://${join(web, 'elg-viewer.html')}`], 'the one file, and blob URLs of its own');
    });
});

