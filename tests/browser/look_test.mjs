// The page as a user sees it, in headless Chromium at 1280 and 1920 pixels, light and dark:
// tiles sized to the sprites, the folder tree, the viewer and its keys, feedback in view where
// files are dropped, the before/after view of an edited PNG against the reference decoders'
// pixels. Screenshots go to ELG_TEST_OUT-look/screenshots.
//   node --test look_test.mjs   with ELG_WEB, MAKE_PAGE_CASES and ELG_TEST_OUT set
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';
import { after, before, describe, test } from 'node:test';
import { launch, serve } from './harness.mjs';
import { makeSprites } from './make_sprites.mjs';

const web = resolve(process.env.ELG_WEB ?? '');
const makeCases = process.env.MAKE_PAGE_CASES;
// A folder of its own beside page_test's (which empties its own as it starts).
const out = `${resolve(process.env.ELG_TEST_OUT ?? 'page-test')}-look`;
if (!process.env.ELG_WEB || !makeCases) throw new Error('ELG_WEB and MAKE_PAGE_CASES must be set');
const shots = join(out, 'screenshots');

const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');

rmSync(out, { recursive: true, force: true });
mkdirSync(shots, { recursive: true });
execFileSync(makeCases, [out]);
const casesDir = join(out, 'cases');
const spritesDir = join(out, 'sprites');
await makeSprites(web, spritesDir, 240);

// The edited sprite: the reference decoders' pixels of cases/sprite.elg with a stroke painted
// over, as a PNG written by the module; Pillow reads it back for the expected "after".
const { init, toPNG } = await import(pathToFileURL(join(web, 'elg.js')).href);
await init();
const spriteBefore = readFileSync(join(out, 'expected', 'sprite.elg.rgba'));
const edited = Buffer.from(spriteBefore);
let painted = 0;
for (let y = 10; y < 14; y++) {
    for (let x = 6; x < 40; x++) {
        const o = (y * 48 + x) * 4;
        if (edited[o] === 250 && edited[o + 1] === 20 && edited[o + 2] === 20 && edited[o + 3] === 255) continue;
        edited.set([250, 20, 20, 255], o);
        painted++;
    }
}
const editedPng = join(out, 'sprite.png');
writeFileSync(editedPng, await toPNG(edited, 48, 48, { depth: 32 }));
const pillow = execFileSync('/usr/bin/python3', ['-c', 'import sys\nfrom PIL import Image\nsys.stdout.buffer.write(Image.open(sys.argv[1]).convert("RGBA").tobytes())', editedPng]);
assert.ok(pillow.equals(edited), 'Pillow reads the edited PNG as painted');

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

async function openPage(width, colorScheme) {
    const context = await browser.newContext({ viewport: { width, height: 900 }, colorScheme, acceptDownloads: true });
    const foreign = [];
    await context.route('**/*', (route) => {
        const url = route.request().url();
        if (url.startsWith(`${server.origin}/`) || url.startsWith('blob:') || url.startsWith('data:')) return route.continue();
        foreign.push(url);
        return route.abort();
    });
    const page = await context.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(e.message));
    await page.goto(`${server.origin}/index.html`);
    await page.waitForFunction(() => document.body.dataset.ready);
    assert.equal(await page.evaluate(() => document.body.dataset.ready), 'true', String(errors));
    return { context, page, foreign, errors };
}

// The tiles of the first row on the screen.
const firstRow = (page) =>
    page.evaluate(() => {
        const tiles = [...document.querySelectorAll('.tile')].map((t) => t.getBoundingClientRect());
        const top = Math.min(...tiles.map((r) => r.top));
        return tiles.filter((r) => Math.abs(r.top - top) < 2).map((r) => ({ left: r.left, right: r.right }));
    });

// Each tile's folder lines (its folder below those of every file shown), and whether they lie
// inside the tile.
const tileFolders = (page) =>
    page.locator('.tile').evaluateAll((els) =>
        els.map((e) => {
            const line = e.querySelector('.folder');
            const r = line?.getBoundingClientRect();
            const t = e.getBoundingClientRect();
            const text = line?.textContent ?? '';
            return { path: e.dataset.path, folder: text, shown: !text || (r.height > 0 && r.bottom <= t.bottom + 0.5) };
        }),
    );

// Every tile's folder line is its path's folder below `below`, inside its tile.
function checkFolders(tiles, below) {
    assert.ok(tiles.length > 0);
    for (const t of tiles) assert.deepEqual(t, { path: t.path, folder: t.path.slice(below.length, t.path.lastIndexOf('/') + 1), shown: true });
}

const inViewport = (page, selector) =>
    page.evaluate((s) => {
        const r = document.querySelector(s)?.getBoundingClientRect();
        return !!r && r.width > 0 && r.top >= 0 && r.bottom <= window.innerHeight && r.left >= 0 && r.right <= window.innerWidth;
    }, selector);

for (const colorScheme of ['light', 'dark']) {
    for (const width of [1280, 1920]) {
        describe(`${width} px, ${colorScheme}`, () => {
            let session;
            before(async () => {
                session = await openPage(width, colorScheme);
                await session.page.setInputFiles('#pick-folder', spritesDir);
                await session.page.evaluate(() => elgPage.whenIdle());
                // The frame follows the sprites once they are decoded.
                await session.page.waitForFunction(() => elgPage.grid().auto === 80);
            });
            after(() => session?.context.close());

            test('the gallery fills the width with tiles sized to the sprites', async () => {
                const { page } = session;
                await page.screenshot({ path: join(shots, `gallery-${width}-${colorScheme}.png`) });
                const shape = await page.evaluate(() => elgPage.grid());
                assert.ok(shape.frame >= 72 && shape.frame <= 2 * 72, `a frame of ${shape.frame} px for 72 px sprites`);
                const row = await firstRow(page);
                assert.ok(row.length >= (width === 1280 ? 10 : 15), `${row.length} tiles in a row at ${width} px`);
                const main = await page.locator('#gallery').boundingBox();
                assert.ok(main.x + main.width - row.at(-1).right < 2, 'no strip left empty on the right');
                const names = await page.locator('.tile .name').evaluateAll((els) => els.map((e) => [e.textContent, e.closest('.tile').title]));
                for (const [name, title] of names) assert.ok(title.includes(name), 'the whole name on hover');
            });

            test('the folder tree: counts, a folder shows its subtree', async () => {
                const { page } = session;
                const root = page.locator('.tree-pick').first();
                assert.match(await root.textContent(), /All files240$/);
                // In "All files" each tile shows its folder (below the folders all are in): the
                // same name in two folders looks different.
                checkFolders(await tileFolders(page), 'sprites/units/');
                const all = (await page.evaluate(() => elgPage.tiles())).map((t) => t.path);
                const name = (p) => p.slice(p.lastIndexOf('/') + 1);
                const twins = all.filter((p) => name(p) === name(all[0]));
                assert.ok(twins.length > 1, `${name(all[0])} is in several folders`);
                const lines = [];
                for (const path of twins) {
                    assert.ok(await page.evaluate((p) => elgPage.reveal(p), path));
                    lines.push(...(await tileFolders(page)).filter((t) => t.path === path));
                }
                checkFolders(lines, 'sprites/units/');
                assert.equal(new Set(lines.map((t) => t.folder)).size, twins.length, `told apart: ${lines.map((t) => t.folder)}`);
                await page.evaluate(() => window.scrollTo(0, 0));
                const side = page.locator('li[data-folder="sprites/units/undead"] > .tree-row .tree-pick');
                const count = Number(await side.locator('.tree-count').textContent());
                await side.click();
                const shown = await page.evaluate(() => document.getElementById('gallery-heading').textContent);
                assert.equal(shown, `sprites/units/undead/ · ${count} ELG files`);
                const paths = await page.locator('.tile').evaluateAll((els) => els.map((e) => e.dataset.path));
                assert.ok(paths.length > 0 && paths.every((p) => p.startsWith('sprites/units/undead/')), 'only the subtree');
                checkFolders(await tileFolders(page), 'sprites/units/undead/');
                await page.screenshot({ path: join(shots, `tree-${width}-${colorScheme}.png`) });
                // A folder of files alone: no folder line.
                await page.locator('li[data-folder="sprites/units/undead/archer"] > .tree-row .tree-pick').click();
                assert.deepEqual((await tileFolders(page)).filter((t) => t.folder), []);
                await root.click();
            });

            test('arrow keys move through the grid', async () => {
                const { page } = session;
                const { columns } = await page.evaluate(() => elgPage.grid());
                const paths = await page.locator('.tile').evaluateAll((els) => els.map((e) => e.dataset.path));
                await page.locator('.tile').first().focus();
                const focused = () => page.evaluate(() => document.activeElement?.dataset.path);
                await page.keyboard.press('ArrowRight');
                assert.equal(await focused(), paths[1]);
                await page.keyboard.press('ArrowDown');
                assert.equal(await focused(), paths[1 + columns]);
                await page.keyboard.press('ArrowLeft');
                await page.keyboard.press('ArrowUp');
                assert.equal(await focused(), paths[0]);
                await page.keyboard.press('End');
                assert.equal(await focused(), (await page.evaluate(() => elgPage.tiles())).at(-1).path);
                await page.keyboard.press('Home');
                assert.equal(await focused(), paths[0]);
            });

            test('the viewer: fit by whole factors, keys, the info line without the name', async () => {
                const { page } = session;
                const first = await page.locator('.tile').first().getAttribute('data-path');
                await page.locator('.tile').first().click();
                await page.waitForFunction((p) => elgPage.viewed() === p, first);
                const info = await page.locator('#view-info').textContent();
                assert.match(info, /^form short, \d+ x \d+, 32-bit, .*colour filled, alpha filled/);
                assert.ok(!info.includes(first.slice(first.lastIndexOf('/') + 1)), 'the name is not repeated');
                const { width: w } = await page.evaluate(() => elgPage.viewDigest());
                const fit = Number.parseInt((await page.evaluate(() => elgPage.zoom())).css, 10) / w;
                assert.ok(Number.isInteger(fit) && fit >= 2, `fit is a whole factor: ${fit}`);
                await page.screenshot({ path: join(shots, `viewer-${width}-${colorScheme}.png`) });
                await page.keyboard.press('+');
                assert.equal(Number.parseInt((await page.evaluate(() => elgPage.zoom())).css, 10) / w, [1, 2, 3, 4, 6, 8, 12, 16, 24, 32].find((z) => z > fit));
                await page.keyboard.press('-');
                await page.keyboard.press('-');
                assert.ok(Number.parseInt((await page.evaluate(() => elgPage.zoom())).css, 10) / w < fit);
                await page.keyboard.press('0');
                assert.equal(Number.parseInt((await page.evaluate(() => elgPage.zoom())).css, 10) / w, fit);
                const second = await page.locator('.tile').nth(1).getAttribute('data-path');
                await page.keyboard.press('ArrowRight');
                await page.waitForFunction((p) => elgPage.viewed() === p, second);
                await page.keyboard.press('ArrowLeft');
                await page.waitForFunction((p) => elgPage.viewed() === p, first);
                await page.keyboard.press('Escape');
                await page.waitForFunction(() => !document.getElementById('viewer').open);
            });

            test('readable contrast, and every control named for screen readers', async () => {
                const { page } = session;
                const pairs = await page.evaluate(() => {
                    // WCAG's relative luminance and contrast ratio of two CSS colours.
                    const rgb = (c) => c.match(/[\d.]+/g).slice(0, 3).map(Number);
                    const lum = (c) => {
                        const [r, g, b] = rgb(c).map((v) => (v /= 255) <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4);
                        return 0.2126 * r + 0.7152 * g + 0.0722 * b;
                    };
                    const ratio = (a, b) => (Math.max(lum(a), lum(b)) + 0.05) / (Math.min(lum(a), lum(b)) + 0.05);
                    // The first ancestor with a background of its own.
                    const background = (el) => {
                        for (let e = el; e; e = e.parentElement) {
                            const bg = getComputedStyle(e).backgroundColor;
                            if (!/rgba\(0, 0, 0, 0\)|transparent/.test(bg)) return bg;
                        }
                        return getComputedStyle(document.documentElement).backgroundColor;
                    };
                    const selectors = ['.summary', '.promise', '.tile .name', '.tile .folder', '.tile .meta', '.tree-count', '.gallery-heading', '.notice-text', 'label.button.primary', '.tree-pick[aria-current="true"]', '#save-zip'];
                    return selectors.map((s) => {
                        const el = document.querySelector(s);
                        return el ? [s, ratio(getComputedStyle(el).color, background(el))] : [s, null];
                    });
                });
                for (const [selector, contrast] of pairs) {
                    assert.ok(contrast !== null, `${selector} is on the page`);
                    assert.ok(contrast >= 4.5, `${selector}: contrast ${contrast.toFixed(2)}`);
                }
                const unnamed = await page.evaluate(() =>
                    [...document.querySelectorAll('button, input, select, [tabindex="0"]')]
                        .filter((el) => {
                            const labelled = el.getAttribute('aria-label') || el.labels?.length || el.textContent.trim() || el.getAttribute('aria-hidden') === 'true';
                            return !labelled;
                        })
                        .map((el) => el.outerHTML.slice(0, 80)),
                );
                assert.deepEqual(unnamed, []);
            });

            test('nothing but its own files', () => {
                assert.deepEqual(session.foreign, []);
                assert.deepEqual(session.errors, []);
            });
        });
    }
}

describe('files dropped while scrolled down, and an edited PNG over its original', () => {
    let session;
    before(async () => {
        session = await openPage(1280, 'light');
        await session.page.setInputFiles('#pick-folder', spritesDir);
        await session.page.setInputFiles('#pick-folder', casesDir);
        await session.page.evaluate(() => elgPage.whenIdle());
    });
    after(() => session?.context.close());

    test('the drop says in view what it received, with the convert button', async () => {
        const { page } = session;
        await page.evaluate(() => window.scrollTo(0, document.body.scrollHeight));
        const bytes = [...readFileSync(editedPng)];
        await page.evaluate((data) => {
            const transfer = new DataTransfer();
            transfer.items.add(new File([new Uint8Array(data)], 'sprite.png', { type: 'image/png' }));
            document.body.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true }));
        }, bytes);
        await page.waitForFunction(() => /1 PNG file to convert/.test(elgPage.notice()));
        assert.ok(await inViewport(page, '#notice'), 'the notice is in view');
        assert.ok(await inViewport(page, '#encode'), 'the convert button is in view');
        assert.match(await page.locator('#encoder-title').textContent(), /1 PNG file received/);
        assert.match(await page.locator('#png-list li').textContent(), /over cases\/sprite\.elg/);
        await page.screenshot({ path: join(shots, 'drop-1280-light.png') });
    });

    test('the bar fits at 1280 px: the whole summary, every control in view', async () => {
        const { page } = session;
        const fit = await page.evaluate(() => {
            const summary = document.getElementById('summary');
            const controls = [...document.querySelectorAll('#bar .bar-row > *')].filter((e) => e.getClientRects().length);
            const out = (e) => e.getBoundingClientRect().right > window.innerWidth + 0.5 || e.getBoundingClientRect().left < 0;
            return { text: summary.textContent, cut: summary.scrollWidth > summary.clientWidth + 1, outside: controls.filter(out).map((e) => e.id || e.className) };
        });
        assert.match(fit.text, /not shown, .* cut short or damaged, 1 PNG to encode, 1 other file ignored$/);
        assert.equal(fit.cut, false, `the summary is shown whole: ${fit.text}`);
        assert.deepEqual(fit.outside, [], 'every control of the bar in the window');
        await page.locator('#bar').screenshot({ path: join(shots, 'bar-1280-light.png') });
    });

    test("before/after: the reference decoders' pixels, the PNG's, and the pixels that differ", async () => {
        const { page } = session;
        await page.locator('#png-list li button', { hasText: 'compare' }).click();
        await page.waitForFunction(() => elgPage.viewed() === 'cases/sprite.elg' && document.getElementById('compare-note').textContent);
        const c = await page.evaluate(() => elgPage.compareDigest());
        assert.equal(c.mode, 'slider');
        assert.equal(c.before, sha256(spriteBefore), "before: the reference decoders' pixels");
        assert.equal(c.after, sha256(pillow), 'after: the PNG as Pillow reads it');
        assert.equal(c.changed, painted);
        assert.match(await page.locator('#compare-note').textContent(), new RegExp(`${painted} pixels of 2304 differ`));
        await page.screenshot({ path: join(shots, 'compare-slider-1280-light.png') });
        await page.selectOption('#compare-mode', 'diff');
        // The difference's changed pixels are exactly those painted.
        const marked = await page.evaluate(() => {
            const canvas = document.getElementById('view-diff');
            const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
            const out = [];
            for (let i = 0; i < data.length; i += 4) if (data[i] === 255 && data[i + 1] === 0 && data[i + 2] === 170 && data[i + 3] === 255) out.push(i / 4);
            return out;
        });
        const expected = [];
        for (let i = 0; i < 48 * 48; i++) if (!spriteBefore.subarray(4 * i, 4 * i + 4).equals(edited.subarray(4 * i, 4 * i + 4))) expected.push(i);
        assert.deepEqual(marked, expected);
        await page.screenshot({ path: join(shots, 'compare-diff-1280-light.png') });
        await page.selectOption('#compare-mode', 'side');
        await page.screenshot({ path: join(shots, 'compare-side-1280-light.png') });
        await page.keyboard.press('Escape');
    });

    test('a cut 24-bit file against its PNG, unedited: every pixel the same', async () => {
        const { page } = session;
        // The PNG of what the file decodes to: RGB, the pixels its stream does not reach black.
        const cut = readFileSync(join(out, 'expected', 'streams', 'ran_out_24.elg.rgba'));
        const { readInfo } = await import(pathToFileURL(join(web, 'elg.js')).href);
        const { width, height } = readInfo(readFileSync(join(casesDir, 'streams', 'ran_out_24.elg')));
        const png = [...(await toPNG(cut, width, height, { depth: 24 }))];
        await page.evaluate((data) => {
            const transfer = new DataTransfer();
            transfer.items.add(new File([new Uint8Array(data)], 'ran_out_24.png', { type: 'image/png' }));
            document.body.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true }));
        }, png);
        const row = page.locator('#png-list li[data-path="ran_out_24.png"]');
        await row.locator('button', { hasText: 'compare' }).click();
        await page.waitForFunction(() => elgPage.viewed() === 'cases/streams/ran_out_24.elg' && document.getElementById('compare-note').textContent);
        assert.equal(await page.locator('#compare-note').textContent(), 'ran_out_24.png: every pixel the same');
        await page.keyboard.press('Escape');
        await page.waitForFunction(() => !document.getElementById('viewer').open);
    });

    test('a cut-short tile shows what decoded, with a badge and the whole warning on hover', async () => {
        const { page } = session;
        for (const [path, badge] of [['cases/streams/alpha_ran_out_32.elg', 'cut short'], ['cases/streams/damaged_colour_32.elg', 'damaged']]) {
            assert.ok(await page.evaluate((p) => elgPage.reveal(p), path));
            const tile = page.locator(`.tile[data-path="${path}"]`);
            assert.equal(await tile.locator('.badge').textContent(), `⚠ ${badge}`);
            assert.ok(await tile.locator('.badge').isVisible());
            const [fault] = (await page.evaluate(() => elgPage.tiles())).find((t) => t.path === path).faults;
            assert.ok((await tile.getAttribute('title')).includes(`⚠ ${fault}`), 'the whole warning on hover');
        }
        // The alpha plane ran out at its first byte: the tile shows the colour that decoded.
        await page.waitForFunction(() => document.querySelector('.tile[data-path="cases/streams/alpha_ran_out_32.elg"] canvas').width > 0);
        const opaque = await page.locator('.tile[data-path="cases/streams/alpha_ran_out_32.elg"] canvas').evaluate((c) => {
            const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
            let n = 0;
            for (let i = 3; i < d.length; i += 4) n += d[i] === 255;
            return n;
        });
        assert.ok(opaque > 0, 'not an empty checkerboard');
        await page.evaluate(() => elgPage.reveal('cases/broken/renamed_png.elg'));
        assert.equal(await page.locator('.tile[data-path="cases/broken/renamed_png.elg"] .error').textContent(), 'not an ELG file: it starts like a PNG');
        await page.locator('.tile[data-path="cases/streams/alpha_ran_out_32.elg"]').scrollIntoViewIfNeeded();
        await page.screenshot({ path: join(shots, 'error-tiles-1280-light.png') });
    });

    test('nothing but its own files', () => {
        assert.deepEqual(session.foreign, []);
        assert.deepEqual(session.errors, []);
    });
});
