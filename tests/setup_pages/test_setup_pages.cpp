// The installer's windows on the offscreen platform: the main dialog's default button, a long
// question that must fit the screen, and the file dialogs' history file.
#include "tests/setup/setup_fixture.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include "setup/pages/setup_pages.h"
#include "tests/platform_qt/qt_app.h"

// Drives the installer's windows through Qt events and checks what then stands on the screen and
// on the disk. PagesTest sets the user interface to answer by itself; the tests of a message box
// switch that off and let a polling timer press the button, because the call blocks until the box
// closes. The tests of an installation prepare a CSetup from a small distribution, open its main
// dialog and lend the dialog to qui.m_main for as long as it lives.
SMRA_QT_TEST_APP();

namespace setuptest {
namespace {

class PagesTest : public SetupTest {
protected:
    void SetUp() override
    {
        SetupTest::SetUp();
        qui.autoAnswer = true;
        qui.noPause = true;
    }
    setup::CQtUi qui;
};

TEST_F(PagesTest, EnterAfterAClickInTheDestinationRunsTheInstallation)
{
    MakeDist("[Setup]\nName=T\n[Root]\nName=App\n[CopyFile]\n0=a.txt\n", {{"a.txt", "a"}});
    setup::CSetup s(qui, folders, *store);
    ASSERT_EQ(s.Prepare(dist + "/setup", ""), 0);
    s.OpenMainDialog();
    setup::CMainDialog dlg(s, qui, nullptr);
    // qui belongs to the fixture and outlives this local dialog, so the pointer is set back to
    // null before the test ends.
    qui.m_main = &dlg;
    dlg.show();
    dlg.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
    auto* edit = dlg.findChild<QLineEdit*>();
    ASSERT_NE(edit, nullptr);
    // The person looks around the buttons first, then clicks into the box.
    for (QPushButton* b : dlg.findChildren<QPushButton*>())
        if (b->isVisible())
            b->setFocus(Qt::TabFocusReason);
    // A focused auto-default button becomes the dialog's default, so the tour above can leave
    // another button as the one Return presses. The click must hand that role back.
    QTest::mouseClick(edit, Qt::LeftButton);
    ASSERT_TRUE(edit->hasFocus());
    QTest::keyClick(edit, Qt::Key_Return);
    qui.m_main = nullptr;
    EXPECT_EQ(s.RunState(), 3);
    EXPECT_EQ(Get(home + "/App/a.txt"), "a");
    s.EndRun();
}

TEST_F(PagesTest, ALongQuestionScrollsWithinTheScreen)
{
    qui.autoAnswer = false;
    std::string text = "New file exist...\r\n\r\n";
    // The names run from file0 to file53, so finding file53.png in the box below shows that the
    // end of the list was not cut off.
    for (int i = 0; i < 54; ++i)
        text += home + "/App/res/file" + std::to_string(i) + ".png\r\n";
    text += "\r\nOverwrite?";
    bool checked = false;
    QTimer poll;
    // This runs inside the event loop of the modal box opened by MessageBox below. Ticks that come
    // before the box is visible do nothing.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* w = QApplication::activeModalWidget();
        if (w == nullptr || !w->isVisible())
            return;
        poll.stop();
        const QRect avail = w->screen()->availableGeometry();
        EXPECT_LE(w->frameGeometry().height(), avail.height());
        EXPECT_TRUE(avail.contains(w->frameGeometry())) << "inside the screen";
        auto* list = w->findChild<QPlainTextEdit*>();
        EXPECT_NE(list, nullptr);
        if (list) {
            EXPECT_GT(list->verticalScrollBar()->maximum(), 0) << "the list scrolls";
            EXPECT_NE(list->toPlainText().indexOf("file53.png"), -1);
        }
        auto* box = w->findChild<QDialogButtonBox*>();
        ASSERT_NE(box, nullptr);
        checked = true;
        box->button(QDialogButtonBox::Yes)->click();
    });
    // The timer has to run before the next call, which returns only when the box is answered.
    poll.start(10);
    EXPECT_EQ(qui.MessageBox(text, "T", setup::Buttons::YesNo, setup::Icon::Question, false), setup::IDYES);
    EXPECT_TRUE(checked);
}

TEST_F(PagesTest, TheFileDialogsHistoryGoesWhenTheInstallerMadeIt)
{
    const std::string conf = home + "/.config/QtProject.conf";
    {
        // The file appears while the guard lives and is looked for after the block, so it is the
        // guard's destructor that must remove it.
        setup::CQtProjectGuard guard;
        Put(conf, "[FileDialog]\nhistory=x\n");
    }
    EXPECT_FALSE(fs::exists(conf));
    EXPECT_FALSE(fs::exists(home + "/.config")) << "the folder it made for it goes too";
    Put(conf, "[FileDialog]\nhistory=mine\n");
    {
        // Now the file is there before the guard. It must survive even though its content changes
        // meanwhile.
        setup::CQtProjectGuard guard;
        Put(conf, "[FileDialog]\nhistory=changed\n");
    }
    EXPECT_TRUE(fs::exists(conf)) << "a history the user had stays";
}

TEST_F(PagesTest, ALargeCopyShowsItsProgressUntilItEnds)
{
    qui.CopyProgress("big.bin", 0, 1000);
    qui.CopyProgress("big.bin", 400, 1000);
    QProgressDialog* shown = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* p = qobject_cast<QProgressDialog*>(w); p && p->isVisible())
            shown = p;
    ASSERT_NE(shown, nullptr);
    // The value is the amount passed in, 400 of 1000, and not a percentage, which would be 40.
    EXPECT_EQ(shown->value(), 400);
    EXPECT_NE(shown->labelText().indexOf("big.bin"), -1);
    qui.CopyProgress("big.bin", 1000, 1000);
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_FALSE(qobject_cast<QProgressDialog*>(w) && w->isVisible()) << "closed at the end";
}

// A run without a person ([Setup] Auto=1) whose folder is refused: the dialog closes by itself
// after the message and the run ends with 1.
TEST_F(PagesTest, AnUnattendedRefusalClosesTheDialog)
{
    // One folder name of 5000 characters is far beyond the 255 bytes that common file systems
    // allow.
    MakeDist("[Setup]\nName=T\nAuto=1\n[Root]\nName=" + std::string(5000, 'N') + "\n[CopyFile]\n0=a.txt\n",
             {{"a.txt", "a"}});
    setup::CSetup s(qui, folders, *store);
    ASSERT_EQ(s.Prepare(dist + "/setup", ""), 0);
    s.OpenMainDialog();
    setup::CMainDialog dlg(s, qui, nullptr);
    qui.m_main = &dlg;
    bool waited = false;
    // A watchdog: if the dialog does not close by itself within ten seconds, this ends exec(), so
    // the test fails instead of hanging.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] {
        waited = true;
        dlg.done(0);
    });
    guard.start(10000);
    dlg.exec();
    qui.m_main = nullptr;
    EXPECT_FALSE(waited) << "the dialog waited for a person";
    s.EndRun();
    EXPECT_EQ(s.ExitCode(), 1);
    // A name cut to 200 characters would be a legal folder, so this catches a shortened folder
    // made in place of the refused one.
    EXPECT_FALSE(fs::exists(home + "/" + std::string(200, 'N')));
}

// The refusal of a folder of thousands of characters (one unbroken word, or many words) keeps
// its box and its button on the screen: the text wraps and scrolls.
TEST_F(PagesTest, AMessageWithAVeryLongNameKeepsItsButtonOnTheScreen)
{
    qui.autoAnswer = false;
    std::string words;
    // Each round adds 17 characters, so the loop ends after 295 rounds with 5015.
    while (words.size() < 5000)
        words += "Seamora Panorama ";
    for (const std::string& name : {std::string(5000, 'N'), words}) {
        SCOPED_TRACE(name.substr(0, 20));
        bool checked = false;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            QWidget* w = QApplication::activeModalWidget();
            if (w == nullptr || !w->isVisible())
                return;
            poll.stop();
            const QRect avail = w->screen()->availableGeometry();
            EXPECT_TRUE(avail.contains(w->frameGeometry())) << "inside the screen";
            QPushButton* ok = nullptr;
            for (QPushButton* b : w->findChildren<QPushButton*>())
                if (b->isVisible())
                    ok = b;
            ASSERT_NE(ok, nullptr);
            // A child's geometry is relative to its parent, so the button is mapped to global
            // coordinates before it is compared with the screen.
            const QRect button(ok->mapToGlobal(QPoint(0, 0)), ok->size());
            EXPECT_TRUE(avail.contains(button)) << "the button is on the screen";
            checked = true;
            ok->click();
        });
        poll.start(10);
        EXPECT_EQ(qui.MessageBox("Cannot install into this folder:\n" + home + "/" + name, "T", setup::Buttons::Ok,
                                 setup::Icon::Stop, false),
                  setup::IDOK);
        EXPECT_TRUE(checked);
    }
}

} // namespace
} // namespace setuptest
