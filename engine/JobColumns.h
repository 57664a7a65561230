#pragma once
// The column set of each category, and emptying the list before a switch.
#include "core/JobList.h"

// Deletes all rows, then column 0 as often as there are columns.
void ClearJobList(JobList& list);
// Inserts the columns of a category (CAT_ values) into an empty header.
void InsertJobColumns(JobList& list, int category);
