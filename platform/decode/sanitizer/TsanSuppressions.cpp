// Linked into every program that uses the decode layer in ThreadSanitizer
// builds only (see CMakeLists.txt).
//
// libavcodec's frame threads, libswscale's slice threads and libavutil's
// reference counts hand buffers between threads through C11 atomics compiled
// without ThreadSanitizer, so the sanitizer sees a buffer allocated on a
// decoder thread and freed on ours with no ordering between them. The ordering exists; only the library
// cannot show it. Reports that start inside those libraries are dropped;
// everything in our own code is still checked.
extern "C" const char* __tsan_default_suppressions() {
  // Only race reports: ignoring these libraries' calls altogether would hide
  // their mutex operations and make correct locking look broken.
  return "race:libavutil.so.*\n"
         "race:libavcodec.so.*\n"
         "race:libswscale.so.*\n";
}
