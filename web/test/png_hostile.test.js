// fromPNG on the hostile PNG files that elgtool's readers share (make_png_cases --hostile, from
// tests/support/hostile_pngs.hpp): the same pixels and warning, or the same refusal in the
// same words, as elgtool on Linux and on Windows.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const webDir = process.env.ELG_WEB_DIR ?? fileURLToPath(new URL('../../build/wasm/web/', import.meta.url));
const elg = await import(pathToFileURL(join(webDir, 'elg.js')).href);
const { fromPNG, ElgError } = elg;

const hex = (bytes) => Array.from(bytes, (b) => b.toString(16).toUpperCase().padStart(2, '0')).join(' ');

test('fromPNG gives each hostile PNG the outcome elgtool gives it', { skip: !process.env.ELG_PNG_CASES && 'no make_png_cases' }, async (t) => {
    const dir = mkdtempSync(join(tmpdir(), 'elg-hostile-png-'));
    t.after(() => rmSync(dir, { recursive: true, force: true }));
    execFileSync(process.env.ELG_PNG_CASES, ['--hostile', dir]);
    const names = readdirSync(dir).filter((n) => n.endsWith('.png')).map((n) => n.slice(0, -4)).sort();
    assert.ok(names.length > 10);
    for (const name of names) {
        const want = JSON.parse(readFileSync(join(dir, `${name}.json`), 'utf8'));
        const bytes = new Uint8Array(readFileSync(join(dir, `${name}.png`)));
        let got;
        try {
            const picture = await fromPNG(bytes);
            got = { width: picture.width, height: picture.height, rgba: hex(picture.pixels), warning: picture.warning };
        } catch (e) {
            if (!(e instanceof ElgError)) throw e;
            got = { error: e.message };
        }
        if (want.error) {
            assert.deepEqual(got, { error: `invalid PNG: ${want.error}` }, name);
        } else {
            assert.deepEqual(got, { width: want.width, height: want.height, rgba: want.rgba, warning: want.warning }, name);
        }
    }
});
