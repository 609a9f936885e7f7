/*
 * Reads one password line from standard input, turning echo off while reading at a Unix terminal,
 * and reports whether input comes from a terminal.
 */
#include "tools/accounts/password_input.h"

#include <cstdio>
#include <iostream>
#include <string>

#if defined(Q_OS_UNIX)
#include <termios.h>
#include <unistd.h>
#endif

namespace velmora::tools {

std::optional<QString> readPassword(const QString& prompt)
{
    std::string line;
#if defined(Q_OS_UNIX)
    if (isatty(STDIN_FILENO)) {
        std::fprintf(stderr, "%s", qPrintable(prompt));
        std::fflush(stderr);
        termios saved {};
        tcgetattr(STDIN_FILENO, &saved);
        termios silent = saved;
        silent.c_lflag &= ~tcflag_t(ECHO);
        tcsetattr(STDIN_FILENO, TCSANOW, &silent);
        const bool read = bool(std::getline(std::cin, line));
        // Echo is restored right after the read, whether or not a line arrived, so the terminal is
        // never left silent.
        tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        // A newline is written because the user's Enter was not echoed.
        std::fprintf(stderr, "\n");
        if (!read)
            return std::nullopt;
        return QString::fromStdString(line);
    }
#else
    Q_UNUSED(prompt);
#endif
    if (!std::getline(std::cin, line))
        return std::nullopt;
    // A trailing carriage return from piped CRLF text is dropped; the terminal path above keeps
    // the line as read.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return QString::fromStdString(line);
}

bool passwordsAreTyped()
{
#if defined(Q_OS_UNIX)
    return isatty(STDIN_FILENO);
#else
    // Without the Unix terminal check, input is always treated as piped.
    return false;
#endif
}

} // namespace velmora::tools
