#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Runs a command-line tool of the system (zip, unzip, gzip, python3) to check our formats
// against the reference implementations.
struct ToolRun
{
    bool started = false;
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// True when `program` is on the PATH.
bool hasTool(const QString &program);

// Runs `program` with `arguments` in `workDir`, feeding `input` on its standard input, and waits
// for it to end (at most 60 s).
ToolRun runTool(const QString &program, const QStringList &arguments, const QByteArray &input = {},
                const QString &workDir = {});

// Skips the current test with a clear message when `program` is missing.
#define REQUIRE_TOOL(program)                                                                                          \
    do {                                                                                                               \
        if (!hasTool(QStringLiteral(program)))                                                                         \
            QSKIP("The tool \"" program "\" is not installed (scripts/setup installs it)");                            \
    } while (false)
