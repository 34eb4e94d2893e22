// replay_package: the package fuzz target compiled into the test under its own name, so that
// every kept input runs through exactly the code the fuzzer ran.
#define LLVMFuzzerTestOneInput fuzzPackageOneInput
#include "../../fuzz/fuzz_package.cpp"
