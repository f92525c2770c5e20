// Nesting depth of a property-list document, measured without building it,
// so that documents too deep for the parsing library are refused before it
// sees them. Internal to the foundation.
#pragma once

#include <cstddef>

#include "platform/foundation/Result.h"

namespace platform {

// Element nesting of an XML document. Comments, processing instructions,
// CDATA and the document type declaration are skipped.
Result<int> xmlPlistDepth(const char* data, size_t size);

// Container nesting of a binary ("bplist00") document, following object
// references from the top object. Fails on a damaged trailer, an offset or a
// reference out of range, and on documents whose references expand to more
// than kMaxBinaryPlistNodes nodes (a shared-object bomb).
inline constexpr size_t kMaxBinaryPlistNodes = 4u << 20;
Result<int> binaryPlistDepth(const char* data, size_t size);

}  // namespace platform
