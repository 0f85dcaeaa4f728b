#include "services/errors.h"
#include "services/tone3000/tone3000.h"

#include <cstddef>
#include <cstdint>

// The TONE3000 service's answers: a tone, or a page of models under "data". Whatever the body,
// reading it and every getter only ever fail with FormatError, and a model's file name stays one
// plain name.
namespace {

void readModel(const Json &element, const T3kTone &tone)
{
    const T3kModel model(element);
    (void)model.id();
    (void)model.architectureVersion();
    (void)model.size();
    const QString name = model.fileName(tone);
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) || name.contains(QLatin1String("..")))
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    try {
        const Json answer = json::parse(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
        const T3kTone tone(answer);
        for (const auto getter :
             {&T3kTone::title, &T3kTone::author, &T3kTone::gear, &T3kTone::format, &T3kTone::license}) {
            try {
                (void)(tone.*getter)();
            } catch (const FormatError &) { }
        }
        const Json *page = json::member(answer, "data");
        if (!page || !page->is_array())
            return 0;
        for (const Json &element : *page) {
            try {
                readModel(element, tone);
            } catch (const FormatError &) { }
        }
    } catch (const FormatError &) { }
    return 0;
}
