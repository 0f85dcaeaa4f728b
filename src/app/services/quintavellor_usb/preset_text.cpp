#include "services/quintavellor_usb/preset_text.h"

#include "l10n/l10n.h"
#include "services/errors.h"
#include "services/json_members.h"
#include "services/quintavellor_usb/session_shared.h"
#include "services/utf8.h"
#include "services/zarvo_protocol.h"

#include <QSet>
#include <QStringList>

namespace pedal_content {

namespace {

const QString kWritePrefix = QStringLiteral("write ");

QStringList linesOf(QString text)
{
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text.split(QLatin1Char('\n'));
}

QString withoutWritePrefix(const QString &line)
{
    return line.startsWith(kWritePrefix) ? line.mid(kWritePrefix.size()) : line;
}

FormatError damaged()
{
    return FormatError(l10n::tr("This ZIP is damaged or unsupported."));
}

// A path a preset may not carry: outside the preset's own values, or a secret or an identity.
bool unsupportedPath(const QString &path)
{
    static const QStringList secretLeaves = {QStringLiteral("key"), QStringLiteral("pwd"), QStringLiteral("password"),
                                             QStringLiteral("token"), QStringLiteral("_id")};
    return !path.startsWith(QLatin1String("root\\app\\")) || path == kPresetPath
           || secretLeaves.contains(path.section(QLatin1Char('\\'), -1).toLower());
}

// A value the pedal keeps for itself: a live reading, or an output setting outside the preset's.
bool leftOut(const QString &path)
{
    return anySegmentStartsWith(path, u"_") || path == QLatin1String("root\\app\\output")
           || (path.startsWith(QLatin1String("root\\app\\output\\"))
               && !path.startsWith(QLatin1String("root\\app\\output\\pst")));
}

} // namespace

Json pstValues(QByteArrayView bytes)
{
    Json values = Json::object();
    json::MemberIndex members(values);
    for (const QString &rawLine : linesOf(QString::fromUtf8(bytes))) {
        const QString line = withoutWritePrefix(rawLine.trimmed());
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        if (!line.startsWith(QLatin1String("root\\")) || colon < 0)
            continue;
        const QByteArray object = line.mid(colon + 1).toUtf8();
        const Json parsed = json::tryParse(object).value_or(Json());
        // A controller link written with single backslashes is not JSON and is skipped here.
        if (parsed.is_object() && parsed.contains("value"))
            members[json::toStd(line.left(colon))] = parsed["value"];
    }
    return values;
}

Json _readNativePreset(QByteArrayView bytes)
{
    if (bytes.size() > maxPresetFileBytes)
        throw damaged();
    if (const qsizetype zero = bytes.indexOf('\0'); zero >= 0) {
        const QByteArrayView rest = bytes.sliced(zero);
        if (std::any_of(rest.begin(), rest.end(), [](char c) { return c != '\0'; }))
            throw damaged();
        bytes = bytes.first(zero);
    }
    Json values = Json::object();
    json::MemberIndex members(values);
    QSet<QString> seen;
    for (const QString &rawLine : linesOf(utf8::decode(bytes))) {
        const QString line = withoutWritePrefix(rawLine.trimmed());
        if (line.isEmpty())
            continue;
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        if (colon < 0)
            throw damaged();
        const QString path = line.left(colon);
        validatePath(path);
        if (unsupportedPath(path))
            throw FormatError(l10n::tr("The preset contains unsupported settings."));
        const ZarvoTree tree = ZarvoTree::parse(line);
        const ZarvoNode *node = tree.node(path);
        if (!node || !tree.invalid().isEmpty() || node->meta().size() != 1 || !node->meta().contains("value")
            || node->meta()["value"].is_null() || seen.contains(path))
            throw damaged();
        seen.insert(path);
        if (!leftOut(path))
            members[json::toStd(path)] = node->meta()["value"];
    }
    if (values.empty())
        throw FormatError(l10n::tr("This ZIP does not contain a supported preset."));
    return values;
}

} // namespace pedal_content
