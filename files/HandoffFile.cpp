#include "files/HandoffFile.h"

std::string PendingHandoffPath;
