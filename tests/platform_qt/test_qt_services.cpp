// The Qt system services: program start without a shell, document open of missing files,
// message-box answers and file-dialog filters.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QStandardPaths>
#include <QDesktopServices>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/qt/qt_services.h"
#include "platform/qt/resources.h"
#include "platform/settings_store.h"

namespace fs = std::filesystem;
using namespace platform;
using namespace platform::qt;

namespace {

// Records the files the desktop was asked to open.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    QStringList opened;
public slots:
    // Has to be a slot with this name, because setUrlHandler finds it at run time by the string
    // "Open". toLocalFile drops the scheme, so the entries compare directly with filesystem paths.
    void Open(const QUrl& url) { opened << url.toLocalFile(); }
};

// Wipes the folder first, so that files left by an earlier run cannot satisfy a check. Each caller
// needs its own name, as a second call with the same one deletes what the first put there.
fs::path Scratch(const char* name)
{
    const fs::path dir = fs::path(SMRA_TEST_TMPDIR) / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

} // namespace

TEST(QtServices, ProgramsStartWithTheirArgumentsAsTheyStandNeverThroughAShell)
{
    const fs::path dir = Scratch("launcher");
    // A shell would split this name at the space and the semicolon, then run "touch injected" as a
    // second command. Passed as one argument, it makes a single file with the odd name.
    const std::string odd = (dir / "a b;touch injected").string();
    CQtProcessLauncher launcher;
    // Start answers in the ShellExecute manner: a value above 32 means started, 32 or less means
    // failure.
    EXPECT_GT(launcher.Start("/usr/bin/touch", {odd}, SW_HIDE), 32);
    // The new process runs on its own, so its file may appear after Start has returned. Polling
    // gives it up to 200 x 10 ms, about two seconds.
    for (int i = 0; i < 200 && !fs::exists(odd); ++i)
        QTest::qWait(10);
    EXPECT_TRUE(fs::exists(odd));
    EXPECT_FALSE(fs::exists(dir / "injected"));
    // The relative path covers the working directory, which is where an injected command would
    // have put its file.
    EXPECT_FALSE(fs::exists("injected"));
    EXPECT_LE(launcher.Start((dir / "no-such-program").string(), {}, SW_SHOWNORMAL), 32);
    EXPECT_LE(launcher.Start("", {}, SW_SHOWNORMAL), 32);
}

TEST(QtServices, ShellOpenFailsForAMissingFileWithoutAskingTheDesktop)
{
    const fs::path dir = Scratch("shell_open");
    // The temporary stream closes at the end of the statement, so the file is complete on disk
    // before it is opened below.
    std::ofstream(dir / "SmGuide.htm") << "<html></html>";
    UrlRecorder recorder;
    // The handler is registered for the whole process, and the recorder must outlive the
    // registration.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &recorder, "Open");
    CQtShellOpen shell;
    EXPECT_EQ(shell.Open("SmMnl.htm", dir.string(), SW_SHOWNORMAL), kStartFileNotFound);
    EXPECT_TRUE(recorder.opened.isEmpty());
    EXPECT_GT(shell.Open("SmGuide.htm", dir.string(), SW_SHOWNORMAL), 32);
    // Unregistered before the ASSERT below, which can leave the test early and would otherwise
    // keep a destroyed recorder registered.
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    ASSERT_EQ(recorder.opened.size(), 1);
    EXPECT_EQ(recorder.opened[0].toStdString(), (dir / "SmGuide.htm").string());
}

TEST(QtServices, MessageBoxAnswersWithTheButtonPressed)
{
    struct Case {
        unsigned type;
        QMessageBox::StandardButton press;  // NoButton: the box is closed with Escape
        int answer;
    };
    const Case cases[] = {
        {MB_YESNO | MB_ICONQUESTION, QMessageBox::No, IDNO},
        {MB_YESNO, QMessageBox::Yes, IDYES},
        {MB_YESNOCANCEL, QMessageBox::NoButton, IDCANCEL},
        {MB_OKCANCEL, QMessageBox::Ok, IDOK},
        {MB_OK, QMessageBox::NoButton, IDOK},
        {MB_RETRYCANCEL, QMessageBox::Retry, IDRETRY},
    };
    CQtMessageBox box;
    for (const Case& c : cases) {
        // Show blocks until the box closes, so the answer is queued beforehand. The zero timer
        // fires once Show runs its event loop, when the box is already up. Capturing by reference
        // is sound because Show returns before the loop moves on.
        QTimer::singleShot(0, [&] {
            auto* shown = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_TRUE(shown);
            // Escape gives IDCANCEL where there is a Cancel button, and IDOK for MB_OK, whose only
            // button also serves as the way out.
            if (c.press == QMessageBox::NoButton)
                QTest::keyClick(shown, Qt::Key_Escape);
            else
                shown->button(c.press)->click();
        });
        EXPECT_EQ(box.Show("Would you like to terminate this operation ?", c.type), c.answer) << c.type;
    }
}

TEST(QtServices, FiltersBecomeQtNameFiltersThatShowTheirNamesAsWrittenAndEndWithAllFiles)
{
    // Each pattern first as written (a save dialog takes the extension of the first), then in
    // any letter case.
    EXPECT_EQ(ToQtFilters("Seamora(*.fit) | *.fit | All files | *.* ||"),
              (QStringList{"Seamora(*.fit) (*.fit *.[fF][iI][tT])", "All files (*)"}));
    // Spaces and the blank last section fall away, and "*.JPEG" keeps its own spelling ahead of
    // the any-case form. This filter has no entry for all files, so one is added; the filter above
    // brings its own and keeps its wording.
    EXPECT_EQ(ToQtFilters("Pictures | *.jpg;*.JPEG; *.png | |"),
              (QStringList{"Pictures (*.jpg *.[jJ][pP][gG] *.JPEG *.[jJ][pP][eE][gG] *.png *.[pP][nN][gG])",
                           "All Files (*)"}));
    // An empty filter stays empty: not even the entry for all files is added.
    EXPECT_TRUE(ToQtFilters("").isEmpty());
    // Just the last bracketed group, the patterns, is cut off. The earlier brackets belong to the
    // name.
    EXPECT_EQ(ShownFilterName("Bitmap, JPEG, PNG, TIFF(*.BMP, *.JPG, *.PNG, *.TIF) (*.[bB][mM][pP])"),
              "Bitmap, JPEG, PNG, TIFF(*.BMP, *.JPG, *.PNG, *.TIF)");
}

namespace {

// The names a running file dialog lists in its folder, once its model has read the folder.
QStringList ListedNames(QFileDialog& dialog)
{
    // The model is a child of Qt's own dialog widget. Without one the list comes back empty, and
    // the caller's comparison fails.
    auto* model = dialog.findChild<QFileSystemModel*>();
    if (!model)
        return {};
    const QModelIndex root = model->index(dialog.directory().absolutePath());
    // The model reads folders in the background, so this keeps fetching for at most 250 rounds of
    // 20 ms. It stops early once there are rows and nothing is left to fetch; a folder with no
    // matching entry takes the full five seconds.
    for (int waited = 0; waited < 5000; waited += 20) {
        if (model->canFetchMore(root))
            model->fetchMore(root);
        QTest::qWait(20);
        if (model->rowCount(root) > 0 && !model->canFetchMore(root))
            break;
    }
    // After a change of filter, rows from the previous one can end the loop in its first round.
    // This pause gives the model time to settle before the rows are read.
    QTest::qWait(100);
    QStringList names;
    for (int row = 0; row < model->rowCount(root); ++row)
        names << model->index(row, 0, root).data().toString();
    // QString order puts capitals before small letters, so "DFM_2.JPG" comes ahead of "dfm_1.jpg"
    // in the expected lists.
    names.sort();
    return names;
}

// Runs `look` on the file dialog once it is shown, then cancels it.
void WhileDialogShown(const std::function<void(QFileDialog&)>& look)
{
    // Call this before the blocking dialog call, whose event loop fires the timer. `look` is
    // captured by copy because this function has returned by then; whatever `look` itself refers
    // to must live until the dialog closes.
    QTimer::singleShot(0, [look] {
        auto* shown = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_TRUE(shown);
        look(*shown);
        shown->reject();
    });
}

} // namespace

TEST(QtServices, ImportDialogListsPhotosWhateverTheCaseOfTheirExtensionsAndOffersAllFiles)
{
    const fs::path dir = Scratch("import_case");
    for (const char* name : {"dfm_1.jpg", "DFM_2.JPG", "three.Jpeg", "four.png", "five.TIF", "notes.txt"})
        std::ofstream(dir / name) << "x";
    const std::string filter = "Bitmap, JPEG, PNG, TIFF(*.BMP, *.JPG, *.PNG, *.TIF) |*.BMP;*.bmp;*.jpg;*.jpeg;*.png;"
                               "*.tif|JPEG ( *.JPG ) |*.jpg;*.jpeg;*.JPG;*.JPEG||";
    QStringList first, jpeg, all, shownNames;
    WhileDialogShown([&](QFileDialog& d) {
        first = ListedNames(d);
        auto* combo = d.findChild<QComboBox*>("fileTypeCombo");
        ASSERT_TRUE(combo);
        for (int i = 0; i < combo->count(); ++i)
            shownNames << combo->itemText(i);
        // Filter 1 is the JPEG entry. The last one is the entry for all files, which the request's
        // filter does not contain.
        d.selectNameFilter(d.nameFilters().at(1));
        jpeg = ListedNames(d);
        d.selectNameFilter(d.nameFilters().last());
        all = ListedNames(d);
    });
    CQtFileDialog dialog;
    FileDialogRequest request;
    request.initialPath = dir.string() + "/";
    request.filter = filter;
    // WhileDialogShown cancels the dialog, hence the empty result. The lists are filled during
    // this call, so they can be checked only after it.
    EXPECT_TRUE(dialog.OpenFiles(request).empty());
    EXPECT_EQ(shownNames, (QStringList{"Bitmap, JPEG, PNG, TIFF(*.BMP, *.JPG, *.PNG, *.TIF)", "JPEG ( *.JPG )",
                                       "All Files"}));
    // The filter names neither "*.TIF" nor "*.Jpeg", so "five.TIF" and "three.Jpeg" appear only if
    // letter case is ignored.
    EXPECT_EQ(first, (QStringList{"DFM_2.JPG", "dfm_1.jpg", "five.TIF", "four.png", "three.Jpeg"}));
    EXPECT_EQ(jpeg, (QStringList{"DFM_2.JPG", "dfm_1.jpg", "three.Jpeg"}));
    EXPECT_EQ(all.size(), 6) << all.join(' ').toStdString();
}

TEST(QtServices, ImportDialogGoesIntoATypedFolderAndOpensATypedName)
{
    const fs::path dir = Scratch("import_typed");
    fs::create_directories(dir / "photos");
    std::ofstream(dir / "photos" / "dfm_1.jpg") << "x";
    // A message box the dialog puts up is recorded and closed, so that nothing waits for it.
    QString warning;
    QTimer boxes;
    boxes.setInterval(20);
    // A modal box raised by a key press runs its own event loop inside keyClick, so the code after
    // the key press could not close it. This timer still fires there. While the file dialog is in
    // front, the cast gives null and nothing happens.
    QObject::connect(&boxes, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            warning = box->text();
            box->done(0);
        }
    });
    boxes.start();
    QString inside;
    QTimer::singleShot(0, [&] {
        auto* shown = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_TRUE(shown);
        auto* name = shown->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_TRUE(name);
        name->setText("photos/");
        // Return on a folder name enters the folder and leaves the dialog open, so its directory
        // can be read straight away.
        QTest::keyClick(name, Qt::Key_Return);
        inside = shown->directory().dirName();
        QTest::qWait(200);
        name->setText("dfm_1.jpg");
        QTest::keyClick(name, Qt::Key_Return);
        // An accepted dialog is already hidden. One that is still open is cancelled, so that
        // OpenFiles returns and the test fails instead of hanging.
        if (shown->isVisible())
            shown->reject();
    });
    CQtFileDialog dialog;
    FileDialogRequest request;
    request.initialPath = dir.string() + "/";
    request.filter = "Bitmap, JPEG, PNG, TIFF(*.BMP, *.JPG, *.PNG, *.TIF) |*.BMP;*.bmp;*.jpg;*.jpeg;*.png;*.tif||";
    // The default extension differs from the typed one on purpose: "dfm_1.jpg" must come back
    // without BMP added or put in its place.
    request.defaultExt = "BMP";
    const std::vector<std::string> chosen = dialog.OpenFiles(request);
    EXPECT_TRUE(warning.isEmpty()) << warning.toStdString();
    EXPECT_EQ(inside, "photos");
    EXPECT_EQ(chosen, std::vector<std::string>{(dir / "photos" / "dfm_1.jpg").string()});
}

TEST(QtServices, FileDialogsStartInTheFolderUsedLastElseInThePicturesOrHomeFolder)
{
    const fs::path start = fs::current_path();
    const fs::path dir = Scratch("start_folder");
    std::ofstream(dir / "pano.fit") << "x";
    // The stored folder outlives a single dialog, so it is cleared here to get the state of a
    // first use, and again at the end for the tests that follow.
    Settings().WriteProfileString("Settings", "LastFolder", "");
    CQtFileDialog dialog;
    FileDialogRequest request;
    request.filter = "Seamora(*.fit) | *.fit ||";

    // Nothing used yet: the pictures folder when there is one, else home; never the folder the
    // program was started in.
    QString first;
    WhileDialogShown([&](QFileDialog& d) { first = d.directory().absolutePath(); });
    EXPECT_FALSE(dialog.OpenFile(request));
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    // Whether a pictures folder exists depends on the machine, so the expected folder is worked
    // out by the same rule here.
    EXPECT_EQ(first, QFileInfo(pictures).isDir() ? pictures : QDir::homePath());
    EXPECT_NE(first.toStdString(), start.string());

    // A file chosen in a folder: the next dialog, an open or a save without a folder in its
    // name, starts there.
    QTimer::singleShot(0, [&] {
        auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_TRUE(d);
        d->setDirectory(QString::fromStdString(dir.string()));
        d->selectFile(QStringLiteral("pano.fit"));
        // QFileDialog makes accept() protected, while in QDialog it is public. The call is
        // virtual, so the file dialog's own version still runs.
        static_cast<QDialog*>(d)->accept();
    });
    // The steps below need the folder remembered from this choice, so a failure here ends the
    // test.
    ASSERT_EQ(dialog.OpenFile(request), (dir / "pano.fit").string());
    QString next, name;
    WhileDialogShown([&](QFileDialog& d) {
        next = d.directory().absolutePath();
        name = d.selectedFiles().value(0);
    });
    request.initialPath = "FitImage.JPG";
    EXPECT_FALSE(dialog.SaveFile(request));
    EXPECT_EQ(next.toStdString(), dir.string());
    EXPECT_EQ(name.toStdString(), (dir / "FitImage.JPG").string());
    Settings().WriteProfileString("Settings", "LastFolder", "");
}

TEST(QtServices, CursorsAndIconsLoadOnceFromTheDrawnFiles)
{
    InstallQtServices();
    LoadCursorsAndIcons();
    for (int id : kIconIds) {
        EXPECT_EQ(IconHandle(id), id);
        EXPECT_FALSE(AppIcon(id).isNull()) << id;
    }
    for (int id : kCursorIds) {
        EXPECT_EQ(CursorHandle(id), id);
        // BitmapCursor means that the cursor was built from an image and is not one of Qt's
        // built-in shapes.
        EXPECT_EQ(AppCursor(id).shape(), Qt::BitmapCursor) << id;
    }
    // Ids outside the lists have no handle: the arrow and no icon.
    EXPECT_EQ(AppCursor(174).shape(), Qt::ArrowCursor);
    EXPECT_TRUE(AppIcon(128).isNull());
    EXPECT_FALSE(LoadBitmapResource(308).isNull());
    EXPECT_TRUE(LoadBitmapResource(9999).isNull());
    RemoveQtServices();
}

#include "test_qt_services.moc"
