#include "l10n/l10n.h"

#include "l10n/translation_table.h"

#include <QLocale>

namespace l10n {

QString argumentText(const QString &text)
{
    return text;
}

QString argumentText(const char *text)
{
    return QString::fromUtf8(text);
}

QString argumentText(double number)
{
    return QString::number(number, 'g', 15);
}

QString fill(QString text, const QStringList &arguments)
{
    for (qsizetype i = 0; i < arguments.size(); ++i)
        text.replace(QLatin1Char('{') + QString::number(i) + QLatin1Char('}'), arguments.at(i));
    return text;
}

QString trList(const QString &key, const QStringList &arguments)
{
    const QString *translated = translation(Language::current(), key);
    return fill(translated ? *translated : key, arguments);
}

const QString *translation(const QString &code, const QString &key)
{
    return TranslationTable::shipped().find(code, key);
}

} // namespace l10n

const QStringList &Language::supported()
{
    static const QStringList codes = {QStringLiteral("en"), QStringLiteral("it"), QStringLiteral("fr"),
                                      QStringLiteral("de")};
    return codes;
}

Observable<std::optional<QString>> &Language::choice()
{
    static Observable<std::optional<QString>> value;
    return value;
}

QString Language::fromLocaleName(const QString &localeName)
{
    const QString language = localeName.section(QLatin1Char('_'), 0, 0).section(QLatin1Char('-'), 0, 0);
    return supported().contains(language) ? language : QStringLiteral("en");
}

QString Language::system()
{
    return fromLocaleName(QLocale::system().name());
}

QString Language::current()
{
    const std::optional<QString> &chosen = choice().value();
    return chosen ? *chosen : system();
}

void Language::set(const std::optional<QString> &code)
{
    if (code && !supported().contains(*code))
        return;
    if (choice().value() == code)
        return;
    choice().set(code);
}
