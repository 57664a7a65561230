// The extension's background: the page's context menu and the start request.
// The toolbar button's menu is menu.html; its commands come here too, so that
// they finish even when the menu closes.
import { api, atStart, grab, gotoHomepage, launchMain } from './commands.js';

const CONTEXT_ITEMS = [
  { id: 'grab-pictures', title: 'Grab Selected Pics' },
  { id: 'grab-links', title: 'Grab Pics in Selected Links' },
];

api.runtime.onInstalled.addListener(async () => {
  await api.contextMenus.removeAll();
  for (const item of CONTEXT_ITEMS) api.contextMenus.create({ ...item, contexts: ['selection'] });
  await atStart();
});

api.runtime.onStartup.addListener(atStart);

api.contextMenus.onClicked.addListener((info, tab) => {
  if (!tab) return;
  if (info.menuItemId === 'grab-pictures') grab('pictures', tab.id);
  else if (info.menuItemId === 'grab-links') grab('links', tab.id);
});

const COMMANDS = new Map([
  ['grab', (message) => grab(message.kind, message.tabId)],
  ['launch', () => launchMain()],
  ['homepage', () => gotoHomepage()],
]);

// The menu's commands; the reply tells the menu that it may close.
api.runtime.onMessage.addListener((message, _sender, sendResponse) => {
  const command = COMMANDS.get(message?.command);
  if (!command) return false;
  Promise.resolve(command(message)).then(
    (result) => sendResponse({ done: true, result }),
    (error) => sendResponse({ done: false, error: String(error) }),
  );
  return true;
});
