// End to end in Firefox: Debian's Firefox ESR, headless, driven over its own
// Marionette protocol, loads the Corvidane extension as a temporary add-on
// with corvbar registered in a temporary home, and grabs the selection of a
// page served on 127.0.0.1. What differs from Chromium is checked here: the
// host manifest Firefox reads, the add-on's background page, and the manual,
// which Firefox will not open from a file address for an extension and
// leaves to the desktop's opener.
//
//   node firefox_e2e.js BIN_DIR
//
// BIN_DIR is the build's program directory (Corvidane, corvbar, extension/).
// Exit status 0 when every check passed.
'use strict';

const assert = require('node:assert/strict');
const { spawn, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const net = require('node:net');
const path = require('node:path');
const { pathToFileURL } = require('node:url');
const {
  waitFor, corvidaneProcesses, expectedPictures, expectedLinks, handoffText, pagesText, pagesFileOf, serveGallery, makeProgramRoot,
  addCorvidane, cleanUp,
} = require('./e2e_support.js');

const ADDON_ID = 'corvbar@corvidane.example.org';
// The add-on's moz-extension host, fixed through the profile so that its pages can be opened.
const ADDON_UUID = '5d1c0b2e-9a47-4c1f-8e1b-3f0c2a7d6e10';
const FIREFOX = process.env.FIREFOX || '/usr/bin/firefox-esr';
const binDir = path.resolve(process.argv[2] || '');

// Marionette speaks length-prefixed JSON: "<bytes>:[0, id, command, params]",
// answered by [1, id, error, result]; the first packet is the server's hello.
class Marionette {
  static async connect(port) {
    const socket = net.connect(port, '127.0.0.1');
    await new Promise((resolve, reject) => socket.once('connect', resolve).once('error', reject));
    const client = new Marionette(socket);
    await client.next();
    return client;
  }

  constructor(socket) {
    this.socket = socket;
    this.buffer = Buffer.alloc(0);
    this.packets = [];
    this.waiting = null;
    this.nextId = 1;
    socket.on('data', (data) => {
      this.buffer = Buffer.concat([this.buffer, data]);
      for (;;) {
        const colon = this.buffer.indexOf(0x3a);
        if (colon < 0) return;
        const size = Number(this.buffer.subarray(0, colon).toString());
        if (this.buffer.length < colon + 1 + size) return;
        this.packets.push(JSON.parse(this.buffer.subarray(colon + 1, colon + 1 + size).toString()));
        this.buffer = this.buffer.subarray(colon + 1 + size);
        this.waiting?.();
      }
    });
  }

  async next() {
    while (this.packets.length === 0) await new Promise((resolve) => (this.waiting = resolve));
    return this.packets.shift();
  }

  async send(command, params = {}) {
    const id = this.nextId++;
    const body = JSON.stringify([0, id, command, params]);
    this.socket.write(`${Buffer.byteLength(body)}:${body}`);
    for (;;) {
      const [, answerId, error, result] = await this.next();
      if (answerId !== id) continue;
      if (error) throw new Error(`${command}: ${error.error}: ${error.message}`);
      return result?.value ?? result;
    }
  }

  // Runs an async function's body in the current tab; it ends by calling resolve(value).
  run(body, args = []) {
    return this.send('WebDriver:ExecuteAsyncScript', {
      script: `const resolve = arguments[arguments.length - 1]; (async () => { ${body} })().catch((e) => resolve({ failed: String(e) }));`,
      args,
    });
  }
}

// A profile that loads nothing from outside: every address but 127.0.0.1 goes
// to a proxy there that is never listening.
function writeProfile(profile) {
  const prefs = {
    'marionette.port': 0,
    'extensions.webextensions.uuids': JSON.stringify({ [ADDON_ID]: ADDON_UUID }),
    'network.proxy.type': 1,
    'network.proxy.http': '127.0.0.1',
    'network.proxy.http_port': 9,
    'network.proxy.ssl': '127.0.0.1',
    'network.proxy.ssl_port': 9,
    'network.proxy.allow_hijacking_localhost': false,
    'network.dns.disablePrefetch': true,
    'network.trr.mode': 5,
    'network.captive-portal-service.enabled': false,
    'network.connectivity-service.enabled': false,
    'dom.push.connection.enabled': false,
    'services.settings.server': 'http://127.0.0.1:9/v1',
    'browser.safebrowsing.malware.enabled': false,
    'browser.safebrowsing.phishing.enabled': false,
    'browser.safebrowsing.downloads.enabled': false,
    'extensions.update.enabled': false,
    'extensions.getAddons.cache.enabled': false,
    'app.update.enabled': false,
    'datareporting.policy.dataSubmissionEnabled': false,
    'toolkit.telemetry.reportingpolicy.firstRun': false,
    'browser.shell.checkDefaultBrowser': false,
    'browser.aboutwelcome.enabled': false,
  };
  fs.mkdirSync(profile);
  fs.writeFileSync(
    path.join(profile, 'user.js'),
    Object.entries(prefs).map(([name, value]) => `user_pref(${JSON.stringify(name)}, ${JSON.stringify(value)});\n`).join(''),
  );
}

// Where a browser given this file or address ends: a page's "refresh" is followed.
function landing(given) {
  for (let hop = 0; hop < 4; hop++) {
    const url = given.startsWith('file://') ? new URL(given) : pathToFileURL(given);
    const file = decodeURIComponent(url.pathname);
    const refresh = fs.readFileSync(file, 'utf8').match(/<meta http-equiv="refresh" content="0; url=([^"]+)">/);
    if (!refresh) return { file, section: url.hash.slice(1) };
    given = refresh[1];
  }
  return null;
}

async function main() {
  const dirs = makeProgramRoot(binDir, 'corvbar-firefox-');
  const { root, home, programDir, handoffFiles } = dirs;
  const { server, origin, pageUrl } = await serveGallery();
  // Headless, the desktop's opener hands an address to $BROWSER: here a script
  // that notes it. Empty XDG folders keep the machine's own choices out.
  const opened = path.join(root, 'opened');
  const opener = path.join(root, 'open-address');
  fs.writeFileSync(opener, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\n`, { mode: 0o755 });
  const noChoices = path.join(root, 'xdg');
  fs.mkdirSync(noChoices);
  const env = {
    ...dirs.env, BROWSER: opener, MOZ_HEADLESS: '1',
    XDG_DATA_HOME: noChoices, XDG_DATA_DIRS: noChoices, XDG_CONFIG_HOME: path.join(home, '.config'), XDG_CONFIG_DIRS: noChoices,
  };
  for (const name of ['DISPLAY', 'WAYLAND_DISPLAY', 'XDG_CURRENT_DESKTOP', 'DESKTOP_SESSION', 'KDE_FULL_SESSION'])
    delete env[name];
  const profile = path.join(root, 'profile');
  writeProfile(profile);

  const started = [];
  let firefox;
  let marionette;
  const log = path.join(root, 'firefox.log');
  try {
    const registered = execFileSync(programDir + 'corvbar', ['--register'], { env, encoding: 'utf8' });
    const manifestPath = path.join(home, '.mozilla/native-messaging-hosts/org.corvidane.corvbar.json');
    assert.ok(registered.includes(`Firefox: registered in ${manifestPath}`), registered);
    const manifest = JSON.parse(fs.readFileSync(manifestPath, 'utf8'));
    assert.deepEqual(manifest.allowed_extensions, [ADDON_ID]);
    assert.equal(manifest.path, programDir + 'corvbar');

    const output = fs.openSync(log, 'w');
    firefox = spawn(FIREFOX, ['--headless', '--marionette', '-remote-allow-system-access', '--no-remote', '--profile', profile, 'about:blank'], {
      env, stdio: ['ignore', output, output],
    });
    fs.closeSync(output);
    const portFile = path.join(profile, 'MarionetteActivePort');
    const port = Number(await waitFor('Marionette', () => fs.existsSync(portFile) && fs.readFileSync(portFile, 'utf8'), 60000));
    marionette = await Marionette.connect(port);
    await marionette.send('WebDriver:NewSession', { capabilities: {} });
    assert.equal(await marionette.send('Addon:Install', { path: path.join(binDir, 'extension'), temporary: true }), ADDON_ID);

    // 1. The first start after --register: Firefox refuses the extension a
    // file address, so the manual's browser section goes to the desktop's opener.
    await waitFor('the manual', () => fs.existsSync(opened) && fs.readFileSync(opened, 'utf8').endsWith('\n'));
    // The opener may get an address or, through Debian's mailcap, a bare file:
    // either way it is a page that leads the browser on to the section.
    assert.deepEqual(landing(fs.readFileSync(opened, 'utf8').trimEnd()), {
      file: `${programDir}Corvidane.html`, section: 'browser',
    });
    assert.match(fs.readFileSync(programDir + 'Conf.ini', 'utf8'), /ShowIEPlugin=0/);

    const galleryTab = await marionette.send('WebDriver:GetWindowHandle');
    await marionette.send('WebDriver:Navigate', { url: pageUrl });
    const select = async (id) => {
      await marionette.send('WebDriver:SwitchToWindow', { handle: galleryTab });
      await marionette.send('WebDriver:ExecuteScript', {
        script: `getSelection().removeAllRanges();
                 if (arguments[0]) { const range = document.createRange(); range.selectNode(document.getElementById(arguments[0])); getSelection().addRange(range); }`,
        args: [id],
      });
    };

    // The menu's page, in a tab of its own, sends what the toolbar button's
    // menu sends for the gallery's tab; what the extension tells the user is
    // noted in its background page as it is told.
    const { handle: menuTab } = await marionette.send('WebDriver:NewWindow', { type: 'tab' });
    await marionette.send('WebDriver:SwitchToWindow', { handle: menuTab });
    await marionette.send('WebDriver:Navigate', { url: `moz-extension://${ADDON_UUID}/menu.html` });
    assert.deepEqual(
      await marionette.run(`
        const background = await browser.runtime.getBackgroundPage();
        background.told = [];
        const notifications = background.browser.notifications;
        const create = notifications.create.bind(notifications);
        notifications.create = (options) => {
          background.told.push({ title: options.title, message: options.message });
          return create(options).catch(() => '');
        };
        resolve([...document.querySelectorAll('menu > li')].map((li) => li.textContent.trim() || '-'));`),
      ['Grab Selected Pics', 'Grab Pics in Selected Links', '-', 'Corvidane', '-', 'Goto Homepage'],
    );
    // What pressing the toolbar button on the gallery's tab lends the
    // extension: that tab (activeTab), as Firefox grants it when the button's
    // menu opens. Headless Firefox opens no menu, so the grant is made here
    // as the button makes it; the menu itself was checked by hand.
    const pressButton = async () => {
      await marionette.send('WebDriver:SwitchToWindow', { handle: galleryTab });
      await marionette.send('Marionette:SetContext', { value: 'chrome' });
      try {
        await marionette.send('WebDriver:ExecuteScript', {
          script: 'WebExtensionPolicy.getByID(arguments[0]).extension.tabManager.addActiveTabPermission(gBrowser.selectedTab);',
          args: [ADDON_ID],
        });
      } finally {
        await marionette.send('Marionette:SetContext', { value: 'content' });
      }
    };
    const grab = async (kind) => {
      await pressButton();
      await marionette.send('WebDriver:SwitchToWindow', { handle: menuTab });
      // The browser has two tabs: the menu's own and the gallery's.
      const reply = await marionette.run(`
        const menu = await browser.tabs.getCurrent();
        const [tab] = (await browser.tabs.query({})).filter((t) => t.id !== menu.id);
        resolve(await browser.runtime.sendMessage({ command: 'grab', kind: arguments[0], tabId: tab.id }));`,
      [kind]);
      assert.equal(reply.done, true, JSON.stringify(reply));
      return marionette.run('const background = await browser.runtime.getBackgroundPage(); resolve(background.told.splice(0));');
    };

    // 2. Corvidane not beside the host: the file stays and the user is told.
    const cannotStart = { title: 'Corvidane', message: `Cannot start Corvidane (${programDir}Corvidane). ` };
    await select('chosen');
    for (const [kind, suffix, expected] of [['pictures', '.pdd', expectedPictures], ['links', '.wdd', expectedLinks]]) {
      assert.deepEqual(await grab(kind), [cannotStart], kind);
      const [file] = handoffFiles().filter((n) => n.endsWith(suffix));
      assert.ok(file, `a ${suffix} file`);
      assert.equal(fs.readFileSync(programDir + file, 'utf8'), handoffText(expected(origin)));
      assert.equal(fs.readFileSync(programDir + pagesFileOf(file), 'utf8'), pagesText(expected(origin), pageUrl));
      fs.unlinkSync(programDir + file);
      fs.unlinkSync(programDir + pagesFileOf(file));
    }

    // 3. Corvidane not running: the host starts it with the file, and it reads the file.
    const program = addCorvidane(binDir, programDir);
    assert.deepEqual(await grab('pictures'), []);
    const [launched] = await waitFor('Corvidane to be started', () => corvidaneProcesses(program));
    started.push(launched.pid);
    assert.match(launched.args[0] ?? '', new RegExp(`^${programDir}\\d+\\.pdd$`));
    await waitFor('the started program to read the file', () => !fs.existsSync(launched.args[0]));

    // 4. Nothing selected: the user is told, and nothing is handed over.
    await select(null);
    assert.deepEqual(await grab('pictures'), [{ title: 'Corvidane', message: 'Not found any content. ' }]);
    assert.deepEqual(handoffFiles(), []);
    console.log('firefox_e2e: 1 passed, 0 failed');
  } catch (error) {
    if (fs.existsSync(log)) console.error(`Firefox said:\n${fs.readFileSync(log, 'utf8').slice(-4000)}`);
    throw error;
  } finally {
    if (marionette) {
      await marionette.send('Marionette:Quit').catch(() => {});
      marionette.socket.destroy();
    }
    if (firefox && firefox.exitCode === null) {
      const ended = new Promise((resolve) => firefox.once('exit', resolve));
      const timer = setTimeout(() => firefox.kill('SIGKILL'), 10000);
      await ended;
      clearTimeout(timer);
    }
    server.close();
    cleanUp(dirs, started);
  }
}

main().catch((error) => {
  console.error(error);
  console.log('firefox_e2e: 0 passed, 1 failed');
  process.exit(1);
});
