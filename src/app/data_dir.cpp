/*
 * Joins two fixed folder names onto the first base folder available.
 */
#include "app/data_dir.h"

#include "platform/paths.h"

std::string appDataDir() {
  return joinPath(userCacheDir().value_or(tempDir()), {"Vel", "TimeTracker"});
}
