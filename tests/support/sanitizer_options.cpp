// Sanitizer settings of every test program, built in so that a test run directly
// behaves as it does under ctest: a leak or undefined behaviour fails the test.
extern "C" {
const char* __asan_default_options()
{
    return "detect_leaks=1:abort_on_error=0";
}
const char* __lsan_default_options()
{
    return "suppressions=" VELMORA_LSAN_SUPPRESSIONS ":print_suppressions=0";
}
const char* __ubsan_default_options()
{
    return "print_stacktrace=1:halt_on_error=1";
}
}
