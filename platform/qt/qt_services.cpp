// Message boxes, file dialogs, status bar, program start, document open and the event pump
// on Qt.
#include "platform/qt/qt_services.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include <memory>
#include <mutex>

#include "platform/qt/front_window.h"
#include "platform/qt/job_pump.h"
#include "platform/qt/resources.h"
#include "platform/qt/save_dialog.h"
#include "platform/settings_store.h"

namespace platform::qt {
namespace {

QWidget* DialogParent() { return QApplication::activeWindow(); }

QString Title() { return QStringLiteral("Seamora"); }

QString InitialPath(const FileDialogRequest& r) { return QString::fromStdString(r.initialPath); }

} // namespace

int CQtMessageBox::Show(const std::string& text, unsigned type)
{
    const CKeepFrontWindow front;
    QMessageBox box(DialogParent());
    box.setWindowTitle(Title());
    box.setText(QString::fromStdString(text));
    switch (type & 0xF0) {
    case MB_ICONSTOP: box.setIcon(QMessageBox::Critical); break;
    case MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
    case MB_ICONEXCLAMATION: box.setIcon(QMessageBox::Warning); break;
    case MB_ICONINFORMATION: box.setIcon(QMessageBox::Information); break;
    default: break;
    }
    struct Button {
        QMessageBox::StandardButton qt;
        int answer;
    };
    std::vector<Button> buttons;
    switch (type & 0xF) {
    case MB_OKCANCEL: buttons = {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}}; break;
    case MB_YESNOCANCEL:
        buttons = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}};
        break;
    case MB_YESNO: buttons = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}}; break;
    case MB_RETRYCANCEL: buttons = {{QMessageBox::Retry, IDRETRY}, {QMessageBox::Cancel, IDCANCEL}}; break;
    default: buttons = {{QMessageBox::Ok, IDOK}}; break;
    }
    for (const Button& b : buttons)
        box.addButton(b.qt);
    box.setDefaultButton(buttons.front().qt);
    // Closing the box answers as its cancel button would, or as the only button.
    box.setEscapeButton(box.button(buttons.back().qt));
    const int pressed = box.exec();
    for (const Button& b : buttons)
        if (pressed == b.qt)
            return b.answer;
    return buttons.back().answer;
}

namespace {

// A wildcard pattern that matches without regard to letter case: "*.jpg" becomes "*.[jJ][pP][gG]".
QString AnyCase(const QString& pattern)
{
    QString out;
    for (const QChar c : pattern) {
        if (c.isLetter() && c.toLower() != c.toUpper())
            out += QLatin1Char('[') + c.toLower() + c.toUpper() + QLatin1Char(']');
        else
            out += c;
    }
    return out;
}

bool MatchesAll(const std::vector<std::string>& patterns)
{
    for (const std::string& p : patterns)
        if (p == "*" || p == "*.*")
            return true;
    return false;
}

const char* const kAllFilesName = "All Files";

} // namespace

QStringList ToQtFilters(const std::string& filter)
{
    QStringList out;
    const std::vector<std::vector<std::string>> lists = FilterPatterns(filter);
    // Names come from the filter text itself: "Name | pattern;pattern | ...".
    QStringList parts = QString::fromStdString(filter).split(QLatin1Char('|'));
    size_t n = 0;
    bool all = false;
    for (int i = 0; i + 1 < parts.size() && n < lists.size(); i += 2, ++n) {
        const QString name = parts[i].trimmed();
        if (name.isEmpty())
            break;
        // Qt reads the patterns from the last parentheses of the text and shows what stands
        // before them, so a name that carries its own "(*.BMP, *.JPG)" stays as it is written.
        // Extensions match in any letter case, as the program's users expect of file names.
        // Each pattern comes first as it is written: a save dialog gives the typed name the
        // extension of the chosen type's first pattern, and that must be an extension.
        QStringList patterns;
        for (const std::string& p : lists[n]) {
            if (p == "*.*") {
                patterns << QStringLiteral("*");
                continue;
            }
            const QString written = QString::fromStdString(p);
            patterns << written << AnyCase(written);
        }
        patterns.removeDuplicates();
        all = all || MatchesAll(lists[n]);
        out << QStringLiteral("%1 (%2)").arg(name, patterns.join(QLatin1Char(' ')));
    }
    // Every dialog lets the user see all files.
    if (!out.isEmpty() && !all)
        out << QStringLiteral("%1 (*)").arg(QLatin1String(kAllFilesName));
    return out;
}

QString ShownFilterName(const QString& qtFilter)
{
    const qsizetype open = qtFilter.lastIndexOf(QLatin1Char('('));
    return open < 0 ? qtFilter : qtFilter.left(open).trimmed();
}

namespace {

const char* const kFolderSection = "Settings";
const char* const kFolderEntry = "LastFolder";

bool IsFolder(const QString& path) { return !path.isEmpty() && QFileInfo(path).isDir(); }

} // namespace

std::string StartFolder()
{
    const QString last = QString::fromStdString(platform::Settings().GetProfileString(kFolderSection, kFolderEntry, ""));
    if (IsFolder(last))
        return last.toStdString();
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (IsFolder(pictures))
        return pictures.toStdString();
    return QDir::homePath().toStdString();
}

void RememberFolder(const std::string& chosenPath)
{
    const QFileInfo info(QString::fromStdString(chosenPath));
    const QString folder = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
    if (IsFolder(folder))
        platform::Settings().WriteProfileString(kFolderSection, kFolderEntry, folder.toStdString());
}

namespace {

void Prepare(QFileDialog& d, const FileDialogRequest& r)
{
    d.setWindowTitle(r.title.empty() ? Title() : QString::fromStdString(r.title));
    // Our own dialog everywhere: the same filters, letter case and folders on every desktop.
    d.setOption(QFileDialog::DontUseNativeDialog, true);
    d.setOption(QFileDialog::HideNameFilterDetails, true);
    const QStringList filters = ToQtFilters(r.filter);
    if (!filters.isEmpty()) {
        d.setNameFilters(filters);
        const int index = r.filterIndex >= 1 ? r.filterIndex - 1 : 0;
        if (index < filters.size())
            d.selectNameFilter(filters[index]);
    }
    // A request that names no folder starts in the folder used last, else in the user's
    // pictures or home folder, never in the folder the program was started from.
    d.setDirectory(QString::fromStdString(StartFolder()));
    const QString initial = InitialPath(r);
    if (!initial.isEmpty()) {
        const QFileInfo info(initial);
        const bool namesFolder = initial.contains(QLatin1Char('/'));
        if (namesFolder && info.isDir()) {
            d.setDirectory(initial);
        } else {
            if (namesFolder && IsFolder(info.path()))
                d.setDirectory(info.path());
            d.selectFile(info.fileName());
        }
    }
}

} // namespace

std::optional<std::string> CQtFileDialog::OpenFile(const FileDialogRequest& request)
{
    const CKeepFrontWindow front;
    QFileDialog d(DialogParent());
    Prepare(d, request);
    d.setAcceptMode(QFileDialog::AcceptOpen);
    d.setFileMode(QFileDialog::ExistingFile);
    if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty())
        return std::nullopt;
    RememberFolder(d.selectedFiles().front().toStdString());
    return d.selectedFiles().front().toStdString();
}

std::vector<std::string> CQtFileDialog::OpenFiles(const FileDialogRequest& request)
{
    const CKeepFrontWindow front;
    QFileDialog d(DialogParent());
    Prepare(d, request);
    d.setAcceptMode(QFileDialog::AcceptOpen);
    d.setFileMode(QFileDialog::ExistingFiles);
    std::vector<std::string> out;
    if (d.exec() != QDialog::Accepted)
        return out;
    for (const QString& f : d.selectedFiles())
        out.push_back(f.toStdString());
    if (!out.empty())
        RememberFolder(out.front());
    return out;
}

std::optional<SaveFileAnswer> CQtFileDialog::SaveFile(const FileDialogRequest& request)
{
    const CKeepFrontWindow front;
    CFileDialogExt d(DialogParent());
    d.SetFilterExtensions(request.filterExtensions);
    Prepare(d, request);
    // Only a name to save under takes the default extension: in an open dialog it would be
    // added to a typed folder name ("turn/" becoming "turn/.BMP") and to names that exist.
    if (!request.defaultExt.empty())
        d.setDefaultSuffix(QString::fromStdString(request.defaultExt));
    d.setAcceptMode(QFileDialog::AcceptSave);
    d.setFileMode(QFileDialog::AnyFile);
    if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty())
        return std::nullopt;
    SaveFileAnswer a;
    a.path = d.selectedFiles().front().toStdString();
    RememberFolder(a.path);
    a.filterIndex = std::max(1, d.FilterIndex());
    return a;
}

CQtStatusBar::CQtStatusBar(QStatusBar* bar) : m_bar(bar)
{
    auto* message = new QLabel(QStringLiteral("   "), bar);
    message->setObjectName(QStringLiteral("pane0"));
    bar->addWidget(message, 1);
    m_panes.push_back(message);
    int n = 1;
    for (const char* indicator : {"CAP", "NUM", "SCRL"}) {
        auto* l = new QLabel(QString::fromLatin1(indicator), bar);
        l->setObjectName(QStringLiteral("pane%1").arg(n++));
        l->setFrameShape(QFrame::Panel);
        l->setFrameShadow(QFrame::Sunken);
        l->setAlignment(Qt::AlignCenter);
        l->setMinimumWidth(l->fontMetrics().horizontalAdvance(QStringLiteral("SCRL")) + 12);
        // The indicators show the lock keys; a lock that is off is drawn greyed.
        l->setEnabled(false);
        bar->addPermanentWidget(l);
        m_panes.push_back(l);
    }
}

void CQtStatusBar::SetPaneText(int pane, const std::string& text)
{
    if (pane < 0 || pane >= PaneCount())
        return;
    m_panes[pane]->setText(QString::fromStdString(text));
    m_panes[pane]->repaint();
}

std::string CQtStatusBar::PaneText(int pane) const
{
    if (pane < 0 || pane >= PaneCount())
        return {};
    return m_panes[pane]->text().toStdString();
}

int CQtProcessLauncher::Start(const std::string& program, const std::vector<std::string>& arguments, int)
{
    if (program.empty())
        return kStartFileNotFound;
    const QFileInfo info(QString::fromStdString(program));
    if (program.find('/') != std::string::npos && !info.exists())
        return kStartFileNotFound;
    QStringList args;
    for (const std::string& a : arguments)
        args << QString::fromStdString(a);
    return QProcess::startDetached(QString::fromStdString(program), args) ? kStartOk : kStartFailed;
}

namespace {

// Where the reaper threads hand a program's end to the thread of the windows: a receiver that
// lives while the services are installed; an end that comes after it is dropped.
std::mutex g_endMutex;
std::unique_ptr<QObject> g_endReceiver;

std::function<void(int)> PostedToWindows(ProgramEndHandler onEnd)
{
    if (!onEnd)
        return nullptr;
    return [onEnd = std::move(onEnd)](int status) {
        const std::lock_guard<std::mutex> lock(g_endMutex);
        if (g_endReceiver)
            QMetaObject::invokeMethod(g_endReceiver.get(), [onEnd, status] { onEnd(status); }, Qt::QueuedConnection);
    };
}

} // namespace

int CQtProcessLauncher::StartWatched(const std::string& program, const std::vector<std::string>& arguments, int,
                                     ProgramEndHandler onEnd)
{
    if (program.empty())
        return kStartFileNotFound;
    const bool hasFolder = program.find('/') != std::string::npos;
    if (hasFolder && !QFileInfo(QString::fromStdString(program)).isFile())
        return kStartFileNotFound;
    return SpawnProgram(program, arguments, !hasFolder, PostedToWindows(std::move(onEnd)));
}

int CQtShellOpen::OpenWatched(const std::string& name, const std::string& directory, int, ProgramEndHandler onEnd)
{
    const std::string path = ShellOpenPath(name, directory);
    const QFileInfo info(QString::fromStdString(path));
    if (path.empty() || !info.exists())
        return kStartFileNotFound;
    // The desktop's opener tells by its exit status whether anything could show the file.
    return SpawnProgram("xdg-open", {info.absoluteFilePath().toStdString()}, true, PostedToWindows(std::move(onEnd)));
}

int CQtShellOpen::Open(const std::string& name, const std::string& directory, int)
{
    const std::string path = ShellOpenPath(name, directory);
    const QFileInfo info(QString::fromStdString(path));
    if (path.empty() || !info.exists())
        return kStartFileNotFound;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(info.absoluteFilePath())) ? kStartOk : kStartFailed;
}

void CQtEventPump::Pump() { CJobPump::Pump(); }

void CQtWaitCursor::Show()
{
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        QApplication::setOverrideCursor(Qt::WaitCursor);
}

void CQtWaitCursor::Restore()
{
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) && QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
}

namespace {
CQtMessageBox g_box;
CQtFileDialog g_dialog;
CQtProcessLauncher g_launcher;
CQtShellOpen g_shell;
CQtEventPump g_pump;
CQtWaitCursor g_waitCursor;
} // namespace

void InstallQtServices()
{
    {
        const std::lock_guard<std::mutex> lock(g_endMutex);
        if (!g_endReceiver)
            g_endReceiver = std::make_unique<QObject>();
    }
    SetMessageBox(&g_box);
    SetFileDialog(&g_dialog);
    SetProcessLauncher(&g_launcher);
    SetShellOpen(&g_shell);
    SetEventPump(&g_pump);
    SetWaitCursor(&g_waitCursor);
    SetResourceLoader(&QtResourceLoader());
}

void RemoveQtServices()
{
    {
        const std::lock_guard<std::mutex> lock(g_endMutex);
        g_endReceiver.reset();
    }
    SetMessageBox(nullptr);
    SetFileDialog(nullptr);
    SetProcessLauncher(nullptr);
    SetShellOpen(nullptr);
    SetEventPump(nullptr);
    SetWaitCursor(nullptr);
    SetResourceLoader(nullptr);
}

} // namespace platform::qt
