#include "form.h"

#include <QtGui/qguiapplication_platform.h>
#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QFileSystemModel>
#include <QFocusEvent>
#include <QFont>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QKeyEvent>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QStandardItemModel>
#include <QTreeView>
#include <QValidator>

#include <optional>

#include "actions.h"
#include "boxes.h"
#include "cp1250.h"
#include "messages.h"
#include "window_layout.h"

#include "../pictures/open.xpm"
#include "../pictures/save.xpm"

namespace kwv {
namespace {

QString qText(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Fonts by pixel height at 96 dpi; metric-compatible stand-ins where the
// Windows fonts are missing.
QFont qFont(const Typeface& face) {
  QFont f;
  f.setFamilies({qText(face.family), qText(face.fallback)});
  f.setBold(face.bold);
  f.setPixelSize(face.pixelSize);
  return f;
}

// The boxes' font at its character width. Courier New and its stand-in
// Liberation Mono both advance 0.6 em a character (11.4 pixels here); the
// spacing takes them to the width asked for. Set as a number, the font need
// not be loaded to build the window.
QFont boxFont() {
  QFont f = qFont(kBoxFont);
  f.setLetterSpacing(QFont::AbsoluteSpacing, kBoxFont.advance - 0.6 * kBoxFont.pixelSize);
  return f;
}

QToolButton* makeButton(const ControlRow& row, QWidget* parent) {
  auto* b = new QToolButton(parent);
  b->setFocusPolicy(Qt::NoFocus);
  b->setContextMenuPolicy(Qt::NoContextMenu);
  if (row.kind == ControlKind::PictureButton) {
    b->setIcon(QIcon(QPixmap(row.picture == Picture::Open ? kOpenPicture : kSavePicture)));
    b->setIconSize(QSize(16, 16));
    return b;
  }
  b->setAutoRaise(true);  // flat: a frame only under the mouse pointer
  b->setText(qText(row.caption));
  b->setFont(qFont(buttonFont(row.kind)));
  QPalette p = b->palette();
  const Rgb colour = buttonColour(row.kind);
  p.setColor(QPalette::ButtonText, QColor(colour.red, colour.green, colour.blue));
  b->setPalette(p);
  return b;
}

// Sizes and dates of the file list in Polish, as the dialog's texts are: the
// file model writes them in the system's locale, whatever the program's.
class PolishDetails : public QIdentityProxyModel {
 public:
  using QIdentityProxyModel::QIdentityProxyModel;
  QVariant data(const QModelIndex& index, int role) const override {
    enum Column { Size = 1, Modified = 3 };
    const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
    if (role != Qt::DisplayRole || !files ||
        (index.column() != Size && index.column() != Modified)) {
      return QIdentityProxyModel::data(index, role);
    }
    const QLocale polish(QLocale::Polish, QLocale::Poland);
    const QModelIndex source = mapToSource(index);
    if (index.column() == Size) {
      return files->isDir(source) ? QString() : polish.formattedDataSize(files->size(source));
    }
    return polish.toString(files->lastModified(source), QLocale::ShortFormat);
  }
};

// A file dialog that opens with the name last confirmed in it selected, so
// that a name or path the operator types replaces it.
class ConfigurationDialog : public QFileDialog {
 public:
  using QFileDialog::QFileDialog;

 protected:
  void showEvent(QShowEvent* event) override {
    QFileDialog::showEvent(event);
    if (auto* name = findChild<QLineEdit*>("fileNameEdit")) {
      name->setFocus(Qt::OtherFocusReason);
      name->selectAll();
    }
  }
};

QFileDialog* makeDialog(QWidget* parent, const QString& filter, const QString& extension,
                        QFileDialog::AcceptMode mode) {
  auto* d = new ConfigurationDialog(parent);
  d->setOption(QFileDialog::DontUseNativeDialog);
  // The file type shows by its name alone, without its pattern.
  d->setOption(QFileDialog::HideNameFilterDetails);
  d->setLocale(QLocale(QLocale::Polish, QLocale::Poland));
  d->setProxyModel(new PolishDetails(d));
  d->setFileMode(QFileDialog::AnyFile);
  d->setAcceptMode(mode);
  d->setNameFilter(filter);
  d->setDefaultSuffix(extension);
  // Large enough that the columns read whole: the name takes what the size,
  // type and date leave, and the places on the left show their names.
  d->resize(800, 480);
  if (auto* files = d->findChild<QTreeView*>("treeView")) {
    QHeaderView* header = files->header();
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int column = 1; column < header->count(); ++column) {
      header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    }
  }
  if (auto* split = d->findChild<QSplitter*>("splitter")) split->setSizes({180, 620});
  return d;
}

// Turns every character that Windows-1250 cannot hold into "?".
class CodePageValidator : public QValidator {
 public:
  using QValidator::QValidator;
  State validate(QString& input, int& pos) const override {
    // A pair of surrogates becomes one "?": the cursor moves back by as
    // many units as the text before it lost.
    pos = static_cast<int>(toBoxBytes(input.left(pos)).size());
    input = fromBoxBytes(toBoxBytes(input));
    return Acceptable;
  }
};

// A click outside an open completion list closes the list and goes on to
// what it was aimed at in the window, as if the list had not been open: a
// ">" clicked while the port list is open sends at once.
class ClickThrough : public QObject {
 public:
  explicit ClickThrough(QCompleter* completer) : QObject(completer), completer_(completer) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::MouseButtonPress) return false;
    auto* popup = static_cast<QWidget*>(watched);
    const auto* press = static_cast<QMouseEvent*>(event);
    const QPointF global = press->globalPosition();
    if (popup->rect().contains(popup->mapFromGlobal(global).toPoint())) return false;
    popup->hide();
    QWidget* window = completer_->widget() ? completer_->widget()->window() : nullptr;
    QWidget* target = window ? window->childAt(window->mapFromGlobal(global).toPoint()) : nullptr;
    if (target) {
      QMouseEvent again(QEvent::MouseButtonPress, target->mapFromGlobal(global), global,
                        press->button(), press->buttons(), press->modifiers());
      QApplication::sendEvent(target, &again);
      // The release goes where the press went, so that a button clicks.
      target->grabMouse();
      target->installEventFilter(new UngrabOnRelease(target));
    }
    return true;
  }

 private:
  // Gives the mouse back at the release, and goes.
  class UngrabOnRelease : public QObject {
   public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
      if (event->type() == QEvent::MouseButtonRelease) {
        static_cast<QWidget*>(watched)->releaseMouse();
        deleteLater();
      }
      return false;
    }
  };

  QCompleter* completer_;
};

// Port completions: each row shows the port's name, its stable by-id name
// and its description, and is matched by any of them; choosing it puts the
// port's path into the box.
class PortCompleter : public QCompleter {
 public:
  using QCompleter::QCompleter;
  QString pathFromIndex(const QModelIndex& index) const override {
    return index.data(Qt::UserRole).toString();
  }
};

}  // namespace

BoxEdit::BoxEdit(std::string_view name, int limit, QWidget* parent)
    : QLineEdit(parent), name_(name), limit_(limit) {
  setMaxLength(limit);
  setFrame(false);
  setValidator(new CodePageValidator(this));
  connect(this, &QLineEdit::textEdited, this, [this] { followText(); });
  connect(this, &QLineEdit::textChanged, this, [this] { showWhatGoesOut(); });
}

void BoxEdit::showWhatGoesOut() {
  const BoxFeedback f = boxFeedback(name_, toBoxBytes(text()));
  sentChars_ = f.sentChars;
  if (f.numberNotAsTyped != red_) {
    // The text in red; the border keeps the colour the box had.
    if (f.numberNotAsTyped) {
      ownPalette_ = palette();
      QPalette red = ownPalette_;
      red.setColor(QPalette::Text, QColor(255, 0, 0));
      setPalette(red);
    } else {
      setPalette(ownPalette_);
    }
    red_ = f.numberNotAsTyped;
  }
  if (name_ != kPortBox) setToolTip(QString::fromStdString(f.hint));
  update();
}

void BoxEdit::paste() {
  // Only text: a clipboard that holds none (a picture) changes nothing.
  if (QApplication::clipboard()->text().isEmpty()) return;
  QLineEdit::paste();
  setCursorPosition(0);
}

void BoxEdit::focusOutEvent(QFocusEvent* event) {
  QLineEdit::focusOutEvent(event);
  // A box left shows its text from the start, as after a load or a paste;
  // the completion list taking the keys is no leaving.
  if (event->reason() != Qt::PopupFocusReason) setCursorPosition(0);
}

void BoxEdit::mouseReleaseEvent(QMouseEvent* event) {
  QLineEdit::mouseReleaseEvent(event);
  if (event->button() == Qt::MiddleButton) setCursorPosition(0);  // the selection pasted
}

void BoxEdit::contextMenuEvent(QContextMenuEvent* event) {
  QMenu* menu = createStandardContextMenu();
  menu->setAttribute(Qt::WA_DeleteOnClose);
  if (auto* pasting = menu->findChild<QAction*>("edit-paste")) {
    disconnect(pasting, &QAction::triggered, this, nullptr);
    connect(pasting, &QAction::triggered, this, &BoxEdit::paste);
  }
  menu->popup(event->globalPos());
}

void BoxEdit::paintEvent(QPaintEvent* event) {
  QLineEdit::paintEvent(event);
  QPainter p(this);
  const QColor ink = (red_ ? ownPalette_ : palette()).color(QPalette::Text);
  p.setPen(ink);
  p.drawRect(rect().adjusted(0, 0, -1, -1));
  // Where a character stands follows from where the cursor stands (the
  // middle of its rectangle) and the characters' widths between them.
  const QFontMetrics metrics(font());
  const int cursorX = cursorRect().center().x() + 1;
  const auto at = [&](qsizetype chars) {
    return cursorX + metrics.horizontalAdvance(text().left(chars)) -
           metrics.horizontalAdvance(text().left(cursorPosition()));
  };
  const int y = height() / 2;
  const QRect inside = rect().adjusted(1, 1, -1, -1);
  const bool struck = sentChars_ >= 0 && sentChars_ < text().size();
  if (struck) {
    // The characters the frame does not carry are struck through.
    p.save();
    p.setPen(QPen(ink, 2));
    p.setClipRect(inside);
    p.drawLine(at(sentChars_), y, at(text().size()), y);
    p.restore();
  }
  const int end = at(text().size());
  const int right = inside.right() - 1;
  if (end <= right) return;
  // The text runs on out of sight: a mark at the right edge, red where what
  // is out of sight is not sent either.
  const int w = logicalDpiX() * kMoreMarkWidth / 96;
  const QColor mark = struck && at(sentChars_) <= right
                          ? QColor(kCutMarkColour.red, kCutMarkColour.green, kCutMarkColour.blue)
                          : ink;
  const QPointF tip(right, y);
  const QPointF corners[] = {tip, QPointF(right - w, y - w), QPointF(right - w, y + w)};
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(mark);
  p.drawPolygon(corners, 3);
}

void BoxEdit::keyPressEvent(QKeyEvent* event) {
  auto* form = dynamic_cast<TForm1*>(parentWidget());
  // Down opens the list of completions, as in a combo box.
  if (event->key() == Qt::Key_Down && completer() && !completer()->popup()->isVisible() && form) {
    form->offerPorts();
    return;
  }
  if (event->matches(QKeySequence::Paste)) {
    paste();
    return;
  }
  if (form && event->modifiers() == Qt::ControlModifier) {
    std::optional<WindowKey> key;
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) key = WindowKey::CtrlEnter;
    if (event->key() == Qt::Key_S) key = WindowKey::CtrlS;
    if (event->key() == Qt::Key_O) key = WindowKey::CtrlO;
    if (key) {
      if (const int button = buttonOfKey(*key, name_)) form->click(button);
      return;
    }
  }
  QLineEdit::keyPressEvent(event);
}

void BoxEdit::setProgramText(const QString& text) {
  // QLineEdit cuts a text at its maximum length, so the limit is raised to
  // the text first.
  setMaxLength(std::max(limit_, static_cast<int>(text.size())));
  setText(text);
  setCursorPosition(0);
}

void BoxEdit::followText() {
  // After the operator shortened an over-long text, adding stays refused
  // until the text is back under the limit.
  const int allowed = std::max(limit_, static_cast<int>(text().size()));
  if (allowed < maxLength()) {
    const int cursor = cursorPosition();
    setMaxLength(allowed);
    setCursorPosition(cursor);
  }
}

void BoxEdit::focusInEvent(QFocusEvent* event) {
  QLineEdit::focusInEvent(event);
  // Entering a box other than by a click selects its text; getting the
  // window back, or closing a menu, leaves the selection as it was.
  const auto reason = event->reason();
  if (reason != Qt::MouseFocusReason && reason != Qt::PopupFocusReason &&
      reason != Qt::ActiveWindowFocusReason) {
    selectAll();
  }
}

std::string toBoxBytes(const QString& text) {
  return cp1250::fromUtf16Lossy(
      {reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size())});
}

QString fromBoxBytes(std::string_view bytes) {
  QString text;
  for (const char c : bytes) {
    text += QChar(static_cast<char16_t>(cp1250::toUnicode(static_cast<unsigned char>(c))));
  }
  return text;
}

void showException(QWidget* parent, const QString& message) {
  QMessageBox box(QMessageBox::Critical, qText(kApplicationTitle), message, QMessageBox::Ok,
                  parent);
  box.exec();
}

TForm1::TForm1() {
  // The window's reasons and warnings are Polish, as all of its texts.
  useMessages(MessageLanguage::Polish);
  setObjectName("Form1");
  setWindowTitle(qText(kWindowTitle));
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  setFixedSize(kClientWidth, kClientHeight);
  setFont(qFont(kWindowFont));
  buildControls();
  buildPortCompleter();

  BoxEdit* first = box("Edit1");
  first->setFocus(Qt::OtherFocusReason);
  first->selectAll();
}

void TForm1::buildControls() {
  const QFont font = boxFont();
  for (const ControlRow& row : controlRows()) {
    QWidget* w = nullptr;
    switch (row.kind) {
      case ControlKind::Edit: {
        const BoxInfo& info = *findBox(row.name);
        auto* e = new BoxEdit(row.name, info.maxLength, this);
        e->setFont(font);
        e->setProgramText(fromBoxBytes(info.startText));
        boxes_.emplace(row.name, e);
        w = e;
        break;
      }
      case ControlKind::Label:
      case ControlKind::StatusLine: {
        auto* l = new QLabel(qText(row.caption), this);
        l->setTextFormat(Qt::PlainText);
        l->setWordWrap(false);
        if (row.kind == ControlKind::StatusLine) Label1 = l;
        w = l;
        break;
      }
      default: {
        auto* b = makeButton(row, this);
        const int n = buttonNumber(row.name);
        b->setToolTip(QString::fromStdString(buttonHint(n)));
        connect(b, &QToolButton::clicked, this, [this, n] { click(n); });
        buttons_.emplace(n, b);
        w = b;
        break;
      }
    }
    w->setObjectName(qText(row.name));
    w->setGeometry(row.place.left, row.place.top, row.place.width, row.place.height);
    if (row.kind == ControlKind::Label) w->adjustSize();  // labels size themselves to their text
  }
  // The tab order runs through the boxes by their numbers, Edit1 to Edit43.
  for (int n = 1; n < static_cast<int>(kBoxes.size()); ++n) {
    QWidget::setTabOrder(box(kBoxes[n - 1].name), box(kBoxes[n].name));
  }
  // A ">" overlaps the box to its left by one pixel; the box is drawn over it.
  for (const auto& [n, b] : buttons_) b->lower();
}

BoxEdit* TForm1::box(std::string_view name) const {
  const auto it = boxes_.find(name);
  if (it == boxes_.end()) throw std::out_of_range("no box " + std::string(name));
  return it->second;
}

QToolButton* TForm1::button(int n) const { return buttons_.at(n); }

void TForm1::buildPortCompleter() {
  BoxEdit* port = box(kPortBox);
  portCompleter_ = new PortCompleter(new QStandardItemModel(this), this);
  portCompleter_->setCompletionMode(QCompleter::PopupCompletion);
  portCompleter_->setFilterMode(Qt::MatchContains);
  portCompleter_->setCaseSensitivity(Qt::CaseInsensitive);
  // The list is asked for afresh each time it may open (an adapter may have
  // been plugged in): before the completer looks at a typed text.
  connect(port, &QLineEdit::textEdited, this, [this] {
    if (!portCompleter_->popup()->isVisible()) fillPortList();
  });
  port->setCompleter(portCompleter_);
  portCompleter_->popup()->installEventFilter(new ClickThrough(portCompleter_));
  // The box keeps its small size; its tooltip shows the whole name.
  connect(port, &QLineEdit::textChanged, port, [port](const QString& t) { port->setToolTip(t); });
  port->setToolTip(port->text());
}

void TForm1::fillPortList() {
  auto* model = static_cast<QStandardItemModel*>(portCompleter_->model());
  model->clear();
  for (const PortInfo& p : portList()) {
    QStringList shown{QString::fromStdString(p.name)};
    if (!p.byId.empty()) shown << QString::fromStdString(p.byId);
    if (!p.description.empty()) shown << QString::fromStdString(p.description);
    auto* item = new QStandardItem(shown.join("   "));
    item->setData(QString::fromStdString(p.path), Qt::UserRole);
    model->appendRow(item);
  }
  // As wide as its entries, measured in the font the list shows them in
  // once it is polished, which the first time it opens it is not yet.
  QAbstractItemView* popup = portCompleter_->popup();
  popup->ensurePolished();
  popup->setMinimumWidth(popup->sizeHintForColumn(0) + 32);
}

void TForm1::offerPorts() {
  fillPortList();
  portCompleter_->setCompletionPrefix({});
  portCompleter_->complete();
}

QFileDialog* TForm1::dialog(FileDialog which) {
  // Made when first needed: they take longer to build than the whole window.
  QFileDialog*& d = which == FileDialog::Open ? OpenDialog1 : SaveDialog1;
  if (!d) {
    const bool open = which == FileDialog::Open;
    const FileDialogSettings& settings = fileDialogSettings(which);
    d = makeDialog(this, qText(settings.description) + " (" + qText(settings.pattern) + ")",
                   qText(settings.defaultExtension),
                   open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    d->setObjectName(open ? "OpenDialog1" : "SaveDialog1");
  }
  return d;
}

std::string TForm1::boxText(std::string_view control) const {
  return toBoxBytes(box(control)->text());
}

void TForm1::setBoxText(std::string_view control, std::string_view text) {
  box(control)->setProgramText(fromBoxBytes(text));
}

void TForm1::setStatus(std::string_view text) {
  Label1->setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

bool TForm1::confirm(std::string_view question) {
  QMessageBox box(QMessageBox::Warning, qText(kApplicationTitle),
                  QString::fromUtf8(question.data(), static_cast<qsizetype>(question.size())),
                  QMessageBox::NoButton, this);
  QPushButton* yes = box.addButton(QStringLiteral("Tak"), QMessageBox::YesRole);
  QPushButton* no = box.addButton(QStringLiteral("Nie"), QMessageBox::NoRole);
  box.setDefaultButton(no);
  box.setEscapeButton(no);
  box.exec();
  return box.clickedButton() == yes;
}

std::optional<std::string> TForm1::chooseFile(FileDialog which) {
  QFileDialog& d = *dialog(which);
  // The dialog opens on the file last confirmed in it.
  if (const std::string& last = lastFiles_.of(which); !last.empty()) {
    d.selectFile(QString::fromStdString(last));
  }
  auto* name = d.findChild<QLineEdit*>("fileNameEdit");
  const QString folder = d.directory().absolutePath();
  const QString lastName = name ? name->text() : QString();
  const bool confirmed = runDialog(d);
  // A name completion list left open would take the next click or key
  // meant for the window.
  for (QCompleter* c : d.findChildren<QCompleter*>()) c->popup()->hide();
  while (QWidget* popup = QApplication::activePopupWidget()) {
    if (!popup->close()) break;
  }
  const QStringList files = d.selectedFiles();
  if (!confirmed || files.isEmpty()) {
    // A cancel leaves the dialog as it was: the folder and name it reopens with.
    d.setDirectory(folder);
    if (name) name->setText(lastName);
    return std::nullopt;
  }
  lastFiles_.confirmed(which, files.front().toStdString());
  return lastFiles_.of(which);
}

void TForm1::click(int n) {
  runGuarded([this, n] { actions_.click(n); });
  // Why the last action failed, or what it sent otherwise than typed, and
  // its colour: a warning and a failure each look apart from a success.
  Label1->setToolTip(QString::fromStdString(actions_.reason()));
  QPalette p = palette();
  if (const auto colour = statusColour(actions_.tone())) {
    p.setColor(QPalette::WindowText, QColor(colour->red, colour->green, colour->blue));
  }
  Label1->setPalette(p);
}

void TForm1::runGuarded(const std::function<void()>& action) {
  kwv::runGuarded(action, [this](const std::string& message) {
    showException(this, QString::fromStdString(message));
  });
}

void TForm1::placeOnScreen() {
  if (const QScreen* s = screen())
    move(placeWindow(frameGeometry().size(), s->availableGeometry()));
}

}  // namespace kwv
