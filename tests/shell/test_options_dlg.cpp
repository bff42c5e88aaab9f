// The Options dialog: the size rules (edits in a fixed aspect, the slider, the pixel label)
// and the dialog's radios and results.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <limits>
#include <vector>

#include "document/commands_table.h"
#include "document/sm_doc.h"
#include "shell/options_dlg.h"
#include "shell/options_model.h"

namespace {

// Checks how the output size is worked out, in three layers. Table rows first play scripted edits
// and slider moves on the bare model, then tests click and type in the dialog's real controls, and
// a last one runs the document's option command with the dialog open. In each layer the numbers,
// the texts, the slider and the pixel label must agree after the last step. The dialog tests first
// hand over family, area mode and size, then call OnInitDialog, and only then touch controls.
struct Step {
    char what;  // 'W' width typed, 'H' height typed, 'S' slider moved, 'R' slider released
    const char* text;
    int pos;
};

// The aspect is height divided by width, so 1000 by 500 goes with 0.5 and 300 by 900 with 3.0. It
// is given separately from the two sizes, which lets a row pass a NaN, infinite or negative aspect
// beside a plausible size.
struct Start {
    int width, height;
    double aspect;
    int fullWidth;
};

// The four inputs must be in place before Show, which works out the texts, slider and label from
// them. A row without steps therefore tests Show alone.
COptionsModel Shown(const Start& s)
{
    COptionsModel m;
    m.m_width = s.width;
    m.m_height = s.height;
    m.m_aspect = s.aspect;
    m.m_fullWidth = s.fullWidth;
    m.Show();
    return m;
}

void Play(COptionsModel& m, const std::vector<Step>& steps)
{
    // Steps run in order on one model, so a row can test what an earlier edit leaves behind.
    // Letters other than the four are passed over silently, so a mistyped one would make its row
    // test less than it says.
    for (const Step& s : steps) {
        switch (s.what) {
        case 'W': m.SetWidthText(s.text); break;
        case 'H': m.SetHeightText(s.text); break;
        case 'S': m.MoveSlider(s.pos); break;
        case 'R': m.ReleaseSlider(); break;
        }
    }
}

} // namespace

TEST(OptionsModel, SizeRules)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The last fields are the state after the final step. Numbers and texts are separate because a
    // typed text stays as the user left it while the number is corrected: "abc" stays in the edit
    // while the width becomes 1.
    struct Case {
        const char* what;
        Start start;
        std::vector<Step> steps;
        int width, height, slider;
        const char* widthText;
        const char* heightText;
    };
    // The slider runs from 2 for 100 % to 100 for 2 %, so the position is 102 less the whole
    // percent of the full width. Width 1000 of 2000 is 50 %, position 52; width 1234 is 61.7 %,
    // counted as 61, position 41. Back again, position 60 means 42 %, which is 840. Widths under 2
    // %, such as 33, stay at position 100.
    const Case cases[] = {
        {"shown as given", {1000, 500, 0.5, 2000}, {}, 1000, 500, 52, "1000", "500"},
        {"full width 10 or less is 2000", {500, 500, 1.0, 10}, {}, 500, 500, 77, "500", "500"},
        {"width 0 typed gives 1", {640, 480, 0.75, 2000}, {{'W', "0", 0}}, 1, 1, 100, "0", "1"},
        {"width 0 at aspect 3", {300, 900, 3.0, 2000}, {{'W', "0", 0}}, 1, 3, 100, "0", "3"},
        {"text that is no number counts as 0", {300, 900, 3.0, 2000}, {{'W', "abc", 0}}, 1, 3, 100, "abc", "3"},
        {"slider at 2 gives the full width", {1000, 500, 0.5, 2000}, {{'S', "", 2}}, 2000, 1000, 2, "2000", "1000"},
        {"slider at 100 gives 2 %", {1000, 500, 0.5, 2000}, {{'S', "", 100}}, 40, 20, 100, "40", "20"},
        {"slider at 52 gives half", {2000, 1000, 0.5, 2000}, {{'S', "", 52}}, 1000, 500, 52, "1000", "500"},
        {"height at aspect 3: the width rule sees no change", {300, 900, 3.0, 2000}, {{'H', "100", 0}}, 33, 100, 100,
         "33", "100"},
        {"height 0 typed gives 1", {100, 200, 2.0, 2000}, {{'H', "0", 0}}, 1, 1, 100, "1", "0"},
        // The program's own slider position never rewrites the typed width.
        {"typed width moves the slider only", {1000, 500, 0.5, 2000}, {{'W', "1234", 0}}, 1234, 617, 41, "1234", "617"},
        {"first slider move after typing counts", {1000, 500, 0.5, 2000}, {{'W', "1234", 0}, {'S', "", 60}}, 840, 420,
         60, "840", "420"},
        {"slider drag, release, then typing", {1000, 500, 0.5, 2000},
         {{'S', "", 30}, {'S', "", 40}, {'R', "", 0}, {'W', "100", 0}}, 100, 50, 97, "100", "50"},
        // 999999 x 0.5 = 499999.5: the whole part, the height the document writes for that width.
        {"typed width clamped to 999999", {1000, 500, 0.5, 2000}, {{'W', "5000000", 0}}, 999999, 499999, 2,
         "5000000", "499999"},
        {"typed height clamped to 999999", {1000, 1000, 1.0, 2000}, {{'H', "99999999", 0}}, 999999, 999999, 2,
         "999999", "99999999"},
        {"negative width counts as 1", {1000, 1000, 1.0, 2000}, {{'W', "-20", 0}}, 1, 1, 100, "-20", "1"},
        {"NaN aspect counts as 1", {100, 100, nan, 2000}, {{'H', "300", 0}}, 300, 300, 87, "300", "300"},
        {"infinite aspect counts as 1", {100, 100, inf, 2000}, {{'W', "250", 0}}, 250, 250, 90, "250", "250"},
        {"negative aspect counts as 1", {100, 100, -2.0, 2000}, {{'W', "50", 0}}, 50, 50, 100, "50", "50"},
    };
    for (const Case& c : cases) {
        COptionsModel m = Shown(c.start);
        Play(m, c.steps);
        EXPECT_EQ(m.m_width, c.width) << c.what;
        EXPECT_EQ(m.m_height, c.height) << c.what;
        EXPECT_EQ(m.m_slider, c.slider) << c.what;
        EXPECT_EQ(m.m_widthText, c.widthText) << c.what;
        EXPECT_EQ(m.m_heightText, c.heightText) << c.what;
        // The label is built from the model's own final numbers, so it must follow the corrected
        // size and not the typed text. The cast comes before the multiplication because 999999 *
        // 499999 does not fit in 32 bits.
        EXPECT_EQ(m.m_label, InsertThousandsSeparators(m.m_width) + " * " + InsertThousandsSeparators(m.m_height) +
                                 " = " + InsertThousandsSeparators(int64_t(m.m_width) * m.m_height))
            << c.what;
    }
}

TEST(OptionsModel, PixelLabelCountsIn64Bits)
{
    // The values stand on both sides of the first separator, and the negative one shows that the
    // minus sign is not counted as a digit when grouping.
    EXPECT_EQ(InsertThousandsSeparators(0), "0");
    EXPECT_EQ(InsertThousandsSeparators(999), "999");
    EXPECT_EQ(InsertThousandsSeparators(1000), "1,000");
    EXPECT_EQ(InsertThousandsSeparators(1234567), "1,234,567");
    EXPECT_EQ(InsertThousandsSeparators(-1234), "-1,234");
    COptionsModel m = Shown({999999, 999999, 1.0, 2000});
    EXPECT_EQ(m.m_label, "999,999 * 999,999 = 999,998,000,001");
}

namespace {
// The cast gives null when the id belongs to no radio button, and the callers use the result
// unchecked, so pass only ids of radios.
QRadioButton* Radio(COptionsDlg& d, int id) { return qobject_cast<QRadioButton*>(d.GetDlgItem(id)); }
// Collects the checked ids in a fixed order. Comparing the result with a one-element list proves
// both that the expected radio is on and that the other three are off.
std::vector<int> CheckedProjections(COptionsDlg& d)
{
    std::vector<int> out;
    for (int id : {COptionsDlg::IDC_LINEAR, COptionsDlg::IDC_ULTRA_WIDE, COptionsDlg::IDC_PANORAMA,
                   COptionsDlg::IDC_FISHEYE})
        if (Radio(d, id)->isChecked())
            out.push_back(id);
    return out;
}
} // namespace

TEST(OptionsDialog, MoviePreviewLeavesOnlyPanoramaChecked)
{
    // Family 2 is left out because it is the panorama the preview switches to; starting there
    // would not show a change.
    for (int family : {0, 1, 3}) {
        COptionsDlg d;
        d.SetFamily(family);
        d.SetAreaMode(0);
        d.SetOutputSize({800, 600});
        d.OnInitDialog();
        EXPECT_EQ(d.windowTitle(), "Options");
        // The dialog is never run modally here: click() calls the button's handler at once, so the
        // result and the radios can be read on the next line.
        qobject_cast<QPushButton*>(d.GetDlgItem(COptionsDlg::IDC_MOVIE_PREVIEW))->click();
        EXPECT_EQ(d.result(), 4) << family;
        EXPECT_EQ(CheckedProjections(d), std::vector<int>{COptionsDlg::IDC_PANORAMA}) << family;
        EXPECT_EQ(d.GetFamily(), 2) << family;
    }
    // While the movie area is shown (area mode 3) the projection stays and its shape, a
    // rectangle, is checked; OK keeps the movie's area, a round shape chosen there leaves it.
    COptionsDlg d;
    d.SetFamily(1);
    d.SetAreaMode(3);
    d.OnInitDialog();
    EXPECT_EQ(d.windowTitle(), "Options - QuickTime VR preview") << "the dialog says its sizes are the movie's";
    EXPECT_TRUE(Radio(d, COptionsDlg::IDC_RECTANGLE)->isChecked());
    EXPECT_FALSE(Radio(d, COptionsDlg::IDC_CIRCLE)->isChecked());
    qobject_cast<QPushButton*>(d.GetDlgItem(COptionsDlg::IDC_MOVIE_PREVIEW))->click();
    EXPECT_EQ(d.result(), 4);
    EXPECT_EQ(CheckedProjections(d), std::vector<int>{COptionsDlg::IDC_ULTRA_WIDE});
    EXPECT_EQ(d.GetAreaMode(), 3);
    // The same dialog is set up again with the area mode it kept, 3, so the OK below starts from
    // the movie's rectangle. The later call does the same before the ellipse is picked.
    d.OnInitDialog();
    qobject_cast<QPushButton*>(d.GetDlgItem(1))->click();
    EXPECT_EQ(d.GetAreaMode(), 3) << "OK on the movie's rectangle";
    d.OnInitDialog();
    Radio(d, COptionsDlg::IDC_ELLIPSE)->click();
    qobject_cast<QPushButton*>(d.GetDlgItem(1))->click();
    EXPECT_EQ(d.GetAreaMode(), 2);
}

TEST(OptionsDialog, ResultsAndChoicesReadBack)
{
    // Button 1 is OK and 2 is Cancel. OK and Save Image both end with result 1, so only RenderNow
    // tells them apart. After Cancel the getters still give the starting family 0 and area 2,
    // although other radios were clicked.
    struct Case {
        int button;
        int result;
        bool renderNow;
        int family, area;
    };
    // The user picks Fisheye and Circle, then ends the dialog with each button.
    const Case cases[] = {
        {1, 1, false, 3, 1},
        {COptionsDlg::IDC_SAVE_IMAGE, 1, true, 3, 1},
        {2, 2, false, 0, 2},
    };
    for (const Case& c : cases) {
        COptionsDlg d;
        d.SetFamily(0);
        d.SetAreaMode(2);
        d.OnInitDialog();
        Radio(d, COptionsDlg::IDC_FISHEYE)->click();
        Radio(d, COptionsDlg::IDC_CIRCLE)->click();
        qobject_cast<QPushButton*>(d.GetDlgItem(c.button))->click();
        EXPECT_EQ(d.result(), c.result) << c.button;
        EXPECT_EQ(d.RenderNow(), c.renderNow) << c.button;
        EXPECT_EQ(d.GetFamily(), c.family) << c.button;
        EXPECT_EQ(d.GetAreaMode(), c.area) << c.button;
        EXPECT_EQ(CheckedProjections(d).size(), 1u) << c.button;
    }
}

TEST(OptionsDialog, TypingAndSlidingRunTheRules)
{
    COptionsDlg d;
    d.SetOutputSize({300, 900});
    d.SetAspect(3.0);
    d.SetReferenceWidth(2000);
    d.OnInitDialog();
    auto* width = qobject_cast<QLineEdit*>(d.GetDlgItem(COptionsDlg::IDC_WIDTH));
    auto* height = qobject_cast<QLineEdit*>(d.GetDlgItem(COptionsDlg::IDC_HEIGHT));
    EXPECT_EQ(width->text(), "300");
    EXPECT_EQ(d.GetDlgItemText(COptionsDlg::IDC_PIXELS), "300 * 900 = 270,000");

    height->selectAll();
    // Keys arrive one by one, so the edit passes through "1" and "10" on its way to "100". The
    // final width is the whole part of 100 / 3, which is 33; working back from it would give 99,
    // so the height edit must keep what was typed.
    QTest::keyClicks(height, "100");
    EXPECT_EQ(width->text(), "33");
    EXPECT_EQ(height->text(), "100");
    EXPECT_EQ(d.GetWidth(), 33);
    EXPECT_EQ(d.GetDlgItemText(COptionsDlg::IDC_PIXELS), "33 * 100 = 3,300");
    EXPECT_EQ(d.Slider()->value(), 100);

    // The user's slider move right after typing counts.
    d.Slider()->setValue(52);
    // Position 52 stands for 50 % of the reference width 2000, hence 1000, and aspect 3 makes the
    // height 3000.
    EXPECT_EQ(width->text(), "1000");
    EXPECT_EQ(height->text(), "3000");
    EXPECT_EQ(d.GetDlgItemText(COptionsDlg::IDC_PIXELS), "1,000 * 3,000 = 3,000,000");
}

// The size the dialog shows for a typed width is the size the document then writes: the
// height comes from the rendering area's proportions, not from those of the output size the
// dialog was opened with (which are rounded to whole pixels, badly so at the small sizes).
TEST(OptionsDialog, ShowsTheSizeTheDocumentWrites)
{
    struct Case {
        const char* what;
        CRect area;
        int sizeMode;
        const char* typed;
        const char* label;  // what the dialog shows after typing
    };
    // Heights are the whole part of typed width times area height over area width. For the strip,
    // 12345 * 1013 / 7919 = 1579.2 gives 1579; for the tall area, 777 * 3001 / 997 = 2338.8 gives
    // 2338, where rounding would give 2339.
    const Case cases[] = {
        {"4:3 area opened at the small size", {-2000, -1500, 2000, 1500}, 2, "6000", "6,000 * 4,500 = 27,000,000"},
        {"4:3 area opened at the medium size", {-2000, -1500, 2000, 1500}, 1, "6000", "6,000 * 4,500 = 27,000,000"},
        // 6001 x 2134 / 3201 = 4000.6: the whole part, not the rounded value, is written.
        {"3201 x 2134 area", {-1601, -1067, 1600, 1067}, 2, "6001", "6,001 * 4,000 = 24,004,000"},
        {"narrow panorama strip", {0, 0, 7919, 1013}, 0, "12345", "12,345 * 1,579 = 19,492,755"},
        {"tall area", {0, 0, 997, 3001}, 2, "777", "777 * 2,338 = 1,816,626"},
    };
    for (const Case& c : cases) {
        CSmDoc doc;
        COptionsDlg d;
        // The document's option command below uses this dialog, so the test can reach its
        // controls.
        SetOptionBox(&d);
        doc.m_renderArea = c.area;
        doc.m_sizeMode = c.sizeMode;
        std::string shown;
        // Must be queued before the command, which does not return until the dialog ends; the
        // timer fires inside the dialog's own event loop. The lambda has to press OK itself, or
        // the test would hang. Capturing by reference works because these locals outlive the
        // blocking call.
        QTimer::singleShot(0, &d, [&] {
            auto* width = qobject_cast<QLineEdit*>(d.GetDlgItem(COptionsDlg::IDC_WIDTH));
            width->selectAll();
            QTest::keyClicks(width, QString::fromUtf8(c.typed));
            shown = d.GetDlgItemText(COptionsDlg::IDC_PIXELS);
            qobject_cast<QPushButton*>(d.GetDlgItem(1))->click();
        });
        doc.OnProcessOptionBox();
        // Unregisters the dialog before it goes out of scope at the end of this pass, so no
        // pointer to a destroyed object stays behind.
        SetOptionBox(nullptr);
        EXPECT_EQ(shown, c.label) << c.what;
        // Read after OK, so this is the size the document took over. It is compared with the label
        // caught while the dialog was still open, which ties what the user saw to what is stored.
        const CSize written = doc.m_outputSize;
        EXPECT_EQ(shown, InsertThousandsSeparators(written.cx) + " * " + InsertThousandsSeparators(written.cy) +
                             " = " + InsertThousandsSeparators(int64_t(written.cx) * written.cy))
            << c.what;
        EXPECT_EQ(doc.GetOutputSize(1), written) << c.what;
    }
}
