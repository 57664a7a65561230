// The commands of the Corvidane button's menu and of the page's context menu.
// Everything that reads the selection runs here; the native host
// (corvbar, registered with `corvbar --register`) finds the addresses and hands
// them to Corvidane.
import { HOME_PAGE } from './config.js';

export const api = globalThis.browser ?? globalThis.chrome;

const HOST = 'org.corvidane.corvbar';
// The largest message the host reads (NATIVE_MESSAGE_MAX), in bytes of UTF-8 JSON.
const MESSAGE_MAX = 64 * 1024 * 1024;
const NOT_FOUND = 'Not found any content. ';
// Only for a host that cannot be reached: every other failure says what went wrong.
const NOT_INTEGRATED = `Program is not integrated.\nPlease install again or contact ${HOME_PAGE}. `;
const TOO_LARGE = 'The selection is too large to hand over to Corvidane (more than 64 MiB). ';
const tooMany = (limit) =>
  `The selection holds more than ${limit} addresses; nothing was handed to Corvidane. Select a smaller part of the page. `;
const cannotWrite = (path) => `Cannot write the list of addresses to ${path}. `;
const cannotStart = (program) => `Cannot start Corvidane (${program}). `;
const refused = (error) => `Corvidane's browser bridge refused the request: ${error}. `;

// The user's message for a reply that is neither success nor "nothing found".
function failureText(reply) {
  if (!reply) return NOT_INTEGRATED;
  switch (reply.result) {
    case 'tooLarge':
      return TOO_LARGE;
    case 'tooMany':
      return tooMany(reply.limit);
    case 'cannotWrite':
      return cannotWrite(reply.path);
    case 'cannotStart':
      return cannotStart(reply.program);
    default:
      return refused(reply.error ?? reply.result);
  }
}

// Whether a message's JSON fits the host's bound. No UTF-16 unit takes more
// than three bytes of UTF-8, so most selections need no count.
function fitsMessage(json) {
  return json.length * 3 <= MESSAGE_MAX || new TextEncoder().encode(json).length <= MESSAGE_MAX;
}

function tell(text) {
  return api.notifications.create({
    type: 'basic',
    iconUrl: api.runtime.getURL('icons/corvbar-48.png'),
    title: 'Corvidane',
    message: text,
  });
}

// The host's reply, or null when the browser could not start it (not
// registered, or registered for another copy of the extension).
async function askHost(request) {
  try {
    return await api.runtime.sendNativeMessage(HOST, request);
  } catch (error) {
    console.warn('Corvidane: the native host cannot be reached:', error?.message ?? error);
    return null;
  }
}

// Runs in the page's top document: the HTML of each range of the selection,
// one after another, and where the page is. Null without a selection.
function readSelection() {
  const selection = window.getSelection();
  if (!selection || selection.rangeCount === 0 || selection.isCollapsed) return null;
  const box = document.createElement('div');
  for (let i = 0; i < selection.rangeCount; ++i) box.appendChild(selection.getRangeAt(i).cloneContents());
  return {
    html: box.innerHTML,
    hostname: location.hostname,
    pathname: location.pathname,
    protocol: location.protocol,
    port: location.port,
    // The pictures carry the page they were grabbed from, as a browser would name it to their servers.
    page: location.href,
  };
}

async function selectionOf(tabId) {
  try {
    const [frame] = await api.scripting.executeScript({ target: { tabId }, func: readSelection });
    return frame?.result ?? null;
  } catch (error) {
    // A page the extension may not read (the browser's own pages, say) has no selection for us.
    console.warn('Corvidane: cannot read the selection:', error?.message ?? error);
    return null;
  }
}

// kind: 'pictures' (Grab Selected Pics) or 'links' (Grab Pics in Selected Links).
export async function grab(kind, tabId) {
  const selection = await selectionOf(tabId);
  if (!selection) return tell(NOT_FOUND);
  const request = { command: 'grab', kind, ...selection };
  // The host would refuse it unread; a browser might not even deliver it.
  if (!fitsMessage(JSON.stringify(request))) return tell(TOO_LARGE);
  const reply = await askHost(request);
  if (reply?.result === 'ok') return reply.path;
  if (reply?.result === 'notFound') return tell(NOT_FOUND);
  return tell(failureText(reply));
}

export async function launchMain() {
  const reply = await askHost({ command: 'launch' });
  if (reply?.result !== 'ok') return tell(failureText(reply));
}

// Without a web site of the maker's, HOME_PAGE is the manual's "About Corvidane",
// a file address, which Firefox opens for no extension: the desktop's browser shows it then.
export async function gotoHomepage() {
  try {
    await api.tabs.create({ url: HOME_PAGE });
  } catch {
    await askHost({ command: 'openManual', section: 'about' });
  }
}

// At the extension's start: the host is asked once whether `corvbar --register`
// has just been run, and then the manual's browser section is shown.
export async function atStart() {
  const reply = await askHost({ command: 'start' });
  if (!reply) return tell(NOT_INTEGRATED);
  if (!reply.manual) return;
  try {
    await api.tabs.create({ url: reply.manual });
  } catch {
    // Firefox opens no file addresses for extensions: the desktop's browser shows it instead.
    await askHost({ command: 'openManual' });
  }
}
