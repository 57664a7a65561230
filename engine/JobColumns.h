#pragma once
// The column set of each category, and emptying the list before a switch.
#include "core/JobList.h"

// The error views' last column: why a picture failed beyond its status, where
// that is known (the server's status, the system's error text, the limit).
constexpr int ERROR_REASON_COLUMN = 4;
// The Links category's second column: why a page of this run could not be read.
constexpr int LINKS_REASON_COLUMN = 1;

// Deletes all rows, then column 0 as often as there are columns.
void ClearJobList(JobList& list);
// Inserts the columns of a category (CAT_ values) into an empty header.
void InsertJobColumns(JobList& list, int category);
