// Cells that draw themselves (TableView::setCellDrawer) on a QTableWidget: a
// delegate per such column hands the column's drawer a painter that draws
// file icons from the platform's icon service and plain text.
#pragma once

#include <QIcon>
#include <QString>

class QTableWidget;

namespace platform::ui {

class TableView;

// Puts a drawing delegate on every column of view that has a drawer (and
// the plain delegate back on the others). Safe to call on every reload.
void installCellDrawers(QTableWidget* table, TableView& view);

// The icon the desktop shows for the file or folder at real_path (the icon
// theme through QFileIconProvider); a null icon for a missing path.
QIcon fileSystemIcon(const QString& real_path);

}  // namespace platform::ui
