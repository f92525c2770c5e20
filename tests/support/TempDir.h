// The tests' temporary folders are the shared fixtures' (fixtures/scratch):
// under TEST_TMPDIR, the test program's own scratch folder in its build tree,
// and the short variant for folders that will hold Unix sockets.
#pragma once

#include "fixtures/scratch/TempDir.h"

namespace testsupport {

using fixtures::makeShortTempDir;
using fixtures::makeTempDir;
using fixtures::TempDir;

}  // namespace testsupport
