#pragma once

#include <QChartView>
#include <QTableView>
#include <QtWidgets>
#include <QtWidgets/QAbstractButton>
#include <qlabel.h>
