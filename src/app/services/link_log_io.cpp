#include "services/link_log_io.h"

#include "services/app_paths.h"
#include "services/json.h"
#include "services/zarvo_framing.h"
#include "services/zarvo_protocol.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

constexpr qint64 kWindowMs = 300'000;
constexpr qint64 kMaxCharacters = 1'000'000;
constexpr int kBatchMs = 1000;

bool syncToDisk(QFile &file)
{
#if defined(_WIN32)
    return _commit(file.handle()) == 0;
#else
    return ::fsync(file.handle()) == 0;
#endif
}

// Writes `data` to `path`, creating its folder; the data is on disk when this returns true.
bool writeFile(const QString &path, const QByteArray &data, QIODevice::OpenMode mode)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QFile file(path);
    if (!file.open(mode))
        return false;
    return file.write(data) == data.size() && file.flush() && syncToDisk(file);
}

QCoro::Task<> nothing()
{
    co_return;
}

// Awaits a task that nobody else awaits; file work never reports a failure.
QCoro::Task<> unawaited(QCoro::Task<> task)
{
    try {
        co_await std::move(task);
    } catch (...) { }
}

QCoro::Task<> saveTreeJob(QString path, QByteArray data)
{
    QCoro::Task<bool> work = runOnWorker([path, data] {
        // A dump is written once and kept, in this run and later ones.
        return !QFileInfo::exists(path) && writeFile(path, data, QIODevice::WriteOnly | QIODevice::NewOnly);
    });
    co_await std::move(work);
}

} // namespace

LinkLogWriter::LinkLogWriter(FolderSource folder, Clock *clock, QObject *parent)
    : QObject(parent), m_folder(std::move(folder)), m_clock(clock), m_timer(clock->createTimer(this))
{
    m_timer->setSingleShot(true);
    connect(m_timer, &Timer::timeout, this, &LinkLogWriter::_write);
}

std::optional<QString> LinkLogWriter::applicationFolder()
{
    if (qEnvironmentVariableIsSet("BREVADO_TEST_MODE"))
        return std::nullopt;
    if (qEnvironmentVariableIsEmpty("USERPROFILE") && qEnvironmentVariableIsEmpty("HOME"))
        return std::nullopt;
    return QDir(app_paths::documentsDir()).filePath(QStringLiteral("Brevado/Diagnostica"));
}

QString LinkLogWriter::treeFileName(const QString &name)
{
    static const QRegularExpression others(QStringLiteral("[^A-Za-z0-9._-]+"));
    return QStringLiteral("albero_") + QString(name).replace(others, QStringLiteral("_")) + QStringLiteral(".txt");
}

std::optional<QString> LinkLogWriter::path() const
{
    const std::optional<QString> folder = m_folder();
    if (!folder)
        return std::nullopt;
    return QDir::toNativeSeparators(QDir(*folder).filePath(QStringLiteral("diagnostica_collegamento.txt")));
}

void LinkLogWriter::add(const QString &message)
{
    const qint64 now = m_clock->nowMs();
    if (!m_startedMs)
        m_startedMs = now;
    const qint64 elapsed = std::max<qint64>(0, now - *m_startedMs);
    // The line that crosses the character limit is still logged.
    if (elapsed > kWindowMs || m_logged > kMaxCharacters)
        return;
    if (!path())
        return;
    const QString line = QStringLiteral("%1.%2s  ").arg(elapsed / 1000).arg(elapsed % 1000, 3, 10, QLatin1Char('0'))
                         + redactCommand(message);
    m_lines.append(line);
    m_logged += line.size() + 1;
    // Later lines do not push the timer back.
    if (!m_flushPending) {
        m_flushPending = true;
        m_timer->start(kBatchMs);
    }
}

void LinkLogWriter::_write()
{
    m_flushPending = false;
    const std::optional<QString> file = path();
    if (!file || m_lines.isEmpty())
        return;
    const QString text = m_lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
    m_lines.clear();
    unawaited(m_files.run([self = QPointer<LinkLogWriter>(this), file = *file, text] {
        return self ? self->_writeBatchJob(file, text) : nothing();
    }));
}

QCoro::Task<> LinkLogWriter::_writeBatchJob(QString file, QString text)
{
    // The first successful write of a run replaces the file; a failed one leaves that to the
    // next. Whether a write replaces is decided when it starts, after the writes before it.
    QPointer<LinkLogWriter> self(this);
    const QIODevice::OpenMode mode = QIODevice::WriteOnly | (m_firstWrite ? QIODevice::Truncate : QIODevice::Append);
    const QByteArray data = text.toUtf8();
    QCoro::Task<bool> work = runOnWorker([file, data, mode] { return writeFile(file, data, mode); });
    const bool written = co_await std::move(work);
    if (written && self)
        self->m_firstWrite = false;
}

void LinkLogWriter::saveTree(const QString &name, const QString &text)
{
    const std::optional<QString> folder = m_folder();
    if (!folder)
        return;
    const QString file = QDir(*folder).filePath(treeFileName(name));
    const QByteArray data = text.toUtf8();
    unawaited(m_files.run([file, data] { return saveTreeJob(file, data); }));
}

QCoro::Task<> LinkLogWriter::written()
{
    QCoro::Task<> job = m_files.run([] { return nothing(); });
    co_await std::move(job);
}

namespace {

LinkLogWriter &applicationLog()
{
    // Kept for the whole run; never destroyed, so late lines at exit still find it.
    static LinkLogWriter *log = new LinkLogWriter(&LinkLogWriter::applicationFolder);
    return *log;
}

} // namespace

void LinkLog::add(const QString &message)
{
    applicationLog().add(message);
}

std::optional<QString> LinkLog::path()
{
    return applicationLog().path();
}

void LinkLog::saveTree(const QString &name, const QString &text)
{
    applicationLog().saveTree(name, text);
}

QString treeDumpText(const ZarvoTree &tree)
{
    QStringList lines;
    lines.reserve(tree.nodes().size() + tree.invalid().size());
    for (const ZarvoNode &node : tree.nodes()) {
        if (isSecretPath(node.path())) {
            Json meta = node.meta().is_object() ? node.meta() : Json::object();
            meta["value"] = "***";
            // The default, the choices and the display style can hold the secret as well.
            for (const char *key : {"def", "options", "style"})
                if (meta.contains(key))
                    meta[key] = "***";
            lines.append(node.path() + QLatin1Char(':') + json::text(meta));
        } else {
            lines.append(node.path() + QLatin1Char(':') + json::text(node.meta()));
        }
    }
    for (const QString &entry : tree.invalid())
        lines.append(entry + QStringLiteral(":(not valid JSON)"));
    return lines.join(QLatin1Char('\n'));
}
