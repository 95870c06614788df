/*
 * Ends a helper process together with its test, by a kernel signal if the test dies and through
 * stop() otherwise.
 */
#include "child_process.h"

#include <csignal>
#include <sys/prctl.h>

namespace {

constexpr int StopTimeoutMs = 20000;

} // namespace

ChildProcess::ChildProcess()
{
    // Runs in the child before exec, which keeps the setting.
    setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
}

ChildProcess::~ChildProcess()
{
    stop();
}

void ChildProcess::stop()
{
    if (state() == QProcess::NotRunning)
        return;
    terminate();
    if (!waitForFinished(StopTimeoutMs)) {
        kill();
        waitForFinished(StopTimeoutMs);
    }
}
