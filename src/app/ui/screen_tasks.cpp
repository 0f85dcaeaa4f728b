#include "ui/screen_tasks.h"

#include "services/errors.h"
#include "ui/widgets/message_host.h"

#include <QPointer>
#include <QWidget>

namespace {

QCoro::Task<> awaitShowingFailure(QPointer<QWidget> context, QCoro::Task<> task)
{
    try {
        co_await task;
    } catch (...) {
        if (context)
            showMessage(context, errorText(std::current_exception()));
    }
}

} // namespace

void runShowingFailure(QWidget *context, QCoro::Task<> task)
{
    awaitShowingFailure(QPointer<QWidget>(context), std::move(task));
}
