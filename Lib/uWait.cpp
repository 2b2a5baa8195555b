/*
 * Processes pending events when an application object exists, then sleeps only for a positive
 * Milliseconds.
 */
#include "Lib/uWait.h"

#include <QCoreApplication>
#include <QThread>

void ProcessEventsAndSleep(qint32 Milliseconds)
{
    if (QCoreApplication::instance() != nullptr)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (Milliseconds > 0)
        QThread::msleep(static_cast<unsigned long>(Milliseconds));
}
