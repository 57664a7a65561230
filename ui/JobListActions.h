#pragma once
// What the job list's commands hand to the desktop: the clipboard, the web
// browser, the default program of a file and the file manager. They take a
// cell's own bytes, never its shown text, so a path or an address that is
// not UTF-8 reaches the desktop as it is.
#include <QUrl>
#include <string>

// Replaces the clipboard's contents with the bytes as plain text; the wait cursor shows meanwhile.
void CopyToClipboard(const std::string& text);
// The address for the web browser: http or https only (an address without a
// scheme is taken as http); anything else gives an empty URL.
QUrl WebAddressUrl(const std::string& address);
// A local file or folder as a file URL (a relative path is taken from the working folder).
QUrl LocalFileUrl(const std::string& path);
// The folder part of a path, up to and including its last "/"; "" when it has none.
std::string FolderOf(const std::string& path);
