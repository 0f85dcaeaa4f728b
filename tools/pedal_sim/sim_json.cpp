/*
 * Converts between JSON values, Qt and standard strings and hexadecimal text, answering input it
 * cannot read with an empty optional instead of an exception.
 */
#include "pedal_sim/sim_json.h"

#include <QRegularExpression>
#include <cctype>

namespace pedalsim {

QByteArray compact(const Json &value)
{
    // The replace handler turns invalid UTF-8 into U+FFFD, where dump would throw by default.
    const std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    return QByteArray(text.data(), qsizetype(text.size()));
}

std::optional<Json> parseJson(const QByteArray &utf8)
{
    Json value = Json::parse(utf8.constBegin(), utf8.constEnd(), nullptr, false);
    if (value.is_discarded())
        return std::nullopt;
    return value;
}

// Strict JSON goes first, so valid escapes are decoded. A text such as {"value":"root\app"} fails
// there because \a is no JSON escape, and the pattern then takes root\app as it stands. Its greedy
// group also keeps inner quotes: {"value":"a"b"} gives a"b.
std::optional<Json> parseLenient(const QByteArray &utf8)
{
    if (auto value = parseJson(utf8))
        return value;
    static const QRegularExpression literal(QStringLiteral(R"re(^\s*\{"value":"(.*)"\}\s*$)re"),
                                            QRegularExpression::DotMatchesEverythingOption);
    const auto match = literal.match(QString::fromUtf8(utf8));
    if (!match.hasMatch())
        return std::nullopt;
    Json object = Json::object();
    object["value"] = toStd(match.captured(1));
    return object;
}

QString toQString(const std::string &text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

std::string toStd(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    return std::string(utf8.constData(), size_t(utf8.size()));
}

std::optional<QString> textOf(const Json &value)
{
    if (!value.is_string())
        return std::nullopt;
    return toQString(value.get_ref<const std::string &>());
}

QByteArray toHex(const QByteArray &bytes)
{
    return bytes.toHex();
}

std::optional<QByteArray> fromHex(const QByteArray &hex)
{
    if (hex.size() % 2 != 0)
        return std::nullopt;
    // QByteArray::fromHex skips characters that are not hexadecimal digits, so they are caught
    // here first.
    for (const char c : hex) {
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return std::nullopt;
    }
    return QByteArray::fromHex(hex);
}

} // namespace pedalsim
