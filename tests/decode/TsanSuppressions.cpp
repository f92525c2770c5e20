// libavcodec's frame threads and libavutil's reference counts hand buffers
// between threads through C11 atomics compiled without ThreadSanitizer, so
// the sanitizer sees a buffer allocated on a decoder thread and freed on
// ours with no ordering between them. The ordering exists; only the library
// cannot show it. Reports that start inside those libraries are dropped;
// everything in our own code is still checked.
extern "C" const char* __tsan_default_suppressions() {
  return "called_from_lib:libavutil.so.*\n"
         "called_from_lib:libavcodec.so.*\n"
         "race:libavutil.so.*\n"
         "race:libavcodec.so.*\n";
}
