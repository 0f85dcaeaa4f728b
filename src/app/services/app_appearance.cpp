#include "services/app_appearance.h"

#include "services/json.h"
#include "services/local_document_io.h"

namespace {

const QString documentName = QStringLiteral("appearance");

QCoro::Task<> writeIgnoringFailure(QString text)
{
    try {
        co_await writeLocalDocument(documentName, text);
    } catch (...) {
        // A failed save leaves the previous document; the next change writes again.
    }
}

// Takes the members of a decoded document; members of other types count as absent.
void apply(const Json &document)
{
    if (!document.is_object())
        return;
    const std::optional<QString> mode = json::stringMember(document, "mode");
    ThemeMode chosen = ThemeMode::dark;
    for (ThemeMode candidate : {ThemeMode::system, ThemeMode::light, ThemeMode::dark}) {
        if (mode == AppAppearance::modeName(candidate))
            chosen = candidate;
    }
    AppAppearance::mode().set(chosen);
    const std::optional<QString> style = json::stringMember(document, "style");
    if (style && AppAppearance::styles().contains(*style))
        AppAppearance::style().set(*style);
    const Json *reducedMotion = json::member(document, "reducedMotion");
    AppAppearance::reducedMotion().set(reducedMotion && reducedMotion->is_boolean() && reducedMotion->get<bool>());
}

} // namespace

Observable<ThemeMode> &AppAppearance::mode()
{
    static Observable<ThemeMode> value(ThemeMode::dark);
    return value;
}

Observable<QString> &AppAppearance::style()
{
    static Observable<QString> value(QStringLiteral("graphite"));
    return value;
}

Observable<bool> &AppAppearance::reducedMotion()
{
    static Observable<bool> value(false);
    return value;
}

const QStringList &AppAppearance::styles()
{
    static const QStringList keys = {QStringLiteral("graphite"), QStringLiteral("ivory"), QStringLiteral("green")};
    return keys;
}

QString AppAppearance::modeName(ThemeMode mode)
{
    switch (mode) {
    case ThemeMode::system:
        return QStringLiteral("system");
    case ThemeMode::light:
        return QStringLiteral("light");
    case ThemeMode::dark:
        break;
    }
    return QStringLiteral("dark");
}

QCoro::Task<> AppAppearance::load()
{
    try {
        const std::optional<QString> text = co_await readLocalDocument(documentName);
        if (text)
            apply(json::parse(*text));
    } catch (...) {
        // No folder, an unreadable file or damaged text: the defaults stand.
    }
    QObject::connect(&mode(), &ObservableBase::changed, &mode(), &AppAppearance::_save);
    QObject::connect(&style(), &ObservableBase::changed, &style(), &AppAppearance::_save);
    QObject::connect(&reducedMotion(), &ObservableBase::changed, &reducedMotion(), &AppAppearance::_save);
}

void AppAppearance::_save()
{
    Json document = Json::object();
    document["mode"] = json::toStd(modeName(mode().value()));
    document["style"] = json::toStd(style().value());
    document["reducedMotion"] = reducedMotion().value();
    const QString text = json::text(document);
    _tail().run([text] { return writeIgnoringFailure(text); });
}

SerialChain &AppAppearance::_tail()
{
    static SerialChain chain;
    return chain;
}
