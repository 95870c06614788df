/*
 * Points descriptor 2 at an unlinked temporary file, then puts the saved descriptor back and reads
 * the file from its start. finish() clears m_savedStderr, so a second call, or the destructor
 * after it, returns at once.
 */
#include "stderr_capture.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

StderrCapture::StderrCapture()
{
    char path[] = "/tmp/zolvetra-stderr-XXXXXX";
    m_captureFile = mkstemp(path);
    if (m_captureFile < 0)
        return;
    unlink(path);
    // Text buffered earlier still belongs to the old stderr.
    std::fflush(stderr);
    m_savedStderr = dup(STDERR_FILENO);
    dup2(m_captureFile, STDERR_FILENO);
}

StderrCapture::~StderrCapture()
{
    finish();
}

std::string StderrCapture::finish()
{
    if (m_savedStderr < 0)
        return {};
    std::fflush(stderr);
    dup2(m_savedStderr, STDERR_FILENO);
    ::close(m_savedStderr);
    m_savedStderr = -1;

    std::string text;
    char buffer[4096];
    lseek(m_captureFile, 0, SEEK_SET);
    for (ssize_t n; (n = read(m_captureFile, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    ::close(m_captureFile);
    m_captureFile = -1;
    return text;
}
