/*
 * Turns English keys into user texts and manages the language choice behind them. tr() goes
 * through trList(), which looks the key up for Language::current() and fills in the arguments;
 * current() is the chosen code or, without one, the system's. set() changes the choice first and
 * then queues the write, so lookups follow at once and the stored file later.
 */
#include "l10n/l10n.h"

#include "l10n/language_store_io.h"
#include "l10n/translation_table.h"
#include "services/async.h"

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

// The rounds run in order over the whole text, so an argument 0 that itself contains "{1}" is
// filled again in the next round.
QString fill(QString text, const QStringList &arguments)
{
    for (qsizetype i = 0; i < arguments.size(); ++i)
        text.replace(QLatin1Char('{') + QString::number(i) + QLatin1Char('}'), arguments.at(i));
    return text;
}

QString trList(const QString &key, const QStringList &arguments)
{
    const QString *translated = translation(Language::current(), key);
    // A missing translation falls back to the key, which is the English text.
    return fill(translated ? *translated : key, arguments);
}

const QString *translation(const QString &code, const QString &key)
{
    return TranslationTable::shipped().find(code, key);
}

} // namespace l10n

namespace {

SerialChain &languageStores()
{
    static SerialChain chain;
    return chain;
}

QCoro::Task<> storeChoice(std::optional<QString> code)
{
    // The job is made outside the co_await expression: g++ 12 destroys a lambda temporary inside
    // one twice.
    QCoro::Task<> stored = languageStores().run([code] { return language_store_io::writeLanguage(code); });
    try {
        co_await stored;
    } catch (...) {
        // The store ignores file errors itself; nothing may escape a task nobody awaits.
    }
}

QCoro::Task<> noStore()
{
    co_return;
}

} // namespace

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
    // "de_CH" and "de-CH" both give "de", while "pt-BR" gives "pt" and so falls back to "en".
    const QString language = localeName.section(QLatin1Char('_'), 0, 0).section(QLatin1Char('-'), 0, 0);
    return supported().contains(language) ? language : QStringLiteral("en");
}

QString Language::system()
{
    // Asked once: every tr call needs it while the language follows the system.
    static const QString language = [] {
        const QStringList preferred = QLocale::system().uiLanguages();
        return fromLocaleName(preferred.isEmpty() ? QLocale::system().name() : preferred.first());
    }();
    return language;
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
    storeChoice(code);
}

QCoro::Task<> Language::load()
{
    const std::optional<QString> stored = co_await language_store_io::readLanguage();
    // An unsupported stored code is ignored, so the choice stays as it was.
    if (stored && supported().contains(*stored))
        choice().set(stored);
}

QCoro::Task<> Language::storesDone()
{
    // The empty job queues behind the stores already started on the one shared chain, so its end
    // means theirs.
    QCoro::Task<> queued = languageStores().run([] { return noStore(); });
    co_await queued;
}
