// The save dialog's name field follows the chosen file type.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include <filesystem>
#include <fstream>

#include "platform/qt/qt_services.h"
#include "platform/qt/save_dialog.h"

namespace {

// Entry n belongs to file type n, counted from 1, so entry 0 is a filler. The last entry stands
// for all files and leaves a name alone.
const std::vector<std::string> kExtensions = {"", ".JPG", ".BMP", ".TIF", ".PNG", ".MOV", ""};

TEST(SaveDialog, NameFollowsTheFilterExceptForAllFilesAndUnknownIndexes)
{
    struct Case {
        const char* shown;
        int index;
        const char* name;
    };
    // Index 6 is the last entry and 7 lies past the end, so both keep the name, as 0 does. In
    // "a.b.jpg" only the part after the last dot is replaced, the dot in "my.pics/" is not taken
    // for an extension, and an empty name stays empty.
    const Case cases[] = {
        {"pano.JPG", 3, "pano.TIF"},   {"pano.JPG", 6, "pano.JPG"}, {"pano", 4, "pano.PNG"},
        {"pano.JPG", 0, "pano.JPG"},   {"pano.JPG", 7, "pano.JPG"}, {"a.b.jpg", 2, "a.b.BMP"},
        {"my.pics/pano", 1, "my.pics/pano.JPG"}, {"", 1, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RewriteNameForFilter(c.shown, c.index, kExtensions), c.name) << c.shown << " " << c.index;
    EXPECT_EQ(RewriteNameForFilter("pano.JPG", 1, {}), "pano.JPG");
    EXPECT_EQ(RewriteNameForFilter("pano.JPG", 1, {"", ".X"}), "pano.JPG") << "the last entry is never applied";
}

TEST(SaveDialog, PickingAnotherTypeRewritesTheNameField)
{
    CFileDialogExt dialog;
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilters({"Jpeg (*.JPG)", "BitMap (*.BMP)", "Tiff (*.TIF)", "PNG (*.PNG)", "QuickTime VR (*.MOV)",
                           "All Files (*)"});
    dialog.SetFilterExtensions(kExtensions);
    dialog.selectFile("pano.JPG");
    auto* combo = dialog.findChild<QComboBox*>("fileTypeCombo");
    ASSERT_NE(combo, nullptr);
    ASSERT_EQ(dialog.ShownName(), "pano.JPG");

    combo->setCurrentIndex(2);
    // setCurrentIndex does not emit activated(), which Qt keeps for a choice by the user, so the
    // test emits it. The box counts from 0: its row 2 is type 3, ".TIF".
    emit combo->activated(2);
    EXPECT_EQ(dialog.ShownName(), "pano.TIF");
    combo->setCurrentIndex(5);
    emit combo->activated(5);
    EXPECT_EQ(dialog.ShownName(), "pano.TIF") << "all files keep the name";
    // The tests reach into child widgets such as the combo box, which a native dialog would not
    // have.
    EXPECT_TRUE(dialog.testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_FALSE(dialog.testOption(QFileDialog::DontConfirmOverwrite));
}

TEST(SaveDialog, TheNameTakesTheTypesExtensionAsWrittenAndTheSpellingOfTheFileThere)
{
    const std::filesystem::path dir = std::filesystem::path(SMRA_TEST_TMPDIR) / "save_dialog_spelling";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "pano.jpg") << "x";
    CFileDialogExt dialog;
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // As the program shows its types: names only, patterns in any letter case.
    dialog.setOption(QFileDialog::HideNameFilterDetails, true);
    dialog.setNameFilters(platform::qt::ToQtFilters("Jpeg(*.JPG) |*.JPG|BitMap(*.BMP) |*.BMP|Tiff(*.TIF) |*.TIF|"
                                                    "PNG(*.PNG) |*.PNG|QuickTime VR(*.mov) |*.MOV| All Files |*.*||"));
    dialog.SetFilterExtensions(kExtensions);
    dialog.setDirectory(QString::fromStdString(dir.string()));
    // Starts on QuickTime VR, so that the Home key below is a real change of type.
    dialog.selectNameFilter(dialog.nameFilters()[4]);
    dialog.selectFile("pano.MOV");
    auto* combo = dialog.findChild<QComboBox*>("fileTypeCombo");
    ASSERT_NE(combo, nullptr);
    ASSERT_EQ(dialog.ShownName(), "pano.MOV");
    struct Step {
        Qt::Key key;
        const char* name;
    };
    // Home: Jpeg, the user's file is there; Down: BitMap; End: all files.
    const Step steps[] = {{Qt::Key_Home, "pano.jpg"}, {Qt::Key_Down, "pano.BMP"}, {Qt::Key_End, "pano.BMP"}};
    // The steps build on each other. Home picks Jpeg, where ".JPG" would give "pano.JPG", but the
    // folder holds "pano.jpg" and that spelling wins. Down finds no bitmap there and uses ".BMP"
    // as written. The key presses emit activated() themselves.
    for (const Step& s : steps) {
        QTest::keyClick(combo, s.key);
        EXPECT_EQ(dialog.ShownName(), s.name) << combo->currentText().toStdString();
    }
}

} // namespace
