#pragma once

#include <string>

// Catches whatever the process writes to stderr while it lives, at the file descriptor, so that
// writes from C libraries are caught too; the tests use it to show that a failure stays quiet.
class StderrCapture
{
public:
    StderrCapture();
    ~StderrCapture();

    StderrCapture(const StderrCapture &) = delete;
    StderrCapture &operator=(const StderrCapture &) = delete;

    // Restores stderr and returns what was written since the capture began.
    std::string finish();

private:
    int m_savedStderr = -1;
    int m_captureFile = -1;
};
