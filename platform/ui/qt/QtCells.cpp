/*
 * Paints table cells through drawers supplied by the model and looks up file icons for them.
 * installCellDrawers gives a column a DrawingDelegate, which at paint time lets the style draw the
 * background, wraps the painter in a QtCellPainter and calls the drawer with the row and the
 * cell's text. Drawers work from the cell's own top-left corner, and QtCellPainter shifts their
 * rectangles into table coordinates. Icons come from fileSystemIcon, which keeps them in a static
 * cache.
 */
#include "platform/ui/qt/QtCells.h"

#include <QApplication>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHash>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <cmath>

#include "platform/ui/TableView.h"

namespace platform::ui {
namespace {

// Each value is rounded on its own, halves away from zero: x 2.5 with width 10.4 gives x 3 and
// width 10.
QRect toQRect(const Rect& r) {
  return QRect(static_cast<int>(std::lround(r.x)), static_cast<int>(std::lround(r.y)),
               static_cast<int>(std::lround(r.width)), static_cast<int>(std::lround(r.height)));
}

// Without a desktop session (the offscreen platform, a bare X server) Qt
// knows no icon theme and every file would get the same blank icon; the
// theme the system ships is the better guess.
void ensureIconTheme() {
  [[maybe_unused]] static const bool done = [] {
    // "hicolor" is only the fallback theme, so it counts as having none; any other theme is kept.
    // The first theme found on disk wins.
    if (QIcon::themeName().isEmpty() || QIcon::themeName() == "hicolor") {
      for (const char* theme : {"Adwaita", "breeze", "oxygen"}) {
        if (QFileInfo::exists(QString("/usr/share/icons/%1/index.theme").arg(theme))) {
          QIcon::setThemeName(theme);
          break;
        }
      }
    }
    return true;
  }();
}

class QtCellPainter : public CellPainter {
 public:
  QtCellPainter(QPainter& painter, const QStyleOptionViewItem& option) : painter_(painter), option_(option) {}

  void drawFileIcon(const std::string& real_path, const Rect& rect) override {
    QIcon icon = fileSystemIcon(QString::fromStdString(real_path));
    if (icon.isNull()) return;
    QRect target = toQRect(rect).translated(option_.rect.topLeft());
    icon.paint(&painter_, target, Qt::AlignCenter, QIcon::Normal);
  }

  void drawText(const std::string& text, const Rect& rect) override {
    QRect target = toQRect(rect).translated(option_.rect.topLeft());
    bool selected = (option_.state & QStyle::State_Selected) != 0;
    painter_.setPen(option_.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    painter_.setFont(option_.font);
    QString elided =
        option_.fontMetrics.elidedText(QString::fromStdString(text), Qt::ElideRight, target.width());
    painter_.drawText(target, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, elided);
  }

 private:
  QPainter& painter_;
  const QStyleOptionViewItem& option_;
};

class DrawingDelegate : public QStyledItemDelegate {
 public:
  DrawingDelegate(CellDrawer drawer, QObject* parent)
      : QStyledItemDelegate(parent), drawer_(std::move(drawer)) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    // Taken before the clearing below, because the drawer still needs it.
    QString text = opt.text;
    // The background and selection as the style draws them, without the text.
    opt.text.clear();
    opt.icon = QIcon();
    const QWidget* widget = option.widget;
    QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
    painter->save();
    // The clip keeps a drawer out of neighbouring cells; the save and restore around it keep the
    // clip, pen and font from reaching the next cell.
    painter->setClipRect(option.rect);
    QtCellPainter cell(*painter, option);
    drawer_(cell,
            Rect{0, 0, static_cast<double>(option.rect.width()), static_cast<double>(option.rect.height())},
            index.row(), text.toStdString());
    painter->restore();
  }

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    // Widens the plain hint and sets a minimum height: 80 by 17 becomes 102 by 20.
    return QSize(size.width() + 22, std::max(size.height(), 20));
  }

 private:
  CellDrawer drawer_;
};

}  // namespace

QIcon fileSystemIcon(const QString& real_path) {
  ensureIconTheme();
  QFileInfo info(real_path);
  // Tested before the cache, so a path that has gone gives a null icon even if one is stored for
  // it.
  if (!info.exists()) return QIcon();
  static QHash<QString, QIcon> cache;  // the painting thread is the GUI thread
  auto it = cache.find(real_path);
  if (it != cache.end()) return *it;
  static QFileIconProvider provider;
  QIcon icon = provider.icon(info);
  cache.insert(real_path, icon);
  return icon;
}

void installCellDrawers(QTableWidget* table, TableView& view) {
  const auto& columns = view.columns();
  for (size_t c = 0; c < columns.size(); ++c) {
    int column = static_cast<int>(c);
    QAbstractItemDelegate* old = table->itemDelegateForColumn(column);
    if (columns[c].drawer) {
      table->setItemDelegateForColumn(column, new DrawingDelegate(columns[c].drawer, table));
    } else {
      table->setItemDelegateForColumn(column, nullptr);
    }
    // A table does not own the delegates set on it, so a replaced one is dropped here, if it was
    // parented to this table. deleteLater lets a delegate still in use finish first.
    if (old != nullptr && old->parent() == table) old->deleteLater();
  }
}

}  // namespace platform::ui
