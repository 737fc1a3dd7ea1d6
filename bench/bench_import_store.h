#pragma once

#include <QString>

// The import's storing at n articles (bench_import_store.cpp): a CSV and a workbook imported into
// fresh databases against the same rows inserted by a plain prepared INSERT loop, pairs pairs
// each, and the import's peak memory against the file's size. Returns false when a result is not
// as expected.
bool benchImportStore(int n, int pairs);

// The child process of the memory figure: imports the file into the database (fresh, made by
// the parent) and prints its resident memory before, its peak during the import, and the rows.
int childImportMemory(const QString& file, const QString& database);
