// This test process's file descriptors: the inotify instances it holds (the
// watches must give theirs back), and a soft limit on open files raised for
// the tests that flood a listener with connections.
#pragma once

#include <sys/resource.h>

#include <cstddef>

namespace testsupport {

// How many of this process's descriptors are inotify instances.
int inotifyDescriptors();

// Raises the soft limit of open files towards 4096, as far as the hard limit
// allows, while it lives; the old limit comes back when it goes.
class RaisedFileLimit {
 public:
  RaisedFileLimit();
  ~RaisedFileLimit();
  RaisedFileLimit(const RaisedFileLimit&) = delete;
  RaisedFileLimit& operator=(const RaisedFileLimit&) = delete;

  // False when the limit could not be read or raised (the test then fails).
  bool ok() const { return ok_; }
  // How many connections a flood may open: a thousand where the machine
  // allows them, else as many as it does with room for the rest of the test.
  size_t floodSize() const;

 private:
  rlimit old_{};
  rlimit raised_{};
  bool ok_ = false;
};

}  // namespace testsupport
