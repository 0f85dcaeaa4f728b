// Path and value rules of the live session: which paths the pedal offers, when two values are
// the same, which nodes are undoable, which settings the app may write, and the name, password
// and colour texts. Nothing here talks to the pedal.

#include "services/quintavellor_usb/quintavellor_service.h"
#include "services/quintavellor_usb/session_shared.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>

namespace {

const QString kSep = QStringLiteral("\\");

bool underOrAt(const QString &path, const QString &root)
{
    return path == root || (path.startsWith(root) && path.size() > root.size() && path.at(root.size()) == u'\\');
}

bool isFinite(const std::optional<double> &number)
{
    return number && std::isfinite(*number);
}

} // namespace

const QStringList &QuintavellorUsbService::settingsRoots()
{
    static const QStringList roots = {QStringLiteral("root\\settings"),    QStringLiteral("root\\usb"),
                                      QStringLiteral("root\\sys\\wifi"),   QStringLiteral("root\\sys\\alias"),
                                      QStringLiteral("root\\app\\output"), QStringLiteral("root\\sys\\_id"),
                                      QStringLiteral("root\\sys\\pwd")};
    return roots;
}

bool QuintavellorUsbService::has(const QString &path) const
{
    if (knownPaths.contains(path))
        return true;
    const QString folder = path + kSep;
    for (const QString &known : knownPaths)
        if (known.startsWith(folder))
            return true;
    return false;
}

bool QuintavellorUsbService::_same(const Json &a, const Json &b)
{
    if (a.is_number() && b.is_number())
        return std::abs(a.get<double>() - b.get<double>()) <= 0.0001;
    return json::sameText(a, b);
}

bool QuintavellorUsbService::_undoable(const ZarvoNode &node)
{
    const QString &path = node.path();
    if (!path.startsWith(QStringLiteral("root\\app\\")))
        return false;
    if (path == QStringLiteral("root\\app\\preset"))
        return false;
    if (path == QStringLiteral("root\\app\\router"))
        return true;
    if (isControllerLink(path))
        return true;
    if (anySegmentStartsWith(path, u"_"))
        return false;
    if (node.meta().is_object() && node.meta().contains("action_type"))
        return false;
    if (node.isFloat())
        return true;
    const QString type = node.type();
    if (type == QStringLiteral("enum") || type == QStringLiteral("plist"))
        return true;
    return json::stringMember(node.meta(), "item_type") == QStringLiteral("color");
}

bool QuintavellorUsbService::isControllerLink(const QString &path)
{
    static const QRegularExpression link(
        QStringLiteral(R"(^root\\(app\\output\\pst|settings\\misc)\\ctl\d\\lnk\d\\lnk$)"));
    return link.match(path).hasMatch();
}

const QRegularExpression &QuintavellorUsbService::_controllerPath()
{
    static const QRegularExpression pattern(QStringLiteral(R"(^root\\(app\\output\\pst|settings\\misc)\\ctl\d$)"));
    return pattern;
}

const QRegularExpression &QuintavellorUsbService::_ccPath()
{
    static const QRegularExpression pattern(QStringLiteral(R"(^root\\_cc\d+$)"));
    return pattern;
}

const QRegularExpression &QuintavellorUsbService::_presetNameChars()
{
    static const QRegularExpression pattern(QStringLiteral(R"(^[A-Za-z0-9 _\-.()+#]+$)"));
    return pattern;
}

bool QuintavellorUsbService::settingWritable(const ZarvoNode &node, const QStringList &additionalRoots)
{
    const QString &path = node.path();
    const auto under = [&path](const QString &root) { return underOrAt(path, root); };
    if (std::none_of(settingsRoots().cbegin(), settingsRoots().cend(), under)
        && std::none_of(additionalRoots.cbegin(), additionalRoots.cend(), under))
        return false;
    if (under(QStringLiteral("root\\sys\\wifi")) || under(QStringLiteral("root\\app\\output\\pst")))
        return false;
    if (anySegmentStartsWith(path, u"ctl") || anySegmentStartsWith(path, u"lnk"))
        return false;
    if (path.startsWith(QStringLiteral("root\\sys\\")) && path != QStringLiteral("root\\sys\\alias"))
        return false;
    if (anySegmentStartsWith(path, u"_"))
        return false;
    const Json &meta = node.meta();
    if (node.type() == QStringLiteral("action") || (meta.is_object() && meta.contains("action_type")) || node.hidden()
        || node.readOnly())
        return false;
    if (node.isFloat()) {
        const std::optional<Json> value = node.value();
        const std::optional<double> lo = node.min();
        const std::optional<double> hi = node.max();
        return value && value->is_number() && std::isfinite(value->get<double>()) && isFinite(lo) && isFinite(hi)
               && *lo < *hi;
    }
    if (node.type() == QStringLiteral("enum"))
        return !node.options().isEmpty();
    if (node.type() == QStringLiteral("item")) {
        const std::optional<QString> itemType = json::stringMember(meta, "item_type");
        return itemType == QStringLiteral("string") || itemType == QStringLiteral("color");
    }
    return false;
}

bool QuintavellorUsbService::canWriteSetting(const ZarvoNode &node) const
{
    return settingWritable(node, extraSettingsRoots);
}

std::optional<QString> QuintavellorUsbService::headerChoiceOf(const QString &blockPath) const
{
    const qsizetype index = _mapped.blockPaths.indexOf(blockPath);
    if (index < 0)
        return std::nullopt;
    return _mapped.choicePaths.at(index);
}

std::optional<QString> QuintavellorUsbService::presetNameProblem(const QString &name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return l10n::tr("Type a name.");
    if (trimmed.size() > 31)
        return l10n::tr("At most 31 characters.");
    if (_presetNameChars().match(trimmed).hasMatch())
        return std::nullopt;
    QStringList special;
    for (qsizetype i = 0; i < trimmed.size(); ++i) {
        const qsizetype length = trimmed.at(i).isHighSurrogate() && i + 1 < trimmed.size() ? 2 : 1;
        const QString character = trimmed.mid(i, length);
        i += length - 1;
        if (!_presetNameChars().match(character).hasMatch() && !special.contains(character))
            special.append(character);
    }
    return l10n::tr("Special characters are not allowed: {0}. Use letters, numbers, spaces and - _ . ( ) + #",
                    special.join(QLatin1Char(' ')));
}

std::optional<QString> QuintavellorUsbService::passwordError(const QString &password)
{
    static const QRegularExpression forbidden(QStringLiteral(R"([\s\x00-\x1f\x7f])"),
                                              QRegularExpression::UseUnicodePropertiesOption);
    if (password.size() < 4)
        return l10n::tr("Use at least 4 characters");
    if (password.size() > 32)
        return l10n::tr("Use at most 32 characters");
    if (forbidden.match(password).hasMatch())
        return l10n::tr("No spaces or control characters");
    return std::nullopt;
}

QString QuintavellorUsbService::colorHex(Argb color)
{
    return QStringLiteral("%1").arg(color & 0xFFFFFFu, 6, 16, QLatin1Char('0'));
}

const QStringList &QuintavellorUsbService::_hex()
{
    static const QStringList table = [] {
        QStringList texts;
        texts.reserve(256);
        for (int i = 0; i < 256; ++i)
            texts.append(QStringLiteral("%1").arg(i, 2, 16, QLatin1Char('0')));
        return texts;
    }();
    return table;
}

bool QuintavellorUsbService::_contains(QByteArrayView haystack, QByteArrayView needle)
{
    if (needle.isEmpty())
        return true;
    for (qsizetype start = 0; start + needle.size() <= haystack.size(); ++start)
        if (haystack[start] == needle[0] && haystack.sliced(start, needle.size()) == needle)
            return true;
    return false;
}
