#pragma once

// Backup and search figures at n articles on a database of their own (bench_backup_search.cpp),
// the search's with pairs pairs. Returns false when a result is not as expected.
bool benchBackupAndSearch(int n, int pairs);
