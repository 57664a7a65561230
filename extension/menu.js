// The Corvidane button's menu. The grabs act on the tab whose button was
// pressed (the active tab of this window); the background runs each command
// and the menu closes when it is done.
import { api } from './commands.js';

async function run(button) {
  const message = { command: button.dataset.command, kind: button.dataset.kind };
  if (message.command === 'grab') {
    const [tab] = await api.tabs.query({ active: true, currentWindow: true });
    if (!tab) return;
    message.tabId = tab.id;
  }
  await api.runtime.sendMessage(message);
  window.close();
}

for (const button of document.querySelectorAll('button[data-command]'))
  button.addEventListener('click', () => run(button));
