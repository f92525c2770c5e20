// The installer's texts: every text it shows comes from the string table
// "Localizable_" + language in the application bundle, the language being the
// value after the launch argument "/lang" (else "en"), fixed when the shared
// instance is made. A missing table or key gives the key itself.
//
// Threads: the shared instance may be asked for from the main thread and the
// install thread; the language never changes and the bundle caches its
// tables, so TRMString needs no lock.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
class Bundle;
}

namespace ostrand {

class SIResource {
 public:
  static SIResource& sharedSIResource();

  // language from the launch arguments; bundle nullptr means the main bundle.
  explicit SIResource(std::string language, std::shared_ptr<platform::Bundle> bundle = nullptr);

  std::string TRMString(std::string_view key) const;
  const std::string& language() const { return _language; }

  // "/lang" at position i with an argument after it gives argument i + 1.
  static std::string languageFromArguments(const std::vector<std::string>& args);

 private:
  std::string _language;
  std::shared_ptr<platform::Bundle> bundle_;
};

}  // namespace ostrand
