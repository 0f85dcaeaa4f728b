#include "services/zarvo_framing.h"

#include "services/errors.h"

#include <optional>

void checkZarvoCommandLength(QStringView command)
{
    // Each UTF-16 unit takes at most three UTF-8 bytes: only longer texts need counting.
    if (command.size() * 3 > kZarvoMaxCommandBytes && command.toUtf8().size() > kZarvoMaxCommandBytes)
        throw ArgumentError(QStringLiteral("Comando Zarvo troppo lungo"));
}

QByteArray encodeZarvoCommand(const QString &command)
{
    if (command.isEmpty() || command.contains(QChar(0)) || command.contains(QLatin1Char('\r'))
        || command.contains(QLatin1Char('\n')))
        throw ArgumentError(QStringLiteral("È consentito un solo comando Zarvo per richiesta"));
    checkZarvoCommandLength(command);
    QByteArray frame = command.toUtf8();
    frame.append('\0');
    return frame;
}

QString decodeZarvoFrame(QByteArrayView bytes)
{
    // The stateless decoder replaces every malformed sequence with U+FFFD.
    return QString::fromUtf8(bytes);
}

ZarvoFrameSplitter::ZarvoFrameSplitter(qsizetype maxFrameBytes) : m_maxFrameBytes(maxFrameBytes) { }

QList<QString> ZarvoFrameSplitter::feed(QByteArrayView bytes)
{
    QList<QString> frames;
    if (m_tooLarge)
        return frames;
    qsizetype start = 0;
    for (;;) {
        const qsizetype zero = bytes.indexOf('\0', start);
        if (zero < 0)
            break;
        const QByteArrayView tail = bytes.sliced(start, zero - start);
        if (m_pending.size() + tail.size() > m_maxFrameBytes) {
            m_tooLarge = true;
            m_pending.clear();
            return frames;
        }
        if (m_pending.isEmpty()) {
            frames.append(decodeZarvoFrame(tail));
        } else {
            m_pending.append(tail);
            frames.append(decodeZarvoFrame(m_pending));
            m_pending.clear();
        }
        start = zero + 1;
    }
    const QByteArrayView rest = bytes.sliced(start);
    if (m_pending.size() + rest.size() > m_maxFrameBytes) {
        m_tooLarge = true;
        m_pending.clear();
        return frames;
    }
    m_pending.append(rest);
    return frames;
}

void ZarvoFrameSplitter::clear()
{
    m_pending.clear();
    m_tooLarge = false;
}

namespace {

const QString kMask = QStringLiteral("***");

QStringView lastSegment(QStringView path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('\\'));
    return slash < 0 ? path : path.sliced(slash + 1);
}

// "write " followed by a path up to the first colon or blank.
qsizetype writePathEnd(QStringView command)
{
    static const QString prefix = QStringLiteral("write ");
    if (!command.startsWith(prefix))
        return -1;
    qsizetype end = prefix.size();
    while (end < command.size() && command[end] != QLatin1Char(':') && command[end] != QLatin1Char(' '))
        ++end;
    return end;
}

// The ": <n> ms" that ends the log line of a write, or an empty view.
QStringView durationSuffix(QStringView line)
{
    if (!line.endsWith(QLatin1String(" ms")))
        return {};
    qsizetype digits = line.size() - 3;
    while (digits > 0 && line[digits - 1].isDigit() && line[digits - 1].unicode() < 0x80)
        --digits;
    if (digits == line.size() - 3 || digits < 2 || line.sliced(digits - 2, 2) != QLatin1String(": "))
        return {};
    return line.sliced(digits - 2);
}

std::optional<QString> redactedCommand(QStringView line)
{
    if (line.startsWith(QLatin1String("token ")))
        return QStringLiteral("token ") + kMask;
    const qsizetype end = writePathEnd(line);
    if (end < 0 || end == line.size() || !isSecretPath(line.sliced(6, end - 6)))
        return std::nullopt;
    if (line[end] == QLatin1Char(':'))
        return line.first(end + 1).toString() + kMask;
    if (line.sliced(end).startsWith(QLatin1String(" = ")))
        return line.first(end + 3).toString() + kMask + durationSuffix(line).toString();
    return std::nullopt;
}

std::optional<QString> redactedLine(QStringView line)
{
    if (std::optional<QString> command = redactedCommand(line))
        return command;
    const qsizetype colon = line.indexOf(QLatin1Char(':'));
    if (colon > 0 && isSecretPath(line.first(colon)))
        return line.first(colon + 1).toString() + kMask;
    return std::nullopt;
}

} // namespace

bool isSecretPath(QStringView path)
{
    static const QStringList secretNames = {QStringLiteral("key"),   QStringLiteral("pwd"), QStringLiteral("password"),
                                            QStringLiteral("token"), QStringLiteral("_id"), QStringLiteral("ssid")};
    const QString lower = path.toString().toLower();
    if (lower.contains(QLatin1String("\\wifi\\")))
        return true;
    return secretNames.contains(lastSegment(lower));
}

QString redactCommand(const QString &command)
{
    return redactedCommand(command).value_or(command);
}

QString redactReply(const QString &reply)
{
    QString out;
    out.reserve(reply.size());
    qsizetype start = 0;
    while (start <= reply.size()) {
        qsizetype end = start;
        while (end < reply.size() && reply[end] != QLatin1Char('\r') && reply[end] != QLatin1Char('\n'))
            ++end;
        const QStringView line = QStringView(reply).sliced(start, end - start);
        const std::optional<QString> masked = redactedLine(line);
        out += masked ? QStringView(*masked) : line;
        if (end == reply.size())
            break;
        out += reply[end];
        start = end + 1;
    }
    return out;
}

bool replyMayHoldSecrets(const QString &command)
{
    if (redactedCommand(command))
        return true;
    if (!command.startsWith(QLatin1String("browse ")))
        return false;
    static const QStringList parents = {QStringLiteral("root"), QStringLiteral("root\\sys"),
                                        QStringLiteral("root\\sys\\wifi")};
    const QString path = command.sliced(7).trimmed().toLower();
    return isSecretPath(path) || parents.contains(path);
}

QString redactValue(QStringView path, const QString &valueText)
{
    return isSecretPath(path) ? kMask : valueText;
}
