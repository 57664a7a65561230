// What the browser end-to-end tests share: the page they grab from and its
// server on 127.0.0.1, the temporary program directory they run in, the
// processes of the Corvidane in it, and waiting.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function waitFor(what, test, ms = 15000) {
  const end = Date.now() + ms;
  for (;;) {
    const value = await test();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(50);
  }
}

// The processes of the Corvidane in our program directory: found by the
// executable's path, which lies in this test's own temporary folder.
function corvidaneProcesses(program) {
  const found = [];
  for (const pid of fs.readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
    try {
      if (fs.readlinkSync(`/proc/${pid}/exe`) !== program) continue;
      const args = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0').slice(1, -1);
      found.push({ pid: Number(pid), args });
    } catch {
      // gone meanwhile, or not ours to read
    }
  }
  return found;
}

const PAGE = `<!DOCTYPE html>
<html><head><title>Gallery</title></head><body>
<p id="before"><a href="outside.htm">outside</a> <img src="outside.jpg"></p>
<div id="chosen">
  <p><img src="a.jpg" alt="a"> <IMG SRC="../img/b.gif"> <img src="http://cdn.example/c.png"></p>
  <p><a href="x.htm">x</a> <a href="/y.htm">y</a> <A HREF="p.htm?u=1&amp;v=2">p</A> <a href="x.htm">again</a></p>
</div>
<p id="after"><img src="after.jpg"></p>
<p id="broken"><img src="a&amp;#13;.jpg"> <img src="b&amp;#10;c.jpg"></p>
</body></html>`;

// The page's own origin, port included: relative references keep it.
const expectedPictures = (origin) => [`${origin}/d/a.jpg`, `${origin}/img/b.gif`, 'http://cdn.example/c.png'];
const expectedLinks = (origin) => [`${origin}/d/x.htm`, `${origin}/y.htm`, `${origin}/d/p.htm?u=1&v=2`];
// A hand-off file as the host writes it: one address per line.
const handoffText = (addresses) => addresses.map((u) => u + '\r\n').join('');
// The side file beside a list of one grab: where its lines lie, and the page they came from.
const pagesText = (addresses, page) => `0\t${Buffer.byteLength(handoffText(addresses))}\t${page}\n`;
const pagesFileOf = (handoffName) => handoffName.replace(/d$/, 'p');

// The gallery at /d/gallery.htm on 127.0.0.1.
async function serveGallery() {
  const server = http.createServer((request, response) => {
    response.setHeader('Content-Type', 'text/html; charset=utf-8');
    response.end(request.url === '/d/gallery.htm' ? PAGE : '<p>nothing</p>');
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const origin = `http://127.0.0.1:${server.address().port}`;
  return { server, origin, pageUrl: `${origin}/d/gallery.htm` };
}

// A temporary home, runtime folder and program directory holding a copy of
// corvbar (it writes where it lies) and the manual; Corvidane joins it later
// (addCorvidane), so that a grab's file can stay for the test to read.
function makeProgramRoot(binDir, prefix) {
  for (const name of ['Corvidane', 'corvbar', 'extension/manifest.json'])
    assert.ok(fs.existsSync(path.join(binDir, name)), `${name} is not in ${binDir}: build first`);
  const root = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
  const home = path.join(root, 'home');
  const runtime = path.join(root, 'runtime');
  const programDir = path.join(root, 'program') + '/';
  fs.mkdirSync(home);
  fs.mkdirSync(runtime, { mode: 0o700 });
  fs.mkdirSync(programDir);
  fs.copyFileSync(path.join(binDir, 'corvbar'), programDir + 'corvbar');
  fs.chmodSync(programDir + 'corvbar', 0o755);
  // The manual the first start shows; a page stands in for it in a build that has none.
  const manual = path.join(binDir, 'Corvidane.html');
  if (fs.existsSync(manual)) fs.copyFileSync(manual, programDir + 'Corvidane.html');
  else fs.writeFileSync(programDir + 'Corvidane.html', '<h2 id="browser">The browser button</h2>');
  const env = { ...process.env, HOME: home, XDG_RUNTIME_DIR: runtime, QT_QPA_PLATFORM: 'offscreen' };
  delete env.XDG_CONFIG_HOME;
  const handoffFiles = () => fs.readdirSync(programDir).filter((n) => /^\d+\.(pdd|wdd)$/.test(n));
  return { root, home, runtime, programDir, env, handoffFiles };
}

// Puts Corvidane beside the host; returns its path.
function addCorvidane(binDir, programDir) {
  const program = programDir + 'Corvidane';
  fs.copyFileSync(path.join(binDir, 'Corvidane'), program);
  fs.chmodSync(program, 0o755);
  return program;
}

// Ends the Corvidanes of the program directory that the test started (by their ids) and removes its folder.
function cleanUp({ root, programDir }, started) {
  for (const { pid } of corvidaneProcesses(programDir + 'Corvidane'))
    if (started.includes(pid)) process.kill(pid, 'SIGKILL');
  fs.rmSync(root, { recursive: true, force: true });
}

module.exports = {
  sleep,
  waitFor,
  corvidaneProcesses,
  expectedPictures,
  expectedLinks,
  handoffText,
  serveGallery,
  pagesText,
  pagesFileOf,
  makeProgramRoot,
  addCorvidane,
  cleanUp,
};
