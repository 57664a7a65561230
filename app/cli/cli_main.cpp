#include "app/cli/CliRunner.h"

int main(int argc, char** argv) { return RunCli(argc, argv); }
