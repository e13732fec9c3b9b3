/*
 * Reads the CPU time, kernel plus user, used so far by the calling thread or by the whole process
 * in seconds: through GetThreadTimes and GetProcessTimes on Windows and through the POSIX thread
 * and process CPU clocks elsewhere.
 */
#include "thread_cpu.h"

#ifdef _WIN32
#include <windows.h>

namespace {
double Seconds(const FILETIME &kernel, const FILETIME &user)
{
    const auto ticks = [](const FILETIME &t) {
        return (static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    };
    // FILETIME counts 100 ns ticks split over two 32-bit halves, hence 1e-7 s per tick; for
    // example 25,000,000 ticks of kernel plus user time give 2.5 s.
    return double(ticks(kernel) + ticks(user)) * 1e-7;
}
} // namespace

double ThreadCpuSeconds()
{
    FILETIME created, exited, kernel, user;
    GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user);
    return Seconds(kernel, user);
}

double ProcessCpuSeconds()
{
    FILETIME created, exited, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    return Seconds(kernel, user);
}
#else
#include <time.h>

namespace {
double Clock(clockid_t id)
{
    timespec ts{};
    clock_gettime(id, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}
} // namespace

double ThreadCpuSeconds()
{
    return Clock(CLOCK_THREAD_CPUTIME_ID);
}

double ProcessCpuSeconds()
{
    return Clock(CLOCK_PROCESS_CPUTIME_ID);
}
#endif
