/* exp, log and pow (double and float) of the Windows C runtime (msvcrt.dll) for the Windows build.
 * MinGW-w64 links its own versions of these statically; those work through the x87 unit and are
 * several times slower than the runtime's (about 30 against 4 ns for exp under Wine), which costs
 * a third of the processing time in the chain's detectors and analog models. Defined here, the
 * linker takes these before MinGW's library and each call goes to the runtime's function. */
#define TAVRIN_RUNTIME_FUNCTION_1(name, T) \
    extern T (*__imp_##name)(T);           \
    T name(T x) { return __imp_##name(x); }
#define TAVRIN_RUNTIME_FUNCTION_2(name, T) \
    extern T (*__imp_##name)(T, T);        \
    T name(T x, T y) { return __imp_##name(x, y); }

TAVRIN_RUNTIME_FUNCTION_1(exp, double)
TAVRIN_RUNTIME_FUNCTION_1(log, double)
TAVRIN_RUNTIME_FUNCTION_2(pow, double)
TAVRIN_RUNTIME_FUNCTION_1(expf, float)
TAVRIN_RUNTIME_FUNCTION_1(logf, float)
TAVRIN_RUNTIME_FUNCTION_2(powf, float)
