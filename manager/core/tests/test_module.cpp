// A module for the module-loading tests.

extern "C" __attribute__((visibility("default"))) int vtlTestAnswer() {
    return 42;
}
