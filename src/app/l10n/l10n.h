#pragma once

#include "services/observable.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <qcorotask.h>
#include <type_traits>

// User texts: English keys looked up in the current language, "{0}", "{1}" … filled in order.
namespace l10n {

// The text form of one argument: texts unchanged, numbers in their shortest decimal form.
QString argumentText(const QString &text);
QString argumentText(const char *text);
QString argumentText(double number);
template<typename T>
requires std::is_integral_v<T> QString argumentText(T number)
{
    return QString::number(number);
}

// The text for `key` in the current language with the arguments filled in, one after another.
QString fill(QString text, const QStringList &arguments);
QString trList(const QString &key, const QStringList &arguments = {});

template<typename... Args>
QString tr(const QString &key, const Args &...args)
{
    return trList(key, QStringList{argumentText(args)...});
}
template<typename... Args>
QString tr(const char *key, const Args &...args)
{
    return trList(QString::fromUtf8(key), QStringList{argumentText(args)...});
}

// The translation of `key` in `code`, or nothing (English, or a text without an entry).
const QString *translation(const QString &code, const QString &key);

} // namespace l10n

// The language choice: nothing follows the operating system.
class Language
{
public:
    static const QStringList &supported(); // "en", "it", "fr", "de"
    static Observable<std::optional<QString>> &choice();
    // The operating system's preferred user-interface language when it is one of the four, else "en"
    // (as it was when first asked in this run).
    static QString system();
    static QString current();
    // Picks a language (nothing follows the system) and stores the pick in language.txt without
    // waiting; stores of successive picks land in order. Unknown codes and repeats are ignored.
    static void set(const std::optional<QString> &code);
    // Applies the stored choice (a new installer hand-off first); nothing is written back.
    static QCoro::Task<> load();
    // Completes once every store that set() started so far has ended.
    static QCoro::Task<> storesDone();
    // The language subtag of a locale name when it is one of the four, else "en".
    static QString fromLocaleName(const QString &localeName);
};
