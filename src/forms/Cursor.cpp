/*
 * Swaps the whole application's cursor for the wait cursor while a TBusyCursor lives.
 */
#include "forms/Cursor.h"

#include <QGuiApplication>

TBusyCursor::TBusyCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }

TBusyCursor::~TBusyCursor() { QGuiApplication::restoreOverrideCursor(); }
