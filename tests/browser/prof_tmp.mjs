import { launch, serve } from './harness.mjs';
const server = await serve('/work/wt/page/build/default/web');
const browser = await launch();
try {
  const context = await browser.newContext({ acceptDownloads: true });
  const page = await context.newPage();
  await page.goto(`${server.origin}/index.html`);
  await page.waitForFunction(() => document.body.dataset.ready === 'true');
  await page.setInputFiles('#pick-folder', process.argv[2]);
  await page.evaluate(() => elgPage.whenIdle());
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Profiler.enable'); await cdp.send('Profiler.start');
  await browser.startTracing(page, { path: '/tmp/trace2.json', categories: ['devtools.timeline'] });
  let t = Date.now();
  const [d] = await Promise.all([page.waitForEvent('download', { timeout: 300000 }), page.click('#save-zip')]);
  console.log('zip', Date.now() - t, JSON.stringify(await page.evaluate(() => elgPage.zipStats().at(-1).times)));
  await browser.stopTracing();
  const { profile } = await cdp.send('Profiler.stop');
  const self = new Map(); const byId = new Map(profile.nodes.map(n => [n.id, n]));
  const dt = profile.timeDeltas; const counts = new Map();
  profile.samples.forEach((id, i) => counts.set(id, (counts.get(id) ?? 0) + (dt[i] ?? 0)));
  for (const [id, us] of counts) { const n = byId.get(id); const k = `${n.callFrame.functionName || '(anon)'} ${n.callFrame.url.split('/').pop()}:${n.callFrame.lineNumber}`; self.set(k, (self.get(k) ?? 0) + us); }
  console.log([...self].sort((a, b) => b[1] - a[1]).slice(0, 12).map(([k, v]) => `${(v / 1000).toFixed(0)} ms ${k}`).join('\n'));
} finally { await browser.close(); await server.close(); }
