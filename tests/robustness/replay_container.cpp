// replay_container: the container fuzz target compiled into the test under its own name, so that
// every kept input runs through exactly the code the fuzzer ran.
#define LLVMFuzzerTestOneInput fuzzContainerOneInput
#include "../../fuzz/fuzz_container.cpp"
