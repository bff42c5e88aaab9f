// The installer's windows (see setup_pages.h).
#include "setup/pages/setup_pages.h"

#include <QApplication>
#include <QFile>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace setup {

namespace {

// Shows the installer's dialogs and paints its script-driven pages, while the install logic stays
// in CSetup. The main dialog copies visibility, texts and enabled states from CSetup's dialog
// model into its widgets, and Collect takes ticks and the typed destination back just before Ok
// runs. During that run CSetup can call back through CQtUi, which asks questions, shows progress
// and refreshes the same dialog, so event processing can re-enter the code and m_running guards
// against it. Painted pages go through CQtCanvas into an image first, and paintEvent merely copies
// that image. CSetup::OpenMainDialog has to come before CMainDialog is built.
QString Q(const std::string& s) { return QString::fromStdString(s); }

// The lowest byte is red, then green, then blue: 0xFF8000 gives red 0, green 128, blue 255.
// ButtonFace packs in the same order, so its result can be passed back in as a colour.
QColor ColorOf(uint32_t c) { return QColor(c & 255, (c >> 8) & 255, (c >> 16) & 255); }


// DrawRect's right and bottom lie just outside the area, while a QRect built from two points
// includes both corners, hence the -1. {0, 0, 100, 50} becomes corners (0,0) and (99,49), which is
// 100 by 50 pixels.
QRect RectOf(const DrawRect& r) { return QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1)); }

// Keeps a dialog inside the screen it is shown on.
void KeepInsideDesktop(QWidget* w)
{
    const QScreen* screen = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return;
    const QRect avail = screen->availableGeometry();
    // The frame's rectangle is used because move() also places a window by its frame, not by its
    // client area.
    QRect g = w->frameGeometry();
    if (g.right() > avail.right())
        g.moveRight(avail.right());
    if (g.bottom() > avail.bottom())
        g.moveBottom(avail.bottom());
    // Left and top are corrected after right and bottom, so a window larger than the screen ends
    // with its title and upper left corner visible and overflows to the right and below.
    if (g.left() < avail.left())
        g.moveLeft(avail.left());
    if (g.top() < avail.top())
        g.moveTop(avail.top());
    w->move(g.topLeft());
}

} // namespace

// Canvas.

CQtCanvas::CQtCanvas(QImage& image) : m_image(image) {}
CQtCanvas::~CQtCanvas() = default;

void CQtCanvas::Fill(const DrawRect& r, uint32_t color)
{
    // Empty or inverted rectangles are dropped before a painter is opened on the image.
    if (r.right <= r.left || r.bottom <= r.top)
        return;
    // Each drawing call opens its own painter and closes it on return, as an image can have one
    // active painter at a time.
    QPainter p(&m_image);
    p.fillRect(RectOf(r), ColorOf(color));
}

void CQtCanvas::SetFont(const DrawFont& f)
{
    // Starting from the application font means that an empty face, a zero height or a zero weight
    // keeps the application's own value. Nothing is carried over from the previous SetFont.
    QFont font = QApplication::font();
    if (!f.face.empty())
        font.setFamily(Q(f.face));
    // The sign of the height is ignored, so -16 and 16 both give 16 pixels. The clamp keeps the
    // size within what setPixelSize accepts, which must be above zero.
    if (f.height != 0)
        font.setPixelSize(std::clamp(std::abs(f.height), 1, 2000));
    // Weights fall into three steps: 700 and up is bold, 500 to 699 medium, 1 to 499 normal. A
    // weight of 600 therefore gives medium.
    if (f.weight > 0)
        font.setWeight(f.weight >= 700 ? QFont::Bold : f.weight >= 500 ? QFont::Medium : QFont::Normal);
    font.setItalic(f.italic != 0);
    font.setUnderline(f.underline != 0);
    font.setStrikeOut(f.strikeOut != 0);
    m_font = font;
}

// Measures with the font of the last SetFont, which DrawText uses too, so the size fits what is
// drawn later. For a single line the width argument is ignored.
void CQtCanvas::TextSize(const std::string& text, bool singleLine, int width, int& w, int& h)
{
    const QFontMetrics fm(m_font);
    if (singleLine) {
        w = fm.horizontalAdvance(Q(text));
        h = fm.height();
        return;
    }
    // The height of 100000 is just ample room for the text to grow downwards; the width does the
    // wrapping and is kept at 1 or more. The wrap and tab flags have to match those in DrawText,
    // or the measured height would differ from the drawn one.
    const QRect r = fm.boundingRect(QRect(0, 0, std::max(width, 1), 100000), Qt::TextWordWrap | Qt::TextExpandTabs, Q(text));
    w = r.width();
    h = r.height();
}

void CQtCanvas::DrawText(const DrawRect& r, const std::string& text, uint32_t color, bool singleLine)
{
    QPainter p(&m_image);
    p.setFont(m_font);
    p.setPen(ColorOf(color));
    const int flags = singleLine ? (Qt::TextSingleLine | Qt::AlignLeft | Qt::AlignTop)
                                 : (Qt::TextWordWrap | Qt::TextExpandTabs | Qt::AlignLeft | Qt::AlignTop);
    p.drawText(RectOf(r), flags, Q(text));
}

bool CQtCanvas::ImageSize(const std::string& file, int& w, int& h)
{
    // Failed loads are cached as well: a null image stays in the map, so a missing file is tried
    // once per canvas. On false, w and h are left as they were.
    auto it = m_images.find(file);
    if (it == m_images.end())
        it = m_images.emplace(file, QImage(Q(file))).first;
    if (it->second.isNull())
        return false;
    w = it->second.width();
    h = it->second.height();
    return true;
}

void CQtCanvas::DrawImage(const std::string& file, const DrawRect& dest)
{
    int w = 0, h = 0;
    // This call also loads the image into the cache, so the lookup below finds an entry and does
    // not insert an empty one. The picture is stretched to fill dest.
    if (!ImageSize(file, w, h))
        return;
    QPainter p(&m_image);
    p.drawImage(RectOf(dest), m_images[file]);
}

uint32_t CQtCanvas::ButtonFace()
{
    // Packs red into the lowest byte, the reverse of ColorOf: red 1, green 2, blue 3 gives
    // 0x030201.
    const QColor c = QApplication::palette().color(QPalette::Button);
    return static_cast<uint32_t>(c.red()) | (static_cast<uint32_t>(c.green()) << 8) | (static_cast<uint32_t>(c.blue()) << 16);
}

// Questions.

namespace {

// A line longer than this is wrapped (anywhere, as a long path has no spaces) in a box that
// scrolls, so that a message never grows past the screen.
constexpr int kLongLine = 120;

// Counts UTF-16 units, not pixels or bytes. "ab\nabcd" gives 4 and an empty text gives 0.
int LongestLine(const QString& t)
{
    int longest = 0;
    for (const QStringView line : QStringView(t).split(QLatin1Char('\n')))
        longest = std::max(longest, static_cast<int>(line.size()));
    return longest;
}

// A question whose text is a long list (the files of a version-up, say) or a very long line (a
// folder of thousands of characters): the text scrolls in a box that fits the screen, with the
// buttons below it.
int LongMessageBox(QWidget* owner, const std::string& text, const std::string& title, Buttons buttons, Icon icon,
                   bool defaultNo)
{
    QDialog dlg(owner);
    dlg.setWindowTitle(Q(title));
    auto* layout = new QVBoxLayout(&dlg);
    auto* row = new QHBoxLayout;
    const bool hasIcon = icon == Icon::Stop || icon == Icon::Exclamation || icon == Icon::Question;
    if (hasIcon) {
        const QStyle::StandardPixmap sp = icon == Icon::Stop ? QStyle::SP_MessageBoxCritical
                                          : icon == Icon::Exclamation ? QStyle::SP_MessageBoxWarning
                                                                      : QStyle::SP_MessageBoxQuestion;
        const int side = dlg.style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, &dlg);
        auto* pic = new QLabel(&dlg);
        pic->setPixmap(dlg.style()->standardIcon(sp, nullptr, &dlg).pixmap(side, side));
        pic->setAlignment(Qt::AlignTop);
        row->addWidget(pic);
    }
    auto* edit = new QPlainTextEdit(&dlg);
    edit->setReadOnly(true);
    QString t = Q(text);
    // Line ends are reduced to a bare newline first, so that the length test and the line count
    // below see the same text as the edit box.
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // Short lines stay unwrapped, which keeps lists one entry to a row; a single line over the
    // limit switches the whole text to wrapping.
    const bool wrap = LongestLine(t) > kLongLine;
    if (wrap) {
        edit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        edit->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    } else {
        edit->setLineWrapMode(QPlainTextEdit::NoWrap);
    }
    edit->setPlainText(t);
    edit->moveCursor(QTextCursor::Start);
    row->addWidget(edit, 1);
    layout->addLayout(row, 1);
    auto* box = new QDialogButtonBox(&dlg);
    QPushButton* def = nullptr;
    std::vector<std::pair<QPushButton*, int>> answers;
    // Adds a button and records the ID it stands for; the click handlers are connected further
    // down from this list.
    auto add = [&](QDialogButtonBox::StandardButton b, int answer) {
        QPushButton* pb = box->addButton(b);
        answers.emplace_back(pb, answer);
        return pb;
    };
    if (buttons == Buttons::YesNo) {
        QPushButton* yes = add(QDialogButtonBox::Yes, IDYES);
        QPushButton* no = add(QDialogButtonBox::No, IDNO);
        def = defaultNo ? no : yes;
    } else if (buttons == Buttons::AbortRetryIgnore) {
        def = add(QDialogButtonBox::Abort, IDABORT);
        add(QDialogButtonBox::Retry, IDRETRY);
        add(QDialogButtonBox::Ignore, IDIGNORE);
    } else {
        def = add(QDialogButtonBox::Ok, IDOK);
    }
    def->setDefault(true);
    def->setFocus();
    // The answer when the box is closed without a button, by Escape for instance: No, Abort or OK.
    // It does not depend on defaultNo.
    int result = buttons == Buttons::YesNo ? IDNO : buttons == Buttons::AbortRetryIgnore ? IDABORT : IDOK;
    for (const auto& [pb, answer] : answers) {
        // Copied into a plain variable because a structured binding cannot be captured by a lambda
        // in C++17.
        const int a = answer;
        // Capturing result by reference is sound because exec() below returns before the variable
        // goes out of scope. accept() merely ends the loop; the answer travels in result, not in
        // the dialog's own result code.
        QObject::connect(pb, &QPushButton::clicked, &dlg, [&dlg, &result, a] {
            result = a;
            dlg.accept();
        });
    }
    layout->addWidget(box);
    const QScreen* screen = owner && owner->screen() ? owner->screen() : QGuiApplication::primaryScreen();
    const QRect avail = screen ? screen->availableGeometry() : QRect(0, 0, 800, 600);
    const QFontMetrics fm(edit->font());
    // Nine tenths of the screen, at most 640 pixels: a screen 1920 wide gives 640, one 600 wide
    // gives 540.
    const int width = std::min(avail.width() * 9 / 10, 640);
    // Estimates the text height before the dialog is laid out. Wrapped text is measured at the
    // dialog width less 120 pixels, so 520 for a width of 640; unwrapped text counts its newlines
    // plus one.
    const int textHeight = wrap ? fm.boundingRect(QRect(0, 0, std::max(width - 120, 100), 1000000),
                                                  Qt::TextWordWrap | Qt::TextWrapAnywhere, t).height()
                                : fm.lineSpacing() * (static_cast<int>(t.count(QLatin1Char('\n'))) + 1);
    // Leaves 120 pixels for what surrounds the text. With 21 lines of 15 pixels that makes 315 +
    // 120 = 435, which is used unless three quarters of the screen height is less; beyond that the
    // text scrolls.
    const int wanted = textHeight + 120;
    dlg.resize(width, std::min(avail.height() * 3 / 4, wanted));
    const QRect over = owner ? owner->frameGeometry() : avail;
    // Centred over the owner, or over the screen without one; an owner near an edge could push the
    // box outside, so it is pulled back next.
    dlg.move(over.center() - QPoint(dlg.width() / 2, dlg.height() / 2));
    KeepInsideDesktop(&dlg);
    dlg.exec();
    return result;
}

} // namespace

int CQtUi::MessageBox(const std::string& text, const std::string& title, Buttons buttons, Icon icon, bool defaultNo)
{
    // Without a person the text goes to standard error and the answer is the default: Yes or No
    // according to defaultNo, Abort for a three-way question, otherwise OK.
    if (autoAnswer) {
        std::fprintf(stderr, "setup: [%s] %s\n", title.c_str(), text.c_str());
        return buttons == Buttons::YesNo ? (defaultNo ? IDNO : IDYES) : buttons == Buttons::AbortRetryIgnore ? IDABORT : IDOK;
    }
    // The main dialog owns the question while it is open; before and after that the background
    // window does, and before that exists the owner is null.
    QWidget* owner = m_main ? static_cast<QWidget*>(m_main) : m_background;
    // More than 16 newlines, or one line of more than 120 characters, goes to the scrolling box. A
    // text of 17 lines without a final newline has 16 and still uses the plain box.
    if (std::count(text.begin(), text.end(), '\n') > 16 || LongestLine(Q(text)) > kLongLine)
        return LongMessageBox(owner, text, title, buttons, icon, defaultNo);
    QMessageBox box(owner);
    box.setWindowTitle(Q(title));
    box.setText(Q(text));
    box.setIcon(icon == Icon::Stop ? QMessageBox::Critical : icon == Icon::Exclamation ? QMessageBox::Warning
                : icon == Icon::Question ? QMessageBox::Question : QMessageBox::NoIcon);
    if (buttons == Buttons::YesNo) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(defaultNo ? QMessageBox::No : QMessageBox::Yes);
    } else if (buttons == Buttons::AbortRetryIgnore) {
        box.setStandardButtons(QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore);
    } else {
        box.setStandardButtons(QMessageBox::Ok);
    }
    switch (box.exec()) {
    case QMessageBox::Yes: return IDYES;
    case QMessageBox::No: return IDNO;
    case QMessageBox::Abort: return IDABORT;
    case QMessageBox::Retry: return IDRETRY;
    case QMessageBox::Ignore: return IDIGNORE;
    // OK lands here, as does any result without a case above; the fallbacks are the same as in
    // LongMessageBox.
    default: return buttons == Buttons::YesNo ? IDNO : buttons == Buttons::AbortRetryIgnore ? IDABORT : IDOK;
    }
}

// Returns what to do about the file: 0 retries, 1 copies this one at reboot, 2 does so for all
// from now on, 3 gives this one up, 4 stops the installation.
int CQtUi::AskRetry(const std::string& target, const std::string& errorText)
{
    if (autoAnswer) {
        std::fprintf(stderr, "setup: could not copy %s: %s\n", target.c_str(), errorText.c_str());
        // Giving up the one file lets an unattended run go on, where a retry could repeat without
        // end.
        return 3;
    }
    CRetryDialog dlg(target, errorText, m_main);
    const int r = dlg.exec();
    return r >= 0 && r <= 4 ? r : 3;
}

void CQtUi::ShowErrorList(const std::string& text)
{
    if (autoAnswer) {
        std::fprintf(stderr, "setup: could not copy:\n%s", text.c_str());
        return;
    }
    CReadmeDialog::ShowErrorList(text, m_main);
}

// Called by the flow after it has changed the dialog model. Events are processed at once so that
// the change becomes visible while the flow still holds the thread; this also lets clicks in,
// which OnOk and reject ignore during a run.
void CQtUi::DialogChanged()
{
    if (m_main)
        m_main->Refresh();
    QApplication::processEvents();
}

// Constructor and destructor are defined here because the header merely forward-declares
// QProgressDialog, and the unique_ptr needs the full type to delete it.
CQtUi::CQtUi() = default;
CQtUi::~CQtUi() = default;

void CQtUi::CopyProgress(const std::string& name, uint64_t done, uint64_t total)
{
    // Reaching the total closes the progress window, and so does a total of 0. The next unfinished
    // copy creates a new one.
    if (done >= total) {
        m_progress.reset();
        QApplication::processEvents();
        return;
    }
    if (!m_progress) {
        m_progress = std::make_unique<QProgressDialog>(m_main ? static_cast<QWidget*>(m_main) : m_background);
        m_progress->setWindowTitle(Q(Tx("Copy files", "ファイルコピー")));
        m_progress->setCancelButton(nullptr);
        // Zero makes the window appear at once instead of after Qt's usual waiting time.
        m_progress->setMinimumDuration(0);
        m_progress->setRange(0, 1000);
        m_progress->setWindowModality(Qt::WindowModal);
    }
    m_progress->setLabelText(Q(UseJapanese() ? "\"" + name + "\"をコピーしています" : "Copying \"" + name + "\""));
    // Scaled to thousandths so that 64-bit sizes fit the bar's int range: 512 of 2048 bytes gives
    // 250.
    m_progress->setValue(static_cast<int>(total > 0 ? done * 1000 / total : 0));
    // Repaints during the copy but holds back clicks and keys, so that they cannot start anything
    // in the middle of it.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void CQtUi::Pause(int ms)
{
    if (noPause || ms <= 0) {
        QApplication::processEvents();
        return;
    }
    // A local event loop keeps the windows painting during the wait, where a plain sleep would
    // freeze them. User input is held back until the pause is over.
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

// Background.

CBackgroundWindow::CBackgroundWindow(CSetup& setup, QImage image) : m_image(std::move(image))
{
    setWindowTitle(Q(setup.Read("Setup", "Name", "Install")));
    // paintEvent covers the window itself, so Qt need not clear it first, which avoids flicker.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CBackgroundWindow::paintEvent(QPaintEvent* e)
{
    QPainter p(this);
    if (m_image.isNull())
        p.fillRect(rect(), Qt::black);
    else
        p.drawImage(QPoint(0, 0), m_image);
    (void)e;
}

// Readme and error list.

CReadmeDialog::CReadmeDialog(CSetup& setup, QWidget* owner) : QDialog(owner), m_setup(&setup)
{
    // Builds one of two forms: painted pages if the script names "ReadMe.Special", in any letter
    // case, otherwise a text. A text in agreement mode swaps the End button for Agree and Cancel.
    const bool agree = setup.AgreementMode();
    setWindowTitle(Q(setup.Title()));
    auto* layout = new QVBoxLayout(this);
    m_edit = new QPlainTextEdit(this);
    m_edit->setReadOnly(true);
    m_edit->setTabStopDistance(QFontMetrics(m_edit->font()).averageCharWidth() * 4);
    layout->addWidget(m_edit, 1);
    auto* row = new QHBoxLayout;
    // The three buttons start hidden and serve both forms: as links between painted pages, or the
    // first two as Agree and Cancel.
    for (int i = 0; i < 3; ++i) {
        m_pageButtons[i] = new QPushButton(this);
        m_pageButtons[i]->hide();
        row->addWidget(m_pageButtons[i]);
    }
    row->addStretch(1);
    m_end = new QPushButton(Q(Tx("&End readme", "説明終了(&E)")), this);
    row->addWidget(m_end);
    layout->addLayout(row);
    connect(m_end, &QPushButton::clicked, this, [this] { done(1); });

    const std::string file = setup.Read("Readme", "File");
    if (EqualNoCase(file, "ReadMe.Special")) {
        m_painted = true;
        // The whole script is kept, since each page turn searches it again for the target page.
        m_lines = setup.ReadMePageLines();
        m_edit->hide();
        layout->insertStretch(0, 1); // the page fills the space above the buttons
        // Must come before PaintPage, which takes the size of the page image from the dialog.
        resize(600, 440);
        // The handlers read m_targets at the moment of the click, so connecting once is enough
        // although PaintPage changes the targets with each page.
        for (int i = 0; i < 3; ++i)
            connect(m_pageButtons[i], &QPushButton::clicked, this, [this, i] { PaintPage(m_targets[i]); });
        PaintPage(setup.ReadmeSelector());
        return;
    }
    m_edit->setPlainText(Q(setup.ReadMeText()));
    m_edit->moveCursor(QTextCursor::Start);
    resize(600, 440);
    if (agree) {
        m_pageButtons[0]->setText(Q(Tx("I &agree.", "(&A) 同意します")));
        m_pageButtons[1]->setText(Q(Tx("&Cancel", "(&C) 中止")));
        m_pageButtons[0]->show();
        m_pageButtons[1]->show();
        m_end->hide();
        connect(m_pageButtons[0], &QPushButton::clicked, this, [this] { done(1); });
        // 0 is also what Escape or closing the window yields, so leaving an agreement in those
        // ways counts as refusing it; see OnReadme.
        connect(m_pageButtons[1], &QPushButton::clicked, this, [this] { done(0); });
    }
}

void CReadmeDialog::PaintPage(int selector)
{
    const auto page = FindPage(m_lines, selector);
    // A selector without a page closes a dialog that is already showing: hiding it ends its exec()
    // loop.
    if (!page) {
        hide();
        return;
    }
    for (int i = 0; i < 3; ++i) {
        m_targets[i] = page->buttons[i].target;
        m_pageButtons[i]->setText(Q(page->buttons[i].label));
        m_pageButtons[i]->setVisible(page->buttons[i].shown);
    }
    m_end->show();
    const QSize size = this->size().isEmpty() ? QSize(600, 440) : this->size();
    // 56 pixels at the bottom are left to the buttons, so a height of 440 gives a page of 384. At
    // least one row remains, as an image of height 0 would be null.
    const int area = std::max(1, size.height() - 56);
    m_page = QImage(size.width(), area, QImage::Format_RGB32);
    m_page.fill(Qt::black);
    CQtCanvas canvas(m_page);
    const std::string named = m_setup->Read("Root", "Named");
    CSetup* s = m_setup;
    // A file name in the script is expanded against the "Named" folder, or the source folder if
    // that is empty. If nothing exists at the result, the name is used as written.
    PaintCommands(canvas, {0, 0, m_page.width(), m_page.height()}, page->lines, [s, named](const std::string& f) {
        const std::string dest = named.empty() ? s->SourceFolder() : named;
        const std::string p = s->ExpandPathMacros(f, dest, false).value_or(f);
        return QFile::exists(Q(p)) ? p : f;
    });
    update();
}

void CReadmeDialog::paintEvent(QPaintEvent* e)
{
    QDialog::paintEvent(e);
    // The page is painted on the dialog itself, and the buttons, being child widgets, appear on
    // top of it. In the text form m_painted is false and nothing is added.
    if (m_painted && !m_page.isNull()) {
        QPainter p(this);
        p.drawImage(QPoint(0, 0), m_page);
    }
}

void CReadmeDialog::ShowErrorList(const std::string& text, QWidget* owner)
{
    QDialog dlg(owner);
    dlg.setWindowTitle(Q(Tx("Could not copy these...", "以下のファイルはコピーできませんでした")));
    auto* layout = new QVBoxLayout(&dlg);
    auto* edit = new QPlainTextEdit(&dlg);
    edit->setReadOnly(true);
    edit->setTabStopDistance(QFontMetrics(edit->font()).averageCharWidth() * 4);
    edit->setPlainText(Q(text));
    edit->moveCursor(QTextCursor::Start);
    layout->addWidget(edit, 1);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    auto* cont = new QPushButton(Q(Tx("&Continue", "継続(&C)")), &dlg);
    row->addWidget(cont);
    layout->addLayout(row);
    // Continue and closing the window have the same effect, as the result of exec() is not looked
    // at.
    QObject::connect(cont, &QPushButton::clicked, &dlg, &QDialog::accept);
    dlg.resize(560, 360);
    KeepInsideDesktop(&dlg);
    dlg.exec();
}

// Retry.

CRetryDialog::CRetryDialog(const std::string& target, const std::string& errorText, QWidget* owner) : QDialog(owner)
{
    setWindowTitle(Q(target));
    auto* layout = new QVBoxLayout(this);
    auto* edit = new QPlainTextEdit(Q(errorText), this);
    edit->setReadOnly(true);
    edit->setMaximumHeight(80);
    layout->addWidget(edit);
    auto* retry = new QPushButton(Q(Tx("Retry", "再試行")), this);
    layout->addWidget(retry);
    auto* groups = new QHBoxLayout;
    auto* reboot = new QGroupBox(Q(Tx("Reboot copy", "再起動でコピー")), this);
    auto* rl = new QVBoxLayout(reboot);
    auto* thisReboot = new QPushButton(Q(Tx("this", "このファイル")), reboot);
    auto* afterAll = new QPushButton(Q(Tx("after all", "今後全て")), reboot);
    rl->addWidget(thisReboot);
    rl->addWidget(afterAll);
    auto* giveUp = new QGroupBox(Q(Tx("Give up", "あきらめる")), this);
    auto* gl = new QVBoxLayout(giveUp);
    auto* thisGiveUp = new QPushButton(Q(Tx("this", "このファイル")), giveUp);
    auto* stop = new QPushButton(Q(Tx("Stop install", "インストール中止")), giveUp);
    gl->addWidget(thisGiveUp);
    gl->addWidget(stop);
    groups->addWidget(reboot);
    groups->addWidget(giveUp);
    layout->addLayout(groups);
    // These numbers are what AskRetry returns. Closing the dialog or pressing Escape gives
    // QDialog::Rejected, which is 0 as well and thus acts as Retry.
    connect(retry, &QPushButton::clicked, this, [this] { done(0); });
    connect(thisReboot, &QPushButton::clicked, this, [this] { done(1); });
    connect(afterAll, &QPushButton::clicked, this, [this] { done(2); });
    connect(thisGiveUp, &QPushButton::clicked, this, [this] { done(3); });
    connect(stop, &QPushButton::clicked, this, [this] { done(4); });
}

// Main dialog.

CMainDialog::CMainDialog(CSetup& setup, CQtUi& ui, QWidget* owner) : QDialog(owner), m_setup(setup), m_ui(ui)
{
    // The model supplies the first texts, ticks and flags. Each widget is entered in m_controls
    // under its model ID, which is how Refresh and Collect find it.
    MainDialog& d = setup.Dialog();
    setWindowTitle(Q(d.title));
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    auto* icon = new QLabel(this);
    const std::string iconFile = setup.Read("Desktop", "Icon");
    if (!iconFile.empty()) {
        const std::string named = setup.Read("Root", "Named");
        const std::string p = setup.ExpandPathMacros(iconFile, named.empty() ? setup.SourceFolder() : named, false).value_or("");
        QPixmap pm(Q(p));
        // The expanded path is tried first, then the mapped name below the source folder. If
        // neither loads, the label stays empty and the window icon is left alone.
        if (pm.isNull())
            pm = QPixmap(Q(AppendPath(setup.SourceFolder(), MapScriptPath(iconFile, setup.Folders()).value_or(""))));
        if (!pm.isNull()) {
            icon->setPixmap(pm.scaled(32, 32, Qt::KeepAspectRatio, Qt::SmoothTransformation));
            setWindowIcon(QIcon(pm));
        }
    }
    m_controls[kIconPlace] = icon;
    top->addWidget(icon);
    auto* destColumn = new QVBoxLayout;
    m_label = new QLabel(this);
    m_controls[kLabel] = m_label;
    destColumn->addWidget(m_label);
    auto* destRow = new QHBoxLayout;
    m_dest = new QLineEdit(Q(d[kDestination].text), this);
    m_dest->setReadOnly(d.destinationReadOnly);
    m_dest->setMinimumWidth(360);
    m_controls[kDestination] = m_dest;
    destRow->addWidget(m_dest, 1);
    auto* browse = new QPushButton(Q(d[kBrowse].text), this);
    browse->setFixedWidth(32);
    m_controls[kBrowse] = browse;
    destRow->addWidget(browse);
    destColumn->addLayout(destRow);
    top->addLayout(destColumn, 1);
    layout->addLayout(top);
    // Ties the label to the edit field, so that a shortcut letter in the label's text moves the
    // focus there.
    m_label->setBuddy(m_dest);

    // Creates a box with its tick from the model. The menu box also brings its browse button,
    // placed on the same row, so kMenuBrowse exists only after addBox(kBoxMenu).
    auto addBox = [&](int id) {
        auto* box = new QCheckBox(Q(d[id].text), this);
        box->setChecked(d[id].checked);
        m_controls[id] = box;
        if (id == kBoxMenu) {
            auto* row = new QHBoxLayout;
            row->addWidget(box);
            auto* menuBrowse = new QPushButton(Q(d[kMenuBrowse].text), this);
            menuBrowse->setFixedWidth(32);
            m_controls[kMenuBrowse] = menuBrowse;
            row->addWidget(menuBrowse);
            row->addStretch(1);
            layout->addLayout(row);
        } else {
            layout->addWidget(box);
        }
        return box;
    };
    // In run state 1 the copy box comes first, as ticking it there disables the others; in other
    // states it follows them.
    const bool installed = setup.RunState() == 1;
    if (installed)
        addBox(kBoxCopy);
    for (int id : {kBoxMenu, kBoxShortcut, kBoxStartup, kBoxQuickLaunch, kBoxExt, kBoxSendTo})
        addBox(id);
    if (!installed)
        addBox(kBoxCopy);
    addBox(kBoxDelete);
    auto* installer = new QLabel(Q(d[kInstallerName].text), this);
    m_controls[kInstallerName] = installer;
    layout->addWidget(installer);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    for (int id : {kOk, kCancel, kReadme}) {
        auto* b = new QPushButton(Q(d[id].text), this);
        m_controls[id] = b;
        buttons->addWidget(b);
        // Enter runs the installation wherever the focus is; only a click or Escape cancels.
        b->setAutoDefault(false);
        b->setDefault(id == kOk);
    }
    // Buttons in a dialog are auto-default unless told otherwise, and a focused browse button
    // would then take Enter away from OK.
    browse->setAutoDefault(false);
    layout->addLayout(buttons);

    connect(static_cast<QPushButton*>(m_controls[kOk]), &QPushButton::clicked, this, [this] { OnOk(); });
    connect(static_cast<QPushButton*>(m_controls[kCancel]), &QPushButton::clicked, this, [this] { reject(); });
    connect(static_cast<QPushButton*>(m_controls[kReadme]), &QPushButton::clicked, this, [this] { OnReadme(); });
    connect(browse, &QPushButton::clicked, this, [this] {
        const QString dir = QFileDialog::getExistingDirectory(this, Q(Tx("Install to...", "ｲﾝｽﾄｰﾙ先の指定")), m_dest->text());
        // An empty result means that the folder dialog was cancelled, and the destination stays.
        // Otherwise the field shows what CSetup holds after the choice, not the picked path
        // itself.
        if (!dir.isEmpty()) {
            m_setup.ChooseDestination(dir.toStdString());
            m_dest->setText(Q(m_setup.Destination()));
        }
    });
    static_cast<QPushButton*>(m_controls[kMenuBrowse])->setAutoDefault(false);
    connect(static_cast<QPushButton*>(m_controls[kMenuBrowse]), &QPushButton::clicked, this, [this] {
        const std::string name = m_setup.Read("Menu", "Name");
        const std::string title = UseJapanese() ? "ﾒﾆｭｰ\"" + name + "\"の作成位置" : "Where \"" + name + "\" is ?";
        const std::string pre = m_setup.MenuBrowseStart();
        const QString dir = QFileDialog::getExistingDirectory(this, Q(title), Q(pre));
        if (!dir.isEmpty())
            m_setup.ChooseMenuFolder(dir.toStdString());
    });
    // Connected after the tick was set from the model, so building the dialog does not trigger it.
    // The browse button shows only while the box is ticked and the script names a menu.
    connect(static_cast<QCheckBox*>(m_controls[kBoxMenu]), &QCheckBox::toggled, this, [this](bool on) {
        m_setup.Dialog()[kMenuBrowse].shown = on && !m_setup.Read("Menu", "Name").empty();
        Refresh();
    });
    // In run state 1 a ticked copy box greys out the other options and the menu browse button, and
    // unticking it enables them again. The delete box is not affected.
    connect(static_cast<QCheckBox*>(m_controls[kBoxCopy]), &QCheckBox::toggled, this, [this](bool on) {
        if (m_setup.RunState() != 1)
            return;
        for (int id : {kBoxMenu, kBoxShortcut, kBoxStartup, kBoxQuickLaunch, kBoxExt, kBoxSendTo, kMenuBrowse})
            m_setup.Dialog()[id].enabled = !on;
        Refresh();
    });
    Refresh();
    m_controls[kOk]->setFocus();
    adjustSize();
    // A zero timer delays the action until exec() runs its event loop; called from here, done()
    // would come before there was a loop to end. If both flags are set, only OK is run.
    if (d.postOk)
        QTimer::singleShot(0, this, [this] { OnOk(); });
    else if (d.openReadme)
        QTimer::singleShot(0, this, [this] { OnReadme(); });
}

// Copies from model to widgets: visibility, enabled state, label and destination. Ticks are not
// written, so a changed d[id].checked does not reach its box this way.
void CMainDialog::Refresh()
{
    MainDialog& d = m_setup.Dialog();
    for (auto& [id, w] : m_controls) {
        const ControlState& c = d[id];
        w->setVisible(c.shown);
        w->setEnabled(c.enabled);
    }
    m_label->setText(Q(d[kLabel].text));
    m_dest->setText(Q(d[kDestination].text));
}

void CMainDialog::Collect()
{
    MainDialog& d = m_setup.Dialog();
    // The cast yields null for an ID without a check box, and the model then keeps its value.
    for (int id : {kBoxMenu, kBoxShortcut, kBoxStartup, kBoxQuickLaunch, kBoxExt, kBoxSendTo, kBoxCopy, kBoxDelete})
        if (auto* box = dynamic_cast<QCheckBox*>(m_controls[id]))
            d[id].checked = box->isChecked();
    // A read-only destination stays as the model has it; a typed one loses surrounding blanks.
    if (!d.destinationReadOnly)
        d[kDestination].text = m_dest->text().trimmed().toStdString();
}

void CMainDialog::OnOk()
{
    // Ok() can process events through CQtUi, so a second click or Enter may arrive while the first
    // run is still going; it is ignored.
    if (m_running)
        return;
    m_running = true;
    // Has to come before Ok(): a Refresh during the run writes the model's destination over the
    // field, and would discard typed text that had not been collected.
    Collect();
    const RunResult r = m_setup.Ok();
    m_running = false;
    // Only an ended run closes the dialog. Otherwise it stays open, shows what the run changed in
    // the model, and OK can be pressed again.
    if (r == RunResult::Ended)
        done(1);
    else
        Refresh();
}

void CMainDialog::OnReadme()
{
    if (!m_setup.FindReadMe())
        return;
    CReadmeDialog dlg(m_setup, this);
    KeepInsideDesktop(&dlg);
    // Result 0 matters in agreement mode alone, where it means refusal and ends the installation.
    // done(0) bypasses reject(), so Cancel() is called here.
    if (dlg.exec() == 0 && m_setup.AgreementMode()) {
        m_setup.Cancel();
        done(0);
    }
}

// Cancel, Escape and the window's close button all arrive here. During a run they are ignored, so
// the dialog cannot vanish beneath the flow.
void CMainDialog::reject()
{
    if (m_running)
        return;
    m_setup.Cancel();
    QDialog::reject();
}

// The file dialogs' history file.

CQtProjectGuard::CQtProjectGuard()
{
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    // XDG_CONFIG_HOME counts only as an absolute path; otherwise ".config" below HOME is used.
    // With neither, m_file stays empty and the destructor does nothing.
    std::string folder = config && config[0] == '/' ? config : home ? std::string(home) + "/.config" : std::string();
    if (folder.empty())
        return;
    m_file = folder + "/QtProject.conf";
    // Both states must be recorded before Qt can write the file, which is why main creates the
    // guard ahead of QApplication. It is then also destroyed after it, once late writes are done.
    m_existed = QFile::exists(Q(m_file));
    m_folderExisted = QFile::exists(Q(folder));
}

CQtProjectGuard::~CQtProjectGuard()
{
    // A file that was there before the run belongs to the user and is left in place.
    if (m_file.empty() || m_existed)
        return;
    QFile::remove(Q(m_file));
    // The folder goes only if it was absent at the start, and rmdir removes it only when empty, so
    // files that others put there meanwhile survive.
    if (!m_folderExisted)
        QDir().rmdir(Q(FolderOf(m_file)));
}

} // namespace setup
