/* The executable of a loadable bundle: a principal class with a name. */
struct TestPrincipalClass {
  const char* name;
  int version;
};

static const struct TestPrincipalClass kPrincipal = {"TestPrincipal", 3};

void* BundlePrincipalClass(void) { return (void*)&kPrincipal; }

int TestPluginAnswer(void) { return 42; }
