// replay_plist: the plist fuzz target compiled into the test under its own name, so that every kept
// input runs through exactly the code the fuzzer ran.
#define LLVMFuzzerTestOneInput fuzzPlistOneInput
#include "../../fuzz/fuzz_plist.cpp"
