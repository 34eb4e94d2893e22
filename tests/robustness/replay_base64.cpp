// replay_base64: the base64 fuzz target compiled into the test under its own name, so that every
// kept input runs through exactly the code the fuzzer ran.
#define LLVMFuzzerTestOneInput fuzzBase64OneInput
#include "../../fuzz/fuzz_base64.cpp"
