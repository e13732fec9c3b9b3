#pragma once
// CPU time used so far by the calling thread and by the whole process, in
// seconds (the platform's own clocks).

double ThreadCpuSeconds();
double ProcessCpuSeconds();
