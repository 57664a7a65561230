/*
 * Holds the one shared category value, starting at the download list.
 */
#include "core/Category.h"

int g_nCategory = CAT_DOWNLOAD;
