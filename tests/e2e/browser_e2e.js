// End to end: Debian's Chromium, headless, with the Corvidane extension loaded
// and corvbar registered in a temporary home, grabs the selection of a page
// served on 127.0.0.1 and hands it to Corvidane, which runs offscreen.
//
//   node browser_e2e.js BIN_DIR
//
// BIN_DIR is the build's program directory (Corvidane, corvbar, extension/).
// Exit status 0 when every check passed.
'use strict';

const assert = require('node:assert/strict');
const { spawn, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { pathToFileURL } = require('node:url');
const { chromium } = require('playwright-core');
const {
  waitFor, corvidaneProcesses, expectedPictures, expectedLinks, handoffText, pagesText, pagesFileOf, serveGallery, makeProgramRoot,
  addCorvidane, cleanUp,
} = require('./e2e_support.js');

const EXTENSION_ID = 'dhocghhkbgedpdekbakomgonlobkemph';
const CHROMIUM = process.env.CHROMIUM || '/usr/bin/chromium';
const binDir = path.resolve(process.argv[2] || '');

async function main() {
  const dirs = makeProgramRoot(binDir, 'corvbar-e2e-');
  const { home, runtime, programDir, env, handoffFiles } = dirs;
  const { server, origin, pageUrl } = await serveGallery();

  const started = [];
  let context;
  try {
    const registered = execFileSync(programDir + 'corvbar', ['--register'], { env, encoding: 'utf8' });
    assert.match(registered, /Chromium: registered in .*\/\.config\/chromium\/NativeMessagingHosts\/org\.corvidane\.corvbar\.json/);

    // Chromium reads per-user host manifests from <user data dir>/NativeMessagingHosts:
    // its usual data folder in our home is where --register wrote.
    context = await chromium.launchPersistentContext(path.join(home, '.config/chromium'), {
      executablePath: CHROMIUM,
      headless: true,
      env,
      ignoreDefaultArgs: ['--disable-extensions'],
      args: [
        '--headless=new', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
        '--disable-component-update', '--disable-sync', '--enable-unsafe-extension-debugging',
        // Nothing but loopback: every other host name fails without asking a resolver.
        '--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1',
        `--disable-extensions-except=${path.join(binDir, 'extension')}`,
        `--load-extension=${path.join(binDir, 'extension')}`,
      ],
    });
    const worker = context.serviceWorkers()[0] ?? (await context.waitForEvent('serviceworker'));
    assert.equal(new URL(worker.url()).host, EXTENSION_ID, 'the extension has its fixed id');

    // The first start after --register shows the manual's browser section once.
    const manualTab = await waitFor('the manual', () =>
      context.pages().find((p) => p.url() === `file://${programDir}Corvidane.html#browser`));
    await manualTab.close();
    assert.match(fs.readFileSync(programDir + 'Conf.ini', 'utf8'), /ShowIEPlugin=0/);

    // What the extension tells the user, as it tells it.
    await worker.evaluate(() => {
      globalThis.told = [];
      const create = chrome.notifications.create.bind(chrome.notifications);
      chrome.notifications.create = (options) => {
        globalThis.told.push({ title: options.title, message: options.message });
        return create(options);
      };
    });
    const told = () => worker.evaluate(() => globalThis.told.splice(0));
    // The messages told from now on, once there is one.
    const messages = () => waitFor('a message', async () => {
      const said = await told();
      return said.length > 0 && said;
    });

    const page = await context.newPage();
    await page.goto(pageUrl);
    const select = (id) =>
      page.evaluate((id) => {
        const range = document.createRange();
        range.selectNode(document.getElementById(id));
        getSelection().removeAllRanges();
        getSelection().addRange(range);
      }, id);
    await select('chosen');

    // The toolbar button as the user presses it: its menu opens on this tab.
    // The menu is no page of Playwright's: it is reached through the browser's
    // own target, and its script runs there as the user's click would run it.
    const browserSession = await context.browser().newBrowserCDPSession();
    const answers = new Map();
    let nextId = 1;
    browserSession.on('Target.receivedMessageFromTarget', ({ message }) => {
      const reply = JSON.parse(message);
      answers.get(reply.id)?.(reply);
    });
    const menuTarget = async () =>
      (await browserSession.send('Target.getTargets')).targetInfos.find((t) =>
        t.url.startsWith(`chrome-extension://${EXTENSION_ID}/menu.html`));
    const pressButton = async () => {
      const { targetInfos } = await browserSession.send('Target.getTargets', { filter: [{ type: 'tab' }] });
      const tab = targetInfos.find((t) => t.url === page.url());
      await browserSession.send('Extensions.triggerAction', { id: EXTENSION_ID, targetId: tab.targetId });
      const target = await waitFor('the menu', menuTarget);
      const { sessionId } = await browserSession.send('Target.attachToTarget', { targetId: target.targetId, flatten: false });
      const evaluate = async (expression) => {
        const id = nextId++;
        const answered = new Promise((resolve) => answers.set(id, resolve));
        await browserSession.send('Target.sendMessageToTarget', {
          sessionId,
          message: JSON.stringify({ id, method: 'Runtime.evaluate', params: { expression, returnByValue: true } }),
        });
        const reply = await answered;
        answers.delete(id);
        return reply.result?.result?.value;
      };
      await waitFor('the menu to load', async () => (await evaluate('document.readyState')) === 'complete');
      return { evaluate, close: () => browserSession.send('Target.closeTarget', { targetId: target.targetId }) };
    };
    const choose = async (text) => {
      const menu = await pressButton();
      await menu.evaluate(`[...document.querySelectorAll('button')].find((b) => b.textContent === ${JSON.stringify(text)}).click()`);
      // The menu closes once its command is done.
      await waitFor(`"${text}" to be done`, async () => !(await menuTarget()));
    };

    const menu = await pressButton();
    assert.deepEqual(
      await menu.evaluate(`[...document.querySelectorAll('menu > li')].map((li) => li.textContent.trim() || '-')`),
      ['Grab Selected Pics', 'Grab Pics in Selected Links', '-', 'Corvidane', '-', 'Goto Homepage'],
    );
    await menu.close();
    await waitFor('the menu to close', async () => !(await menuTarget()));

    // 1. Corvidane not installed beside the host: the file stays, shows what
    // was handed over, and the user is told that Corvidane cannot be started.
    const cannotStart = { title: 'Corvidane', message: `Cannot start Corvidane (${programDir}Corvidane). ` };
    await choose('Grab Selected Pics');
    const [pictures] = await waitFor('the picture list', () => handoffFiles().filter((n) => n.endsWith('.pdd')));
    assert.equal(fs.readFileSync(programDir + pictures, 'utf8'), handoffText(expectedPictures(origin)));
    // The page the pictures came from rides beside the list, not in it.
    assert.equal(fs.readFileSync(programDir + pagesFileOf(pictures), 'utf8'), pagesText(expectedPictures(origin), pageUrl));
    assert.deepEqual(await messages(), [cannotStart]);
    await choose('Grab Pics in Selected Links');
    const [links] = await waitFor('the link list', () => handoffFiles().filter((n) => n.endsWith('.wdd')));
    assert.equal(fs.readFileSync(programDir + links, 'utf8'), handoffText(expectedLinks(origin)));
    assert.equal(fs.readFileSync(programDir + pagesFileOf(links), 'utf8'), pagesText(expectedLinks(origin), pageUrl));
    assert.deepEqual(await messages(), [cannotStart]);
    await choose('Corvidane');
    assert.deepEqual(await messages(), [cannotStart]);
    for (const name of handoffFiles()) for (const file of [name, pagesFileOf(name)]) fs.unlinkSync(programDir + file);

    const program = addCorvidane(binDir, programDir);

    // 2. Corvidane running: it is told, and its Select URL dialog reads and deletes the file.
    const running = spawn(program, [], { env, stdio: 'ignore' });
    started.push(running.pid);
    await waitFor('Corvidane to listen', () => fs.existsSync(path.join(runtime, 'corvidane/channel')));
    for (const [item, extension] of [['Grab Selected Pics', '.pdd'], ['Grab Pics in Selected Links', '.wdd']]) {
      await choose(item);
      await waitFor(`the ${extension} file to be read`, () =>
        handoffFiles().length === 0 && corvidaneProcesses(program).length === 1);
    }
    assert.deepEqual(corvidaneProcesses(program).map((p) => p.pid), [running.pid]);
    assert.deepEqual(await told(), []);
    running.kill('SIGTERM');
    await waitFor('Corvidane to end', () => corvidaneProcesses(program).length === 0);

    // 3. Corvidane not running: the host starts it with the file's path, and it reads the file.
    await choose('Grab Selected Pics');
    const [launched] = await waitFor('Corvidane to be started', () => corvidaneProcesses(program));
    started.push(launched.pid);
    assert.equal(launched.args.length, 1);
    assert.match(launched.args[0], new RegExp(`^${programDir}\\d+\\.pdd$`));
    await waitFor('the started program to read the file', () => !fs.existsSync(launched.args[0]));

    // The menu's "Corvidane" starts the program without a file.
    process.kill(launched.pid, 'SIGTERM');
    await waitFor('Corvidane to end', () => corvidaneProcesses(program).length === 0);
    await choose('Corvidane');
    const [plain] = await waitFor('Corvidane to be started', () => corvidaneProcesses(program));
    started.push(plain.pid);
    assert.deepEqual(plain.args, []);

    // 4. Nothing selected: the user is told, and nothing is handed over.
    await page.evaluate(() => getSelection().removeAllRanges());
    await choose('Grab Selected Pics');
    assert.deepEqual(await messages(), [{ title: 'Corvidane', message: 'Not found any content. ' }]);
    await select('after');
    await choose('Grab Pics in Selected Links');
    assert.deepEqual(await messages(), [{ title: 'Corvidane', message: 'Not found any content. ' }]);
    // Addresses whose references decode to line breaks can be no line of the
    // file: nothing else found is nothing found.
    await select('broken');
    await choose('Grab Selected Pics');
    assert.deepEqual(await messages(), [{ title: 'Corvidane', message: 'Not found any content. ' }]);
    assert.deepEqual(handoffFiles(), []);


    // 5. Goto Homepage opens the maker's page in a new tab: a web site's, or
    // without one the "About Corvidane" of the manual beside the extension.
    const config = fs.readFileSync(path.join(binDir, 'extension/config.js'), 'utf8');
    const homePage = config.match(/HOME_PAGE = "([^"]+)"/)[1];
    if (homePage.startsWith('file://')) {
      assert.equal(homePage, `${pathToFileURL(path.join(binDir, 'Corvidane.html')).href}#about`);
    } else {
      await context.route(homePage, (route) => route.fulfill({ contentType: 'text/html', body: '<p>the maker</p>' }));
    }
    await choose('Goto Homepage');
    const makerTab = await waitFor('the home page tab', () => context.pages().find((p) => p.url() === homePage));
    if (homePage.startsWith('file://')) assert.ok(await makerTab.locator('#about').count() === 1);
    await makerTab.close();

    // 6. The host unregistered: the user is told that the program is not integrated.
    execFileSync(programDir + 'corvbar', ['--unregister'], { env });
    await select('chosen');
    await choose('Grab Selected Pics');
    assert.deepEqual(await messages(), [
      { title: 'Corvidane', message: `Program is not integrated.\nPlease install again or contact ${homePage}. ` },
    ]);
    assert.deepEqual(handoffFiles(), []);
    console.log('browser_e2e: 1 passed, 0 failed');
  } finally {
    if (context) await context.close().catch(() => {});
    server.close();
    cleanUp(dirs, started);
  }
}

main().catch((error) => {
  console.error(error);
  console.log('browser_e2e: 0 passed, 1 failed');
  process.exit(1);
});
