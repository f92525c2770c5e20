// The contract between the installer and a sub-item's "Custom.bundle".
//
// The bundle's executable is a shared object whose principal-class entry
// (platform::kBundlePrincipalClassSymbol) returns a CustomProcessClass. The
// class is plain C so that a bundle can be built by any compiler without
// sharing the installer's C++ library: it names the protocol it conforms to
// and gives the three functions of an instance's life. A result of 0 means
// the custom process failed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

extern "C" {

#define CUSTOM_PROCESS_PROTOCOL "CustomProcess"

struct CustomProcessClass {
  const char* conformsTo;  // CUSTOM_PROCESS_PROTOCOL
  void* (*create)(void);
  int32_t (*customProcessWithTargetBundleRootPathSourcePath)(void* self, const char* targetBundleRootPath,
                                                             const char* sourcePath);
  void (*release)(void* self);
};
}

namespace ostrand {

// One custom process call, made on the main thread at the sub-item
// installation's request. Its result stays 0 when nothing could be called.
class SICustomProcess {
 public:
  SICustomProcess() = default;
  // paths: the bundle to load, the target root path, the source path; an
  // array of fewer than three entries is ignored.
  void customProcess(const std::vector<std::string>& paths);
  int32_t resultProcess() const { return _resultProcess; }

 private:
  int32_t _resultProcess = 0;
};

}  // namespace ostrand
