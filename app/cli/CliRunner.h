#pragma once
// corvidane-cli: the download engine without a window.
int RunCli(int argc, char** argv);
