#include "program_arguments.h"

#if defined(_WIN32)
#include "command_line.h"
#endif

#include <QString>
#include <QStringDecoder>

namespace {

constexpr qsizetype maxArgumentUnits = 32767;

} // namespace

std::string utf8Argument(const char *argument)
{
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = decoder(QByteArrayView(argument));
    if (decoder.hasError())
        return {};
    if (text.size() > maxArgumentUnits) {
        text.truncate(maxArgumentUnits);
        if (text.back().isHighSurrogate())
            return {};
    }
    return text.toStdString();
}

std::vector<std::string> programArguments(int argc, char **argv)
{
#if defined(_WIN32)
    Q_UNUSED(argc);
    Q_UNUSED(argv);
    return win32::commandLineArguments();
#else
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.push_back(utf8Argument(argv[i]));
    return arguments;
#endif
}
