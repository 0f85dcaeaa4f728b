#pragma once

#include "services/async.h"
#include "services/clock.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class ZarvoTree;

// The diagnostics log of everything that talks to the pedal: one text file in
// Documents/Brevado/Diagnostica, written during the first 300 s of logging in a run and up to
// about 1,000,000 characters, plus dumps of whole pedal trees beside it. Callers never wait for
// the disk and never see a failure. Secrets in command-like lines are masked (redactCommand).
//
//   LinkLog          the application's log: static, ready without setup, silent under the
//                    test-mode variable BREVADO_TEST_MODE or without a home folder
//   LinkLogWriter    the log itself, for a given folder and clock (tests make their own)
//   treeDumpText     the text of a tree dump with the values of secret nodes masked

class LinkLogWriter : public QObject
{
    Q_OBJECT
public:
    // Gives the log's folder, or nothing while logging is off. Asked at every use.
    using FolderSource = std::function<std::optional<QString>()>;

    explicit LinkLogWriter(FolderSource folder, Clock *clock = Clock::system(), QObject *parent = nullptr);

    // Offers one line: stamped with the seconds since the first line of the run and written
    // about a second later with the lines offered meanwhile.
    void add(const QString &message);
    // The log file, or nothing while logging is off.
    std::optional<QString> path() const;
    // Writes "albero_<name>.txt" beside the log unless that file exists.
    void saveTree(const QString &name, const QString &text);

    // Resolves once every write and dump started so far has ended.
    QCoro::Task<> written();
    // Whether a batch waits for its timer.
    bool flushPending() const { return m_flushPending; }

    // The application's log folder: nothing under BREVADO_TEST_MODE or without USERPROFILE and
    // HOME.
    static std::optional<QString> applicationFolder();
    // "albero_" + the name with each run of characters other than letters, digits, ".", "_"
    // and "-" replaced by one "_" + ".txt".
    static QString treeFileName(const QString &name);

private:
    void _write();
    QCoro::Task<> _writeBatchJob(QString file, QString text);

    FolderSource m_folder;
    Clock *m_clock;
    Timer *m_timer;
    SerialChain m_files;
    std::optional<qint64> m_startedMs;
    QStringList m_lines;
    qint64 m_logged = 0;
    bool m_flushPending = false;
    bool m_firstWrite = true;
};

class LinkLog
{
public:
    LinkLog() = delete;

    static void add(const QString &message);
    static std::optional<QString> path();
    static void saveTree(const QString &name, const QString &text);
};

// A tree as a dump shows it: one line per node, "path:" and its metadata as compact JSON with
// every value-bearing key of a secret node (isSecretPath: "value", "def", "options", "style")
// replaced by "***", then one line per rejected entry
// followed by ":(not valid JSON)"; lines joined by LF.
QString treeDumpText(const ZarvoTree &tree);
