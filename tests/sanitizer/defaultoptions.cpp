// Linked into every program of the instrumented build (CORVANE_SANITIZE) and nowhere else.
//
// The tools the hub starts through an elevation run with an emptied environment, so ASAN_OPTIONS and
// UBSAN_OPTIONS never reach them; these compiled-in defaults do (the environment still overrides
// them where it is set). pkexec captures a tool's standard error, so every report goes to a file
// instead, named after the session the process runs in: the test runner starts each test in a
// session of its own and fails the test on any report of that session (sessionrun.cpp).
#include <dlfcn.h>
#include <unistd.h>

#include <cstddef>

#ifndef CORVANE_SANITIZER_REPORTS
#error "CORVANE_SANITIZER_REPORTS names the folder that receives the reports"
#endif

// The runtime asks for its options before it has set itself up: nothing it calls may be
// instrumented or call into a library that is.
#define CORVANE_UNINSTRUMENTED __attribute__((no_sanitize("address", "undefined")))

namespace {

// Leaks are not looked for: Qt and the system libraries keep memory to the end of a program by design.
constexpr const char asanOptions[] = "detect_leaks=0:log_exe_name=1:log_path=";
constexpr const char ubsanOptions[] = "print_stacktrace=1:halt_on_error=1:log_exe_name=1:log_path=";

struct Text {
    char text[1024];
    std::size_t length;
};

CORVANE_UNINSTRUMENTED void append(Text &out, const char *part)
{
    while (*part != '\0' && out.length + 1 < sizeof out.text)
        out.text[out.length++] = *part++;
    out.text[out.length] = '\0';
}

CORVANE_UNINSTRUMENTED void appendNumber(Text &out, long value)
{
    char digits[24];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0 && count < 23);
    while (count > 0) {
        const char digit[2] = {digits[--count], '\0'};
        append(out, digit);
    }
}

// `start`, then <folder>/session-<session id>; the runtime adds the program's name and its process id.
CORVANE_UNINSTRUMENTED const char *withReportPath(Text &out, const char *start)
{
    out.length = 0;
    out.text[0] = '\0';
    append(out, start);
    append(out, CORVANE_SANITIZER_REPORTS "/session-");
    const pid_t session = getsid(0);
    appendNumber(out, session < 0 ? 0 : session);
    return out.text;
}

Text asan;
Text ubsan;
Text ubsanReports;

// With both runtimes shared (GCC's default), UndefinedBehaviorSanitizer keeps a report file of its
// own and takes no report path from its options: it writes to standard error unless told here, in
// its own copy of the call (the program's reference would reach AddressSanitizer's). Early, so that
// only the system libraries' own start-up comes before.
__attribute__((constructor(101))) void sendUndefinedBehaviourReportsToTheFolder()
{
    void *runtime = dlopen("libubsan.so.1", RTLD_NOW | RTLD_NOLOAD);
    if (!runtime)
        return; // linked statically: its options apply
    using SetReportPath = void (*)(const char *);
    if (const auto setReportPath = reinterpret_cast<SetReportPath>(dlsym(runtime, "__sanitizer_set_report_path")))
        setReportPath(withReportPath(ubsanReports, ""));
    dlclose(runtime);
}

} // namespace

extern "C" CORVANE_UNINSTRUMENTED __attribute__((visibility("default"), used)) const char *__asan_default_options()
{
    return withReportPath(asan, asanOptions);
}

extern "C" CORVANE_UNINSTRUMENTED __attribute__((visibility("default"), used)) const char *__ubsan_default_options()
{
    return withReportPath(ubsan, ubsanOptions);
}
