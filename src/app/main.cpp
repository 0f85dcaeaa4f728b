#include "app_entry.h"
#include "ui/native_file_dialogs.h"

#include <QVBoxLayout>
#include <QWidget>

bool brevado_app_start(QWidget *content, int, const char *const *)
{
    if (!content)
        return false;
    static NativeFileDialogs fileDialogs;
    BackupFileDialogs::install(&fileDialogs);
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *root = new QWidget(content);
    root->setObjectName(QStringLiteral("rootView"));
    layout->addWidget(root);
    return true;
}
