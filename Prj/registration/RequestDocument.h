// The registration request document: the service's fixed template filled with
// escaped values, built straight into a Secret because it may carry the
// user's password. Kept apart from the exchange so that it can be checked
// (and fuzzed) on its own.
#pragma once

#include <string>
#include <string_view>

#include "platform/sorrel/Secret.h"

namespace ostrand {

// The namespace names the document declares (settings ZEP_NS_REGISTRATION,
// ZEP_NS_NBE and ZEP_NS_CAP).
struct ServiceNamespaces {
  std::string registration;
  std::string nbe;
  std::string cap;
};
ServiceNamespaces serviceNamespaces();

struct RequestValues {
  std::string_view protocol;
  std::string_view area;
  std::string_view agent;
  // Without authority, the "nbe:authority" element is left out entirely.
  bool withAuthority = false;
  std::string_view email;
  std::string_view password;
};

sorrel::Secret buildRequestDocument(const ServiceNamespaces& namespaces, const RequestValues& values);

// Text as XML character data (also usable inside a quoted attribute): the
// five special characters as entities, and what XML 1.0 cannot hold (broken
// UTF-8, control characters) as U+FFFD. Writes into out when it is not
// nullptr; answers the size in both cases.
size_t escapeXmlText(std::string_view text, char* out);

}  // namespace ostrand
