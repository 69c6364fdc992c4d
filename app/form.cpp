#include "form.h"

#include <QFocusEvent>
#include <QFont>
#include <QFontMetricsF>
#include <QMessageBox>
#include <QPalette>
#include <QScreen>

#include <exception>

#include "boxes.h"
#include "commands.h"
#include "configuration_file.h"
#include "controls.h"
#include "cp1250.h"

namespace kwv {
namespace {

constexpr int kClientWidth = 761;
constexpr int kClientHeight = 373;

// Fonts by pixel height at 96 dpi; metric-compatible stand-ins where the
// Windows fonts are missing.
QFont windowFont() {
  QFont f;
  f.setFamilies({"MS Sans Serif", "Liberation Sans"});
  f.setPixelSize(11);
  return f;
}

QFont courierBold(int pixelSize) {
  QFont f;
  f.setFamilies({"Courier New", "Liberation Mono"});
  f.setBold(true);
  f.setPixelSize(pixelSize);
  return f;
}

// The boxes' font: Courier New bold of 19 pixels, whose characters are 11
// pixels wide on Windows, so that a box shows exactly as many characters as
// it was sized for. A stand-in font is spaced to the same width.
QFont boxFont() {
  constexpr qreal kAdvance = 11.0;
  QFont f = courierBold(19);
  const qreal advance = QFontMetricsF(f).horizontalAdvance(QLatin1Char('M'));
  f.setLetterSpacing(QFont::AbsoluteSpacing, kAdvance - advance);
  return f;
}

QToolButton* makeButton(const ControlRow& row, QWidget* parent) {
  auto* b = new QToolButton(parent);
  b->setFocusPolicy(Qt::NoFocus);
  b->setContextMenuPolicy(Qt::NoContextMenu);
  if (row.kind == ControlKind::PictureButton) {
    b->setIcon(QIcon(QPixmap(row.picture)));
    b->setIconSize(QSize(16, 16));
    return b;
  }
  b->setAutoRaise(true);  // flat: a frame only under the mouse pointer
  b->setText(row.caption);
  b->setFont(courierBold(row.kind == ControlKind::ArrowButton ? 15 : 19));
  QPalette p = b->palette();
  const QColor colour =
      row.kind == ControlKind::EepromButton ? QColor(255, 0, 0) : QColor(0, 128, 0);
  p.setColor(QPalette::ButtonText, colour);
  b->setPalette(p);
  return b;
}

QFileDialog* makeDialog(QWidget* parent, const QString& filter, QFileDialog::AcceptMode mode) {
  auto* d = new QFileDialog(parent);
  d->setOption(QFileDialog::DontUseNativeDialog);
  d->setOption(QFileDialog::DontConfirmOverwrite);
  d->setFileMode(QFileDialog::AnyFile);
  d->setAcceptMode(mode);
  d->setNameFilter(filter);
  d->setDefaultSuffix("kwv");
  return d;
}

}  // namespace

BoxEdit::BoxEdit(int limit, QWidget* parent) : QLineEdit(parent), limit_(limit) {
  setMaxLength(limit);
  connect(this, &QLineEdit::textEdited, this, [this] { followText(); });
}

void BoxEdit::setProgramText(const QString& text) {
  // QLineEdit cuts a text at its maximum length, so the limit is raised to
  // the text first.
  setMaxLength(std::max(limit_, static_cast<int>(text.size())));
  setText(text);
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
  std::string bytes;
  for (const char32_t ch : text.toUcs4()) {
    bytes += static_cast<char>(cp1250::fromUnicode(ch).value_or('?'));
  }
  return bytes;
}

QString fromBoxBytes(std::string_view bytes) {
  QString text;
  for (const char c : bytes) {
    text += QChar(static_cast<char16_t>(cp1250::toUnicode(static_cast<unsigned char>(c))));
  }
  return text;
}

void showException(QWidget* parent, const QString& message) {
  QMessageBox box(QMessageBox::Critical, kApplicationTitle, message, QMessageBox::Ok, parent);
  box.exec();
}

TForm1::TForm1() {
  setObjectName("Form1");
  setWindowTitle(kWindowTitle);
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  setFixedSize(kClientWidth, kClientHeight);
  setFont(windowFont());
  buildControls();
  OpenDialog1 = makeDialog(this, "Pliki konfiguracji KWV (*.kwv)", QFileDialog::AcceptOpen);
  OpenDialog1->setObjectName("OpenDialog1");
  SaveDialog1 = makeDialog(this, "Plik konfiguracji KWV (*.kwv)", QFileDialog::AcceptSave);
  SaveDialog1->setObjectName("SaveDialog1");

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
        const BoxInfo& info = *findBox(row.name.toStdString());
        auto* e = new BoxEdit(info.maxLength, this);
        e->setFont(font);
        e->setStyleSheet("QLineEdit { border: 1px solid black; padding: 0px; }");
        e->setTextMargins(-1, 0, -1, 0);  // Qt's inner margin is wider than Windows'
        e->setProgramText(fromBoxBytes(info.startText));
        e->setCursorPosition(0);
        boxes_.emplace(row.name.toStdString(), e);
        w = e;
        break;
      }
      case ControlKind::Label:
      case ControlKind::StatusLine: {
        auto* l = new QLabel(row.caption, this);
        l->setTextFormat(Qt::PlainText);
        l->setWordWrap(false);
        if (row.kind == ControlKind::StatusLine) Label1 = l;
        w = l;
        break;
      }
      default: {
        auto* b = makeButton(row, this);
        const int n = row.name.mid(QStringLiteral("SpeedButton").size()).toInt();
        connect(b, &QToolButton::clicked, this, [this, n] { click(n); });
        buttons_.emplace(n, b);
        w = b;
        break;
      }
    }
    w->setObjectName(row.name);
    w->setGeometry(row.geometry);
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

QFileDialog* TForm1::dialog(FileDialog which) const {
  return which == FileDialog::Open ? OpenDialog1 : SaveDialog1;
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

std::optional<std::string> TForm1::chooseFile(FileDialog which) {
  QFileDialog& d = *dialog(which);
  if (!runDialog(d)) return std::nullopt;
  const QStringList files = d.selectedFiles();
  if (files.isEmpty()) return std::nullopt;
  // The dialog opens on this file next time.
  d.selectFile(files.front());
  return files.front().toStdString();
}

void TForm1::click(int n) {
  runGuarded([this, n] { runAction(n); });
}

void TForm1::runGuarded(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& e) {
    showException(this, QString::fromUtf8(e.what()));
  }
}

void TForm1::runAction(int n) {
  if (isSendButton(n)) {
    link_.press(n);
  } else if (n == kSaveButton) {
    SaveConfiguration(*this);
  } else if (n == kLoadButton) {
    LoadConfiguration(*this);
  }
}

void TForm1::centreOnScreen() {
  if (const QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());
}

}  // namespace kwv
