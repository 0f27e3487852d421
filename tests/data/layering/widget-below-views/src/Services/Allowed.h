#pragma once

#include <QAction>
#include <QString>
#include <QtGui/QIcon>
#include <qaction.h>
#include <vector>
