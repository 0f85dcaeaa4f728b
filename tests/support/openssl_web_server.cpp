#include "openssl_web_server.h"

#include "external_tool.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return QDir().mkpath(QFileInfo(path).path()) && file.open(QIODevice::WriteOnly)
           && file.write(bytes) == bytes.size();
}

} // namespace

OpensslWebServer::~OpensslWebServer()
{
    m_process.kill();
    m_process.waitForFinished();
}

bool OpensslWebServer::start(const QMap<QString, QByteArray> &files, const TestCertificate &certificate,
                             QString *reason)
{
    if (!hasTool(QStringLiteral("openssl"))) {
        *reason = QStringLiteral("The tool \"openssl\" is not installed");
        return false;
    }
    const QDir folder(m_folder.path());
    bool written = writeFile(folder.filePath(QStringLiteral("cert.pem")), certificate.certificate)
                   && writeFile(folder.filePath(QStringLiteral("key.pem")), certificate.key);
    for (auto file = files.cbegin(); file != files.cend(); ++file)
        written = written && writeFile(folder.filePath(QStringLiteral("site/") + file.key()), file.value());
    if (!written) {
        *reason = QStringLiteral("could not write the web server's files");
        return false;
    }
    m_process.setWorkingDirectory(folder.filePath(QStringLiteral("site")));
    m_process.start(QStringLiteral("openssl"),
                    {"s_server", "-accept", "127.0.0.1:0", "-WWW", "-cert", folder.filePath(QStringLiteral("cert.pem")),
                     "-key", folder.filePath(QStringLiteral("key.pem"))});
    static const QRegularExpression accepting(QStringLiteral("ACCEPT 127\\.0\\.0\\.1:(\\d+)"));
    QByteArray output;
    while (m_process.waitForReadyRead(10'000)) {
        output += m_process.readAllStandardOutput();
        const QRegularExpressionMatch match = accepting.match(QString::fromLatin1(output));
        if (match.hasMatch()) {
            m_port = match.captured(1).toUShort();
            return true;
        }
    }
    *reason = QStringLiteral("openssl s_server did not start: ") + QString::fromLocal8Bit(output);
    return false;
}
