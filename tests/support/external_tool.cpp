#include "external_tool.h"

#include <QProcess>
#include <QStandardPaths>

bool hasTool(const QString &program)
{
    return !QStandardPaths::findExecutable(program).isEmpty();
}

ToolRun runTool(const QString &program, const QStringList &arguments, const QByteArray &input, const QString &workDir)
{
    ToolRun run;
    QProcess process;
    if (!workDir.isEmpty())
        process.setWorkingDirectory(workDir);
    process.start(program, arguments);
    run.started = process.waitForStarted(30000);
    if (!run.started)
        return run;
    process.write(input);
    process.closeWriteChannel();
    process.waitForFinished(60000);
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}
