#include "services/errors.h"

QString errorText(const std::exception &error)
{
    if (const auto *app = dynamic_cast<const AppError *>(&error))
        return app->message();
    return QString::fromUtf8(error.what());
}

QString errorText(std::exception_ptr error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return errorText(e);
    } catch (...) { }
    return QStringLiteral("Unknown error");
}

QString errorTextWithKind(std::exception_ptr error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const StateError &e) {
        return QStringLiteral("Bad state: ") + e.message();
    } catch (const ArgumentError &e) {
        return QStringLiteral("Invalid argument(s): ") + e.message();
    } catch (const FormatError &e) {
        return QStringLiteral("FormatException: ") + e.message();
    } catch (...) { }
    return errorText(error);
}

QString withoutPrefix(const QString &text, const QString &prefix)
{
    return text.startsWith(prefix) ? text.mid(prefix.size()) : text;
}

QString withoutFirst(const QString &text, const QString &part)
{
    QString rest = text;
    if (const qsizetype at = rest.indexOf(part); at >= 0)
        rest.remove(at, part.size());
    return rest;
}
