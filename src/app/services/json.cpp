#include "services/json.h"

#include "services/errors.h"

namespace json {

QString text(const Json &value)
{
    return toQString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

Json parse(const QByteArray &utf8)
{
    try {
        return Json::parse(utf8.constBegin(), utf8.constEnd());
    } catch (const Json::exception &e) {
        throw FormatError(QString::fromUtf8(e.what()));
    }
}

Json parse(const QString &text)
{
    return parse(text.toUtf8());
}

bool sameText(const Json &a, const Json &b)
{
    return a.dump(-1, ' ', false, Json::error_handler_t::replace)
           == b.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string toStd(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    return std::string(utf8.constData(), size_t(utf8.size()));
}

QString toQString(const std::string &text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

QString valueText(const Json &value)
{
    if (value.is_string())
        return toQString(value.get_ref<const std::string &>());
    return text(value);
}

const Json *member(const Json &object, const char *key)
{
    if (!object.is_object())
        return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

std::optional<QString> stringMember(const Json &object, const char *key)
{
    const Json *value = member(object, key);
    if (!value || !value->is_string())
        return std::nullopt;
    return toQString(value->get_ref<const std::string &>());
}

std::optional<double> numberMember(const Json &object, const char *key)
{
    const Json *value = member(object, key);
    if (!value || !value->is_number())
        return std::nullopt;
    return value->get<double>();
}

} // namespace json
