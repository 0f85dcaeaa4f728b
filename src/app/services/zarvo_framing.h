#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringView>

// How one pedal command becomes bytes on a link and how received bytes become reply texts,
// plus the masking that keeps secrets out of logs, error texts and screens.

// A command's UTF-8 form may take this many bytes; the frame adds one zero byte.
inline constexpr qsizetype kZarvoMaxCommandBytes = 8999;
// A reply frame may grow to this many bytes before the links give up on it.
inline constexpr qsizetype kZarvoMaxReplyBytes = 2 * 1024 * 1024;

// Throws ArgumentError "Comando Zarvo troppo lungo" when the UTF-8 form of `command` is longer
// than 8,999 bytes.
void checkZarvoCommandLength(QStringView command);

// The frame of one command: its UTF-8 bytes and one zero byte. Throws ArgumentError
// "È consentito un solo comando Zarvo per richiesta" for an empty text or one holding NUL, CR
// or LF, and the error of checkZarvoCommandLength for a command too long.
QByteArray encodeZarvoCommand(const QString &command);

// The text of one reply frame (the bytes before its zero byte): UTF-8 with every malformed
// sequence replaced by U+FFFD. Never fails.
QString decodeZarvoFrame(QByteArrayView bytes);

// Cuts a received byte stream into reply frames at each zero byte. Bytes after the last zero
// wait for the next feed. A frame (complete or still growing) longer than the limit stops the
// splitter: tooLarge() turns true and later feeds give nothing until clear().
class ZarvoFrameSplitter
{
public:
    explicit ZarvoFrameSplitter(qsizetype maxFrameBytes = kZarvoMaxReplyBytes);

    // The frames completed by `bytes`, in order, up to the first one that is too large.
    QList<QString> feed(QByteArrayView bytes);
    // Drops the partial frame and the too-large state (a link does this before each command).
    void clear();

    bool tooLarge() const { return m_tooLarge; }
    // Bytes of a frame received in part.
    qsizetype pendingBytes() const { return m_pending.size(); }

private:
    qsizetype m_maxFrameBytes;
    QByteArray m_pending;
    bool m_tooLarge = false;
};

// Secrets: a path whose last segment, lower-cased, is key, pwd, password, token, _id or ssid,
// or whose lower-cased text contains "\wifi\".
bool isSecretPath(QStringView path);

// A command (or the log line of a write) fit to show: "token <pw>" becomes "token ***";
// "write <secret path>:<json>" becomes "write <path>:***" and the log form
// "write <secret path> = <value>: <n> ms" becomes "write <path> = ***: <n> ms". Others are
// returned unchanged.
QString redactCommand(const QString &command);

// Reply text fit to show: each tree line of a secret path becomes "<path>:***", and each line
// that is a command is masked as redactCommand does. Line ends are kept. Redact the whole
// reply before cutting an excerpt out of it, so a cut line still hides its secret.
QString redactReply(const QString &reply);

// Whether the reply to `command` can show a secret that line-by-line masking misses (an echo of
// the command, a line cut short or spaced oddly): the command is masked itself, or it browses a
// secret path or a parent of the pedal's secret nodes (root, root\sys, root\sys\wifi). An
// excerpt of such a reply is shown as "***" as a whole.
bool replyMayHoldSecrets(const QString &command);

// The text of a value written to or read from `path`: "***" for a secret path.
QString redactValue(QStringView path, const QString &valueText);
