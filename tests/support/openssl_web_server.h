#pragma once

#include "https_test_server.h"

#include <QByteArray>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// openssl's own test web server ("s_server -WWW") on 127.0.0.1, serving files from a folder of
// its own with a given certificate: HTTP/1.0 replies without a length, whose body ends with the
// connection.
class OpensslWebServer
{
public:
    ~OpensslWebServer();

    // Serves `files` (path below the site's root to content). False with a reason when openssl
    // is missing or the server did not start.
    bool start(const QMap<QString, QByteArray> &files, const TestCertificate &certificate, QString *reason);
    quint16 port() const { return m_port; }

private:
    QTemporaryDir m_folder;
    QProcess m_process;
    quint16 m_port = 0;
};
