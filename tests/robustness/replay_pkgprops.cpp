// replay_pkgprops: the pkgprops fuzz target compiled into the test under its own name, so that
// every kept input runs through exactly the code the fuzzer ran.
#define LLVMFuzzerTestOneInput fuzzPkgpropsOneInput
#include "../../fuzz/fuzz_pkgprops.cpp"
