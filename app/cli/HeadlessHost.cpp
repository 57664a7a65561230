/*
 * Keeps the engine's page and message pane texts for PaneText.
 */
#include "app/cli/HeadlessHost.h"

void HeadlessHost::SetPaneText(int pane, const std::string& text) {
  (pane == PANE_PAGE ? m_page : m_message) = text;
}
