#pragma once

#include <qcorotask.h>

class QWidget;

// Starts `task` and lets it run on its own: its failure, if any, becomes the transient message of
// the window that shows `context`, unless `context` has gone by then.
void runShowingFailure(QWidget *context, QCoro::Task<> task);
