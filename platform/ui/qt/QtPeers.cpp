/*
 * Connects the model's windows, views and controls to Qt widgets. The model drives a widget
 * through its peer, and Qt signals and events travel back as calls such as performClick,
 * userChangedText or drawRect. Many peers keep a reference to their model object, which must
 * outlive the widget's signals. Containers find a child's widget with widgetOf, which reaches
 * WidgetHolder from the abstract peer. A widget can be deleted by its Qt parent before its peer,
 * so ownership goes through Owned, whose pointer then turns null.
 */
#include "platform/ui/qt/QtPeers.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFont>
#include <QFontMetrics>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPainter>
#include <QPixmapCache>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include <cmath>

#include "platform/ui/Controls.h"
#include "platform/ui/CustomView.h"
#include "platform/ui/TabView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Window.h"
#include "platform/ui/qt/QtCells.h"
#include "platform/ui/qt/QtFrames.h"
#include "platform/ui/qt/QtMenus.h"

namespace platform::ui {
namespace {

// Owns a widget unless Qt's parent chain has already destroyed it (a window
// deletes its child widgets before the views that made them go away).
template <typename T>
class Owned {
 public:
  explicit Owned(T* widget) : widget_(widget) {}
  ~Owned() {
    // QPointer clears itself when the widget is destroyed, so a widget already deleted by its
    // parent is not deleted twice.
    if (widget_) delete widget_.data();  // NOLINT(cppcoreguidelines-owning-memory)
  }
  // A copy would be a second owner of the same widget.
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  T* get() const { return widget_.data(); }
  T* operator->() const { return widget_.data(); }

 private:
  QPointer<T> widget_;
};

// A second base beside the abstract peer interface, so that widgetOf can get the widget without
// knowing the concrete peer type.
class WidgetHolder {
 public:
  virtual ~WidgetHolder() = default;
  virtual QWidget* widget() const = 0;
};

// Shared part of the control peers: Base is the interface the model sees, W the widget type that
// derived classes reach through w(). w() gives null once Qt has deleted the widget.
template <typename Base, typename W>
class QtPeer : public Base, public WidgetHolder {
 public:
  explicit QtPeer(W* widget) : widget_(widget) {}
  QWidget* widget() const override { return widget_.get(); }
  void setHidden(bool hidden) override {
    if (widget_.get()) widget_->setHidden(hidden);
  }
  void setEnabled(bool enabled) override {
    if (widget_.get()) widget_->setEnabled(enabled);
  }
  // Also marks the widget as placed, which ContainerPeer::addSubview reads. A frame set before the
  // view is added keeps it out of the layout; one set afterwards takes it out again.
  void setFrame(const Rect& frame) override { placeWidget(widget_.get(), frame); }

 protected:
  W* w() const { return widget_.get(); }

 private:
  Owned<W> widget_;
};

QString qs(const std::string& text) { return QString::fromStdString(text); }

class ContainerPeer : public QtPeer<ViewPeer, QWidget> {
 public:
  // A layout constructed with a widget installs itself there, and the widget owns it.
  ContainerPeer() : QtPeer(new QWidget) { new QVBoxLayout(w()); }
  void addSubview(ViewPeer& child) override {
    QWidget* cw = widgetOf(child);
    if (cw == nullptr || w() == nullptr) return;
    if (isPlaced(cw)) {
      adoptPlacedWidget(w(), cw);
    } else {
      w()->layout()->addWidget(cw);
    }
  }
};

// A close request from the window system goes to the model, which decides
// what it means (a dialog's cancel-like button, a refusal while a run is on);
// the widget only hides when the model orders the window out.
class CloseFilter : public QObject {
 public:
  CloseFilter(Window& window, QObject* parent) : QObject(parent), window_(window) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Close) return QObject::eventFilter(watched, event);
    // An ignored close leaves the window on screen, and returning true below stops the widget from
    // handling the event itself.
    event->ignore();
    // After the event: the model's answer may run a modal loop or end one.
    QMetaObject::invokeMethod(
        this, [this] { window_.performClose(); }, Qt::QueuedConnection);
    return true;
  }

 private:
  Window& window_;
};

// A top-level window as a plain QWidget with a vertical layout: content goes into the layout, the
// menu bar above it. Positions are converted between the model's bottom-left origin and Qt's
// top-left one.
class WindowPeerImpl : public WindowPeer, public WidgetHolder {
 public:
  explicit WindowPeerImpl(Window& window) : widget_(new QWidget) {
    new QVBoxLayout(widget_.get());
    // Parented to the widget, so the filter lives exactly as long as the window it watches.
    widget_->installEventFilter(new CloseFilter(window, widget_.get()));
  }
  QWidget* widget() const override { return widget_.get(); }
  void setTitle(const std::string& title) override { widget_->setWindowTitle(qs(title)); }
  void setVisible(bool visible) override { widget_->setVisible(visible); }
  void center() override {
    if (auto* screen = widget_->screen()) {
      // The frame includes the title bar, and the available area leaves out desktop panels, so the
      // window is centred as the user sees it.
      QRect frame = widget_->frameGeometry();
      frame.moveCenter(screen->availableGeometry().center());
      widget_->move(frame.topLeft());
    }
  }
  void setContent(ViewPeer& content) override {
    if (QWidget* cw = widgetOf(content)) widget_->layout()->addWidget(cw);
  }
  // Qt measures from the screen's top-left corner, y downwards.
  std::optional<Rect> frame() override {
    QScreen* screen = widget_->screen();
    if (screen == nullptr) return std::nullopt;
    QRect g = widget_->frameGeometry();
    QRect s = screen->geometry();
    // The model's y runs upwards from the screen's bottom edge to the window's lower edge.
    // QRect::bottom() is the last row inside, hence the + 1. On a screen 1080 high at y 0, a
    // window at y 100 with height 300 gives 1080 - 400 = 680.
    return Rect{static_cast<double>(g.x() - s.x()),
                static_cast<double>(s.bottom() + 1 - (g.y() + g.height())), static_cast<double>(g.width()),
                static_cast<double>(g.height())};
  }
  void setFrameOrigin(double x, double y) override {
    QScreen* screen = widget_->screen();
    if (screen == nullptr) return;
    QRect s = screen->geometry();
    // The inverse of frame() needs the outer height, since Qt places the top edge: y 680 with
    // height 300 on that 1080 screen moves the window to 1080 - 680 - 300 = 100.
    int height = widget_->frameGeometry().height();
    widget_->move(s.x() + static_cast<int>(std::lround(x)),
                  s.bottom() + 1 - static_cast<int>(std::lround(y)) - height);
  }
  void setContentSize(double width, double height) override {
    // Remembered because the menu bar may be set before or after the size; both setters end in
    // fitContent.
    content_ = QSize(static_cast<int>(std::lround(width)), static_cast<int>(std::lround(height)));
    fitContent();
  }
  void setMenu(Menu& menu, std::function<void()> willOpen, std::function<void(MenuItem&)> choose) override {
    QMenuBar* bar = makeQtMenuBar(menu, std::move(willOpen), std::move(choose), widget_.get());
    widget_->layout()->setMenuBar(bar);
    fitContent();
  }
  void setSheetParent(WindowPeer* parent) override {
    QWidget* pw = parent != nullptr ? widgetOf(*parent) : nullptr;
    if (pw == nullptr) return;  // an ended sheet stays where it is until ordered out
    // Read first, because setParent hides the widget; the last line brings back the earlier state.
    bool visible = widget_->isVisible();
    // The Sheet flag keeps it a window of its own, where a plain setParent would embed it as a
    // child widget.
    widget_->setParent(pw, Qt::Sheet);
    widget_->setWindowModality(Qt::WindowModal);
    widget_->setVisible(visible);
  }

 private:
  // A fixed content area, with the menu bar (when there is one) above it.
  void fitContent() {
    // A default QSize is invalid and counts as empty, so nothing is fixed until a content size has
    // been given.
    if (content_.isEmpty()) return;
    widget_->layout()->setContentsMargins(0, 0, 0, 0);
    QWidget* bar = widget_->layout()->menuBar();
    int extra = bar != nullptr ? bar->sizeHint().height() : 0;
    // Content of 300 by 200 under a menu bar 25 high gives a fixed window of 300 by 225, so the
    // menu takes no room from the content.
    widget_->setFixedSize(content_.width(), content_.height() + extra);
  }
  Owned<QWidget> widget_;
  QSize content_;
};

// One peer for three widget types. makeWidget picks the type from the field's kind, and the other
// methods find it again with qobject_cast, which gives null for the types that do not match.
class TextFieldPeerImpl : public QtPeer<TextFieldPeer, QWidget> {
 public:
  explicit TextFieldPeerImpl(TextField& field) : QtPeer(makeWidget(field)) {
    if (auto* edit = qobject_cast<QLineEdit*>(w())) {
      // textEdited fires for the user's typing and not for setText, so text set by the model is
      // not reported back to it.
      QObject::connect(edit, &QLineEdit::textEdited,
                       [&field](const QString& text) { field.userChangedText(text.toStdString()); });
    }
  }
  void setText(const std::string& text) override {
    if (auto* label = qobject_cast<QLabel*>(w())) label->setText(qs(text));
    if (auto* edit = qobject_cast<QLineEdit*>(w())) edit->setText(qs(text));
    if (auto* view = qobject_cast<QPlainTextEdit*>(w())) view->setPlainText(qs(text));
  }
  double fittingHeight(double width) override {
    auto* label = qobject_cast<QLabel*>(w());
    // Zero means there is no height to suggest; only wrapping labels have one that depends on the
    // width.
    if (!label || !label->wordWrap()) return 0;
    return label->heightForWidth(static_cast<int>(std::lround(width)));
  }
  void setFont(const std::string& family, double points) override {
    QFont font = w()->font();
    font.setFamily(qs(family));
    // The original's points are our pixels, as in the frames.
    if (points > 0) font.setPixelSize(static_cast<int>(std::lround(points)));
    w()->setFont(font);
  }

 private:
  static QWidget* makeWidget(const TextField& field) {
    switch (field.kind()) {
      case TextField::Kind::Editable:
        return new QLineEdit;
      case TextField::Kind::ScrollingText: {
        auto* view = new QPlainTextEdit;
        view->setReadOnly(true);
        return view;
      }
      case TextField::Kind::Label:
        break;
    }
    auto* label = new QLabel;
    label->setWordWrap(true);
    return label;
  }
};

// Push buttons, check boxes and radio buttons. The title is kept unwrapped in title_, so that it
// can be broken afresh whenever the title or the frame changes.
class ButtonPeerImpl : public QtPeer<ButtonPeer, QAbstractButton> {
 public:
  explicit ButtonPeerImpl(Button& button) : QtPeer(makeWidget(button)) {
    if (auto* push = qobject_cast<QPushButton*>(w())) push->setDefault(button.isDefault());
    // The model decides what a click means (radio groups, toggles) and runs
    // the action; the widget only mirrors it.
    QObject::connect(w(), &QAbstractButton::clicked, [&button, this] {
      button.performClick();
      // Qt has already flipped a checkable button by now, so the model's answer is written over
      // it. setChecked does not emit clicked, so this does not loop.
      if (w()) w()->setChecked(button.isOn());
    });
  }
  void setTitle(const std::string& title) override {
    title_ = qs(title);
    showTitle();
  }
  void setOn(bool on) override { w()->setChecked(on); }
  void setFrame(const Rect& frame) override {
    QtPeer::setFrame(frame);
    width_ = static_cast<int>(std::lround(frame.width));
    showTitle();
  }
  // A choice's title wraps at word boundaries to the width of its frame (a
  // push button's stays on one line).
  double fittingHeight(double width) override {
    if (qobject_cast<QPushButton*>(w())) return 0;
    const QStringList lines = wrapped(static_cast<int>(std::lround(width))).split('\n');
    const QFontMetrics metrics(w()->font());
    const int indicator = w()->style()->pixelMetric(QStyle::PM_ExclusiveIndicatorHeight, nullptr, w());
    // Two lines of 15 pixels beside an indicator 13 high give max(13, 30) + 4 = 34.
    return std::max(indicator, metrics.lineSpacing() * static_cast<int>(lines.size())) + 4;
  }

 private:
  void showTitle() {
    // Until a frame has set a width there is nothing to wrap to.
    if (qobject_cast<QPushButton*>(w()) || width_ <= 0) {
      w()->setText(title_);
      return;
    }
    w()->setText(wrapped(width_));
  }
  // The title with a line break wherever the next word would pass the room
  // beside the indicator; a word longer than a line is broken where it must.
  QString wrapped(int width) const {
    const QStyle* style = w()->style();
    // With width 120, an indicator of 16 and a label spacing of 6, the text gets 120 - 16 - 6 - 6
    // = 92.
    const int room = width - style->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, w()) -
                     style->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, nullptr, w()) - 6;
    if (room <= 0) return title_;
    const QFontMetrics metrics(w()->font());
    QString out, line;
    // Runs of spaces collapse into one. If each character took 10 pixels and the room were 100,
    // "Keep old files" would become "Keep old" and "files", as the whole title needs 140.
    for (const QString& word : title_.split(' ', Qt::SkipEmptyParts)) {
      QString candidate = line.isEmpty() ? word : line + ' ' + word;
      // The first word of a line is taken even when too wide; the loop below then cuts it.
      if (metrics.horizontalAdvance(candidate) <= room || line.isEmpty()) {
        line = candidate;
      } else {
        out += line + '\n';
        line = word;
      }
      // Cuts off the longest prefix that fits, but at least one character, so each pass shortens
      // the line and the loop ends. At 10 pixels a character and room 25, "abcde" becomes "ab",
      // "cd" and "e".
      while (metrics.horizontalAdvance(line) > room && line.size() > 1) {
        int cut = line.size() - 1;
        while (cut > 1 && metrics.horizontalAdvance(line.left(cut)) > room) --cut;
        out += line.left(cut) + '\n';
        line = line.mid(cut);
      }
    }
    return out + line;
  }
  QString title_;
  // Zero until setFrame is called.
  int width_ = 0;

  static QAbstractButton* makeWidget(const Button& button) {
    switch (button.kind()) {
      case Button::Kind::Radio: {
        auto* radio = new QRadioButton;
        // Otherwise Qt would uncheck sibling radio buttons by itself, while here the model decides
        // about groups.
        radio->setAutoExclusive(false);
        return radio;
      }
      case Button::Kind::CheckBox:
        return new QCheckBox;
      case Button::Kind::Push:
        break;
    }
    return new QPushButton;
  }
};

// The setters store the model's values and recompute the bar from all of them, so they may come in
// any order.
class ProgressPeerImpl : public QtPeer<ProgressPeer, QProgressBar> {
 public:
  ProgressPeerImpl() : QtPeer(new QProgressBar) {
    w()->setRange(0, kSteps);
    // The original's bars carry no text; a percentage is a field of its own.
    w()->setTextVisible(false);
  }
  void setRange(double min, double max) override {
    min_ = min;
    max_ = max;
    show();
  }
  void setValue(double value) override {
    value_ = value;
    show();
  }
  void setIndeterminate(bool indeterminate) override {
    indeterminate_ = indeterminate;
    show();
  }

 private:
  // QProgressBar counts in integers; the model's doubles map onto 1000 steps.
  static constexpr int kSteps = 1000;
  void show() {
    if (indeterminate_) {
      // An empty range of 0 to 0 is how QProgressBar is told to show a busy indicator; the normal
      // path below sets the real range again.
      w()->setRange(0, 0);
      return;
    }
    w()->setRange(0, kSteps);
    double span = max_ - min_;
    // An empty range counts as no progress, which avoids dividing by zero. For a range of 0 to
    // 200, value 50 gives 0.25 and so step 250; values outside the range stop at either end.
    double fraction = span != 0 ? (value_ - min_) / span : 0;
    w()->setValue(static_cast<int>(std::lround(std::clamp(fraction, 0.0, 1.0) * kSteps)));
  }
  double min_ = 0, max_ = 100, value_ = 0;
  bool indeterminate_ = false;
};

class ImagePeerImpl : public QtPeer<ImagePeer, QLabel> {
 public:
  ImagePeerImpl() : QtPeer(new QLabel) {}
  void setImagePath(const std::string& real_path) override {
    // Kept so that a new frame can load the picture again and scale from the full-size original,
    // not from an already scaled copy.
    path_ = real_path;
    QPixmap picture = real_path.empty() ? QPixmap() : QPixmap(qs(real_path));
    // A placed image view shows the whole picture in its frame.
    if (isPlaced(w()) && !picture.isNull() && !w()->size().isEmpty()) {
      // The proportions stay: a 200 by 100 picture in a 50 by 50 frame becomes 50 by 25.
      picture = picture.scaled(w()->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    w()->setPixmap(picture);
  }
  void setFrame(const Rect& frame) override {
    QtPeer::setFrame(frame);
    if (!path_.empty()) setImagePath(path_);
  }

 private:
  std::string path_;
};

// ids_ runs parallel to the tabs: the entry at an index is the identifier of the page at that
// index.
class TabViewPeerImpl : public QtPeer<TabViewPeer, QTabWidget> {
 public:
  explicit TabViewPeerImpl(TabView& view) : QtPeer(new QTabWidget) {
    QObject::connect(w(), &QTabWidget::currentChanged, [&view, this](int index) {
      // The index is -1 when no page is current. The signal also fires when selectPage changes the
      // page, so userSelected is called for that too.
      if (index >= 0 && static_cast<size_t>(index) < ids_.size()) view.userSelected(ids_[index]);
    });
  }
  void addPage(const std::string& identifier, const std::string& label, ViewPeer& content) override {
    // Stored before the tab is added, because the first tab becomes current at once and the signal
    // handler then looks up index 0.
    ids_.push_back(identifier);
    w()->addTab(widgetOf(content), qs(label.empty() ? identifier : label));
    // Pages without labels are switched by the program alone (a tabless view).
    if (label.empty()) w()->tabBar()->hide();
  }
  void selectPage(const std::string& identifier) override {
    for (size_t i = 0; i < ids_.size(); ++i) {
      // An unknown identifier leaves the current page as it is; with duplicates the last match
      // ends up selected.
      if (ids_[i] == identifier) w()->setCurrentIndex(static_cast<int>(i));
    }
  }

 private:
  std::vector<std::string> ids_;
};

// Copies the data source's contents into table items. There are no partial updates: reload sets up
// columns, header, delegates and rows again each time.
class TableViewPeerImpl : public QtPeer<TableViewPeer, QTableWidget> {
 public:
  explicit TableViewPeerImpl(TableView& view) : QtPeer(new QTableWidget), view_(view) {
    w()->setEditTriggers(QAbstractItemView::NoEditTriggers);
    w()->verticalHeader()->hide();
    w()->setIconSize(QSize(16, 16));
  }
  void reload() override {
    const auto& columns = view_.columns();
    w()->setColumnCount(static_cast<int>(columns.size()));
    QStringList titles;
    bool untitled = true;
    for (const auto& column : columns) {
      titles << qs(column.title.empty() ? column.identifier : column.title);
      // Stays true only if no column has a title; one titled column is enough to show the header.
      untitled = untitled && column.title.empty();
    }
    w()->setHorizontalHeaderLabels(titles);
    // Columns without titles: a plain list, its columns sharing the width.
    w()->horizontalHeader()->setVisible(!untitled);
    w()->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    installCellDrawers(w(), view_);
    TableDataSource* source = view_.dataSource();
    // Without a data source there are no rows, so the loop below does not touch the null pointer.
    int rows = source != nullptr ? source->numberOfRows(view_) : 0;
    w()->setRowCount(rows);
    for (int row = 0; row < rows; ++row) {
      for (size_t c = 0; c < columns.size(); ++c) {
        auto* item = new QTableWidgetItem(qs(source->objectValue(view_, columns[c].identifier, row)));
        if (columns[c].hasIcon) {
          auto icon = source->iconPath(view_, columns[c].identifier, row);
          if (icon) item->setIcon(QIcon(qs(*icon)));
        }
        // An item already in this cell is deleted by the table when the new one replaces it.
        w()->setItem(row, static_cast<int>(c), item);  // the table takes ownership
      }
    }
  }

 private:
  TableView& view_;
};

// A view that draws itself: Qt's paint events become its drawRect.
class QtGraphicsContext : public GraphicsContext {
 public:
  explicit QtGraphicsContext(QPainter& painter) : painter_(painter) {}
  void fillRect(const Rect& r, const Color& c) override {
    painter_.fillRect(QRectF(r.x, r.y, r.width, r.height),
                      QColor::fromRgbF(static_cast<float>(c.red), static_cast<float>(c.green),
                                       static_cast<float>(c.blue), static_cast<float>(c.alpha)));
  }
  void drawImage(const std::string& real_path, const Rect& r, double opacity) override {
    QPixmap picture = load(real_path);
    if (picture.isNull()) return;
    painter_.save();
    // Source mode replaces the pixels beneath instead of blending over them, so at full opacity
    // the picture's transparent parts also overwrite what was there. The save and restore keep
    // this from affecting later drawing.
    painter_.setCompositionMode(QPainter::CompositionMode_Source);
    painter_.setOpacity(opacity);
    painter_.setRenderHint(QPainter::SmoothPixmapTransform);
    painter_.drawPixmap(QRectF(r.x, r.y, r.width, r.height), picture, QRectF(picture.rect()));
    painter_.restore();
  }
  std::optional<Size> imageSize(const std::string& real_path) override {
    QPixmap picture = load(real_path);
    if (picture.isNull()) return std::nullopt;
    return Size{static_cast<double>(picture.width()), static_cast<double>(picture.height())};
  }

 private:
  static QPixmap load(const std::string& real_path) {
    QPixmap picture;
    if (real_path.empty()) return picture;
    QString key = qs(real_path);
    // The cache is shared by the whole process and limited in size, so a picture may have to be
    // read again. A failed load is not stored, and a file that appears later is found on the next
    // call.
    if (!QPixmapCache::find(key, &picture)) {
      picture = QPixmap(key);
      if (!picture.isNull()) QPixmapCache::insert(key, picture);
    }
    return picture;
  }
  QPainter& painter_;
};

class DrawingWidget : public QWidget {
 public:
  explicit DrawingWidget(CustomView& view) : view_(view) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    // The painter and the context exist only during this event, so the view must not keep the
    // context after drawRect returns.
    QPainter painter(this);
    QtGraphicsContext context(painter);
    // The whole widget is passed as the area, whichever part Qt asked to repaint.
    view_.drawRect(context, Rect{0, 0, static_cast<double>(width()), static_cast<double>(height())});
  }

 private:
  CustomView& view_;
};

class CustomViewPeerImpl : public QtPeer<CustomViewPeer, QWidget> {
 public:
  explicit CustomViewPeerImpl(CustomView& view) : QtPeer(new DrawingWidget(view)) {}
  void setNeedsDisplay() override {
    // Only schedules a repaint; Qt merges several requests into one paint event.
    if (w()) w()->update();
  }
};

}  // namespace

QWidget* widgetOf(ViewPeer& peer) {
  // A cast sideways between two unrelated bases, which works because both are polymorphic. A peer
  // that is not a WidgetHolder gives null, and so does one whose widget is gone.
  auto* holder = dynamic_cast<WidgetHolder*>(&peer);
  return holder != nullptr ? holder->widget() : nullptr;
}

QWidget* widgetOf(WindowPeer& peer) {
  auto* holder = dynamic_cast<WidgetHolder*>(&peer);
  return holder != nullptr ? holder->widget() : nullptr;
}

std::unique_ptr<WindowPeer> makeQtWindowPeer(Window& window) {
  return std::make_unique<WindowPeerImpl>(window);
}
std::unique_ptr<ViewPeer> makeQtViewPeer(View&) { return std::make_unique<ContainerPeer>(); }
std::unique_ptr<TextFieldPeer> makeQtTextFieldPeer(TextField& field) {
  return std::make_unique<TextFieldPeerImpl>(field);
}
std::unique_ptr<ButtonPeer> makeQtButtonPeer(Button& button) {
  return std::make_unique<ButtonPeerImpl>(button);
}
std::unique_ptr<ProgressPeer> makeQtProgressPeer(ProgressIndicator&) {
  return std::make_unique<ProgressPeerImpl>();
}
std::unique_ptr<ImagePeer> makeQtImagePeer(ImageView&) { return std::make_unique<ImagePeerImpl>(); }
std::unique_ptr<TabViewPeer> makeQtTabViewPeer(TabView& view) {
  return std::make_unique<TabViewPeerImpl>(view);
}
std::unique_ptr<TableViewPeer> makeQtTableViewPeer(TableView& view) {
  return std::make_unique<TableViewPeerImpl>(view);
}
std::unique_ptr<CustomViewPeer> makeQtCustomViewPeer(CustomView& view) {
  return std::make_unique<CustomViewPeerImpl>(view);
}

}  // namespace platform::ui
